#include "package/HeldFileWrite.h"

#include "package/PathParts.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

// The host's counterparts, so that the platform-independent code above them
// runs in the native tests. Errors are the host's errno values.
void FHeldFile::Close()
{
    if (Handle != -1)
    {
        close(static_cast<int>(Handle));
        Handle = -1;
    }
}

FFileWriteResult WriteWholeFile(const std::wstring& Path, const unsigned char* Data, std::size_t Size,
                                FHeldFile& Held)
{
    if (!IsAbsolutePath(Path))
    {
        return {EFileStep::Open, ENOENT};
    }
    const int File = open(std::filesystem::path(Path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
    const int Reading = open(std::filesystem::path(Path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (Reading < 0)
    {
        return {EFileStep::Close, errno};
    }
    Held = FHeldFile(Reading);
    return {};
}
