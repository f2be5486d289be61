#include "package/FileSystem.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The host's counterpart, so that the platform-independent steps above it run
// in the native tests. Errors are the host's errno values.
namespace
{
std::string NarrowPath(const std::wstring& Path)
{
    return std::filesystem::path(Path).string();
}
} // namespace

bool IsAbsolutePath(const std::wstring& Path)
{
    return !Path.empty() && Path[0] == L'/';
}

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

EPathState ProbePath(const std::wstring& Path, int& Error)
{
    Error = 0;
    struct stat Status{};
    if (IsAbsolutePath(Path) && stat(NarrowPath(Path).c_str(), &Status) == 0)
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

const int LinkInPathError = ELOOP;
const int AccessRefusedError = EACCES;
const int PathTooLongError = ENAMETOOLONG;

void FHeldFile::Close()
{
    if (Handle != -1)
    {
        close(static_cast<int>(Handle));
        Handle = -1;
    }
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
        if (lstat(NarrowPath(Component).c_str(), &Status) == 0)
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

FFileWriteResult WriteWholeFile(const std::wstring& Path, const unsigned char* Data, std::size_t Size,
                                FHeldFile& Held)
{
    if (!IsAbsolutePath(Path))
    {
        return {EFileStep::Open, ENOENT};
    }
    const int File = open(NarrowPath(Path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (File < 0)
    {
        return {EFileStep::Open, errno};
    }
    while (Size > 0)
    {
        const ssize_t Written = write(File, Data, Size);
        if (Written <= 0)
        {
            const int Error = Written < 0 ? errno : ENOSPC;
            close(File);
            return {EFileStep::Write, Error};
        }
        Data += Written;
        Size -= static_cast<std::size_t>(Written);
    }
    if (close(File) != 0)
    {
        return {EFileStep::Close, errno};
    }
    // The host has no share modes: holding a descriptor is all it can do.
    const int Reading = open(NarrowPath(Path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (Reading < 0)
    {
        return {EFileStep::Close, errno};
    }
    Held = FHeldFile(Reading);
    return {};
}

int RemoveDirectoryTree(const std::wstring& Base, const std::wstring& Directory)
{
    if (!IsAbsolutePath(Directory))
    {
        return ENOENT;
    }
    // The host build checks the way down by name only; the Windows build holds
    // every level open while it works (package/FileSystemWin.cpp).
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
