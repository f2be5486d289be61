#include "win/FileStatus.h"

#include "package/WinHandles.h"

#include <windows.h>

// An open of the object itself, through any link or junction on the way and
// at the end: it succeeds exactly when something is there to open. The C
// runtime's stat (and std::filesystem::status above it) reads the directory
// entry instead, so on Windows a dangling link counts as existing there, and
// it fails on "\\?\" paths. No access is asked for, so an object whose own
// access list shuts the caller out still opens; FILE_FLAG_BACKUP_SEMANTICS
// lets directories open too.
bool ObjectExists(const std::wstring& Path)
{
    const FUniqueHandle Object(CreateFileW(Path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return Object.IsValid();
}
