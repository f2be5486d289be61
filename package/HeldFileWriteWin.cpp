#include "package/HeldFileWrite.h"

#include "package/PathParts.h"
#include "package/WinHandles.h"

#include <windows.h>

void FHeldFile::Close()
{
    if (Handle != -1)
    {
        CloseHandle(reinterpret_cast<HANDLE>(Handle));
        Handle = -1;
    }
}

namespace
{
bool SameFile(HANDLE First, HANDLE Second)
{
    BY_HANDLE_FILE_INFORMATION A{};
    BY_HANDLE_FILE_INFORMATION B{};
    return GetFileInformationByHandle(First, &A) && GetFileInformationByHandle(Second, &B) &&
           A.dwVolumeSerialNumber == B.dwVolumeSerialNumber && A.nFileIndexHigh == B.nFileIndexHigh &&
           A.nFileIndexLow == B.nFileIndexLow && (B.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}
} // namespace

FFileWriteResult WriteWholeFile(const std::wstring& Path, const unsigned char* Data, std::size_t Size,
                                FHeldFile& Held)
{
    if (!IsAbsolutePath(Path))
    {
        return {EFileStep::Open, ERROR_BAD_PATHNAME};
    }
    // Others may read while the file is written but neither write, rename nor
    // delete it. A link at the name is refused by the caller beforehand (see
    // package/MachineTree.h); the handles below open the name itself.
    FUniqueHandle File(CreateFileW(Path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!File.IsValid())
    {
        return {EFileStep::Open, static_cast<int>(GetLastError())};
    }
    // One request for anything up to 4 GiB; the bytes go straight from the
    // image's read-only data to the file, with no copy in between.
    constexpr std::size_t LargestRequest = 0xFFFF0000u;
    while (Size > 0)
    {
        const DWORD Request = static_cast<DWORD>(Size < LargestRequest ? Size : LargestRequest);
        DWORD Written = 0;
        if (!WriteFile(File.Get(), Data, Request, &Written, nullptr))
        {
            return {EFileStep::Write, static_cast<int>(GetLastError())};
        }
        if (Written == 0)
        {
            // Accepted without progress: the volume took no more.
            return {EFileStep::Write, ERROR_DISK_FULL};
        }
        Data += Written;
        Size -= Written;
    }
    // The Windows Installer opens the package denying writers, which a
    // handle with write access would make fail: the file ends up held by a
    // read-only handle that shares reading alone. A handle is always open
    // that denies deletion and renaming. Bridge, opened while the writing
    // handle still denies everyone else write access, must share writing
    // with it; once the writer is closed, the final handle shares reading
    // alone, so it cannot be opened at all while anybody else holds the file
    // for writing. Each is checked to be the very file written.
    FUniqueHandle Bridge(CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!Bridge.IsValid() || !SameFile(File.Get(), Bridge.Get()))
    {
        return {EFileStep::Close, static_cast<int>(Bridge.IsValid() ? ERROR_FILE_INVALID : GetLastError())};
    }
    if (!CloseHandle(File.Release()))
    {
        return {EFileStep::Close, static_cast<int>(GetLastError())};
    }
    FUniqueHandle Reading(CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!Reading.IsValid() || !SameFile(Bridge.Get(), Reading.Get()))
    {
        return {EFileStep::Close, static_cast<int>(Reading.IsValid() ? ERROR_FILE_INVALID : GetLastError())};
    }
    Held = FHeldFile(reinterpret_cast<std::intptr_t>(Reading.Release()));
    return {};
}
