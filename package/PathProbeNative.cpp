#include "package/PathProbe.h"

#include "package/FileSystemErrors.h"
#include "package/PathParts.h"

#include <cerrno>
#include <filesystem>

#include <sys/stat.h>

// The host's counterparts, so that the platform-independent code above them
// runs in the native tests. Errors are the host's errno values.
EPathState ProbePath(const std::wstring& Path, int& Error)
{
    Error = 0;
    struct stat Status{};
    if (IsAbsolutePath(Path) && stat(std::filesystem::path(Path).c_str(), &Status) == 0)
    {
        return EPathState::Present;
    }
    if (!IsAbsolutePath(Path) || errno == ENOENT || errno == ENOTDIR)
    {
        return EPathState::Absent;
    }
    Error = errno;
    return EPathState::Unknown;
}

int FindLinkBelow(const std::wstring& Base, const std::wstring& Path)
{
    if (Path.compare(0, Base.size(), Base) != 0)
    {
        return ENOENT;
    }
    for (std::size_t Cut = Path.find(L'/', Base.size() + 1);; Cut = Path.find(L'/', Cut + 1))
    {
        struct stat Status{};
        const std::wstring Component = Path.substr(0, Cut);
        if (lstat(std::filesystem::path(Component).c_str(), &Status) == 0)
        {
            if (S_ISLNK(Status.st_mode))
            {
                return LinkInPathError;
            }
        }
        else if (errno != ENOENT && errno != ENOTDIR)
        {
            return errno;
        }
        if (Cut == std::wstring::npos)
        {
            return 0;
        }
    }
}
