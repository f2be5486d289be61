#include "win/FWinPlatformServices.h"

#include "log/ProductDataDirectory.h"
#include "package/ProcessElevation.h"
#include "package/WinHandles.h"

#include <windows.h>
#include <objbase.h>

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

bool FWinPlatformServices::GetProductDataDirectory(std::wstring& Directory)
{
    return ::GetProductDataDirectory(Directory);
}

bool FWinPlatformServices::IsElevated()
{
    return IsProcessElevated();
}
