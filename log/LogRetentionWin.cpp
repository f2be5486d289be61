#include "log/LogRetention.h"

#include "log/LogLine.h"
#include "package/DirectoryListingWin.h"
#include "package/FileSystem.h"

#include <windows.h>

#include <vector>

namespace
{
// 100-nanosecond units between 1601-01-01 and 1970-01-01.
constexpr std::int64_t UnixEpochAsFileTime = 116444736000000000LL;

std::int64_t FileTimeToUnixSeconds(std::int64_t FileTime)
{
    return FileTime == 0 ? 0 : (FileTime - UnixEpochAsFileTime) / 10000000;
}

// A link counts only when what it points to exists; the listing has
// already shown that everything else does.
bool ExistsFollowingLinks(const std::wstring& Path, const FDirectoryEntry& Entry)
{
    if ((Entry.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    {
        return true;
    }
    int Error = 0;
    return ProbePath(Path, Error) == EPathState::Present;
}
} // namespace

void RemoveExpiredLogs(const std::wstring& LogDirectory)
{
    std::vector<FDirectoryEntry> Entries;
    ListDirectory(LogDirectory, Entries);
    for (const FDirectoryEntry& Entry : Entries)
    {
        const std::wstring Path = LogDirectory + L"\\" + Entry.Name;
        const std::int64_t NowSeconds = CurrentTimeTicks() / 10000000;
        if (!IsExpiredLog(Entry.Name, FileTimeToUnixSeconds(Entry.LastWriteTime), NowSeconds) ||
            !ExistsFollowingLinks(Path, Entry))
        {
            continue;
        }
        // A link goes itself; what it points to stays.
        if ((Entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        {
            RemoveDirectoryW(Path.c_str());
        }
        else
        {
            DeleteFileW(Path.c_str());
        }
    }
}
