#include "package/PathProbe.h"

#include "package/FileSystemErrors.h"
#include "package/LinkAttributeWin.h"
#include "package/PathParts.h"
#include "package/PathPartsWin.h"
#include "package/WinHandles.h"

#include <windows.h>

EPathState ProbePath(const std::wstring& Path, int& Error)
{
    Error = 0;
    if (!IsAbsolutePath(Path))
    {
        return EPathState::Absent;
    }
    const DWORD Attributes = GetFileAttributesW(Path.c_str());
    DWORD Status = ERROR_SUCCESS;
    if (Attributes == INVALID_FILE_ATTRIBUTES)
    {
        Status = GetLastError();
    }
    else if (IsLink(Attributes))
    {
        // A link exists when its target does: open through it.
        FUniqueHandle Target(CreateFileW(Path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        Status = Target.IsValid() ? ERROR_SUCCESS : GetLastError();
    }
    if (Status == ERROR_SUCCESS)
    {
        return EPathState::Present;
    }
    if (Status == ERROR_FILE_NOT_FOUND || Status == ERROR_PATH_NOT_FOUND)
    {
        return EPathState::Absent;
    }
    Error = static_cast<int>(Status);
    return EPathState::Unknown;
}

int FindLinkBelow(const std::wstring& Base, const std::wstring& Path)
{
    const std::wstring Root = WithoutTrailingSeparators(Base);
    if (Path.size() <= Root.size() || CompareStringOrdinal(Path.c_str(), static_cast<int>(Root.size()), Root.c_str(),
                                                            static_cast<int>(Root.size()), TRUE) != CSTR_EQUAL ||
        !IsPathSeparator(Path[Root.size()]))
    {
        return ERROR_BAD_PATHNAME;
    }
    std::size_t Cut = Root.size() + 1;
    for (;;)
    {
        while (Cut < Path.size() && !IsPathSeparator(Path[Cut]))
        {
            ++Cut;
        }
        // GetFileAttributesW reports a link itself, never its target.
        const DWORD Attributes = GetFileAttributesW(Path.substr(0, Cut).c_str());
        if (Attributes == INVALID_FILE_ATTRIBUTES)
        {
            const DWORD Error = GetLastError();
            if (Error != ERROR_FILE_NOT_FOUND && Error != ERROR_PATH_NOT_FOUND)
            {
                return static_cast<int>(Error);
            }
        }
        else if (IsLink(Attributes))
        {
            return LinkInPathError;
        }
        if (Cut >= Path.size())
        {
            return 0;
        }
        ++Cut;
    }
}
