#include "package/DirectoryCreation.h"

#include "package/PathParts.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

// The host's counterpart, so that the platform-independent code above it runs
// in the native tests. Errors are the host's errno values.
int CreateDirectoryTree(const std::wstring& Directory)
{
    if (!IsAbsolutePath(Directory))
    {
        return ENOENT;
    }
    std::error_code Error;
    std::filesystem::create_directories(std::filesystem::path(Directory), Error);
    if (Error)
    {
        return Error.value();
    }
    return std::filesystem::is_directory(std::filesystem::path(Directory), Error) ? 0 : EEXIST;
}
