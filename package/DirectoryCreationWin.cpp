#include "package/DirectoryCreation.h"

#include "package/PathParts.h"
#include "package/PathPartsWin.h"

#include <windows.h>

#include <vector>

namespace
{
bool IsDirectory(const std::wstring& Path)
{
    const DWORD Attributes = GetFileAttributesW(Path.c_str());
    return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// CreateDirectoryW's result, with "a directory stands there already" as success.
DWORD CreateOneDirectory(const std::wstring& Path)
{
    if (CreateDirectoryW(Path.c_str(), nullptr))
    {
        return ERROR_SUCCESS;
    }
    const DWORD Error = GetLastError();
    return (Error == ERROR_ALREADY_EXISTS && IsDirectory(Path)) ? ERROR_SUCCESS : Error;
}
} // namespace

int CreateDirectoryTree(const std::wstring& Directory)
{
    if (!IsAbsolutePath(Directory))
    {
        return ERROR_BAD_PATHNAME;
    }
    // Walk up until a directory can be made or is found, then make the
    // missing ones on the way back down.
    std::vector<std::wstring> Missing;
    std::wstring Path = WithoutTrailingSeparators(Directory);
    for (;;)
    {
        const DWORD Error = CreateOneDirectory(Path);
        if (Error == ERROR_SUCCESS)
        {
            break;
        }
        std::wstring Parent = ParentOf(Path);
        if (Error != ERROR_PATH_NOT_FOUND || Parent.empty())
        {
            return static_cast<int>(Error);
        }
        Missing.push_back(std::move(Path));
        Path = std::move(Parent);
    }
    for (auto It = Missing.rbegin(); It != Missing.rend(); ++It)
    {
        const DWORD Error = CreateOneDirectory(*It);
        if (Error != ERROR_SUCCESS)
        {
            return static_cast<int>(Error);
        }
    }
    return 0;
}
