#include "log/LogRetention.h"

#include "log/LogLine.h"
#include "package/DirectoryListingWin.h"
#include "package/PathProbe.h"
#include "package/HandleDeletionWin.h"
#include "package/OpenBelowWin.h"
#include "package/PathJoin.h"
#include "package/WinHandles.h"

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

FUniqueHandle OpenItself(const std::wstring& Path, DWORD Access)
{
    return FUniqueHandle(CreateFileW(Path.c_str(), Access | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Deletes the entry Name of the directory that DirectoryResolved names, a file
// or a directory, through a handle: the entry itself goes, a link included,
// and never a file or directory elsewhere. A directory goes only when it is
// empty (the deletion of one that is not fails and leaves it whole). Where the
// platform opens a link's target despite FILE_FLAG_OPEN_REPARSE_POINT (Wine
// does), the handle resolves to another place than the entry, and the entry
// is left alone.
void DeleteEntryItself(const std::wstring& Path, const std::wstring& DirectoryResolved, const std::wstring& Name)
{
    FUniqueHandle File = OpenItself(Path, DELETE);
    if (!File.IsValid() || DirectoryResolved.empty())
    {
        return;
    }
    const std::wstring Expected = DirectoryResolved + L"\\" + Name;
    const std::wstring Resolved = FinalPathOf(File.Get());
    if (CompareStringOrdinal(Resolved.c_str(), static_cast<int>(Resolved.size()), Expected.c_str(),
                             static_cast<int>(Expected.size()), TRUE) != CSTR_EQUAL)
    {
        return;
    }
    DeleteWhatHandleHolds(File.Get());
}
} // namespace

void RemoveExpiredLogs(const std::wstring& LogDirectory)
{
    std::vector<FDirectoryEntry> Entries;
    ListDirectory(LogDirectory, Entries);
    // Resolved once, and only when there is an entry to delete: most starts
    // find none.
    std::wstring DirectoryResolved;
    bool bResolved = false;
    for (const FDirectoryEntry& Entry : Entries)
    {
        const std::wstring Path = JoinPath(LogDirectory, Entry.Name);
        const std::int64_t NowSeconds = CurrentTimeTicks() / 10000000;
        if (!IsExpiredLog(Entry.Name, FileTimeToUnixSeconds(Entry.LastWriteTime), NowSeconds) ||
            !ExistsFollowingLinks(Path, Entry))
        {
            continue;
        }
        // A directory named like a log goes as a file does, through a handle
        // on the name itself: what goes is the entry the handle resolves to,
        // a link itself and never what it points to.
        if (!bResolved)
        {
            const FUniqueHandle Directory = OpenItself(LogDirectory, 0);
            DirectoryResolved = Directory.IsValid() ? FinalPathOf(Directory.Get()) : std::wstring();
            bResolved = true;
        }
        DeleteEntryItself(Path, DirectoryResolved, Entry.Name);
    }
}
