#include "win/FWinPlatformServices.h"

#include "package/ProcessElevation.h"
#include "package/WinHandles.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

namespace
{
std::wstring& RememberedTempDirectory()
{
    static std::wstring Directory;
    return Directory;
}
} // namespace

FUuidBytes FWinPlatformServices::CreateGuid()
{
    FUuidBytes Bytes{};
    GUID Guid{};
    if (CoCreateGuid(&Guid) != S_OK)
    {
        return Bytes;
    }
    for (int I = 0; I < 4; ++I)
    {
        Bytes[I] = static_cast<std::uint8_t>(Guid.Data1 >> (24 - 8 * I));
    }
    Bytes[4] = static_cast<std::uint8_t>(Guid.Data2 >> 8);
    Bytes[5] = static_cast<std::uint8_t>(Guid.Data2);
    Bytes[6] = static_cast<std::uint8_t>(Guid.Data3 >> 8);
    Bytes[7] = static_cast<std::uint8_t>(Guid.Data3);
    for (int I = 0; I < 8; ++I)
    {
        Bytes[8 + I] = Guid.Data4[I];
    }
    return Bytes;
}

std::wstring FWinPlatformServices::GetProgramDataDirectory()
{
    FCoTaskMemString Path;
    const HRESULT Status = SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, Path.Receive());
    return (SUCCEEDED(Status) && Path.Get() != nullptr) ? std::wstring(Path.Get()) : std::wstring();
}

std::wstring FWinPlatformServices::GetTempDirectory()
{
    std::wstring& Remembered = RememberedTempDirectory();
    if (!Remembered.empty())
    {
        return Remembered;
    }
    wchar_t Buffer[MAX_PATH] = {};
    const DWORD Length = GetTempPathW(MAX_PATH, Buffer);
    if (Length == 0 || Length > MAX_PATH)
    {
        return std::wstring();
    }
    Remembered.assign(Buffer, Length);
    return Remembered;
}

bool FWinPlatformServices::IsElevated()
{
    return IsProcessElevated();
}
