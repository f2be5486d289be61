#include "package/PinnedRemoval.h"

#include "package/PathParts.h"
#include "package/PathProbe.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

// The host's counterpart, so that the platform-independent code above it runs
// in the native tests. Errors are the host's errno values.
int RemoveDirectoryTree(const std::wstring& Base, const std::wstring& Directory)
{
    if (!IsAbsolutePath(Directory))
    {
        return ENOENT;
    }
    // The host build checks the way down by name only; the Windows build holds
    // every level open while it works (package/PinnedRemovalWin.cpp).
    const int Refused = FindLinkBelow(Base, Directory);
    if (Refused != 0)
    {
        return Refused;
    }
    const std::filesystem::path Root(Directory);
    std::error_code Error;
    const std::filesystem::file_status Status = std::filesystem::symlink_status(Root, Error);
    if (Error)
    {
        return Error.value();
    }
    if (Status.type() != std::filesystem::file_type::directory &&
        Status.type() != std::filesystem::file_type::symlink)
    {
        return ENOTDIR;
    }
    // remove_all removes links themselves and never follows them.
    std::filesystem::remove_all(Root, Error);
    return Error.value();
}
