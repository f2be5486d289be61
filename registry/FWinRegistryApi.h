#pragma once

#include "registry/IRegistryApi.h"

// The Win32 registry. Every argument is passed through unchanged, except that
// OpenKey, CreateKey and DeleteKey add KEY_WOW64_32KEY to an access mask that
// names no registry view (see IRegistryApi).
class FWinRegistryApi : public IRegistryApi
{
public:
    LSTATUS QueryValue(HKEY Key, LPCWSTR ValueName, LPDWORD Reserved, LPDWORD Type, LPBYTE Data,
                       LPDWORD DataSize) override;
    LSTATUS SetValue(HKEY Key, LPCWSTR ValueName, DWORD Reserved, DWORD Type, const BYTE* Data,
                     DWORD DataSize) override;
    LSTATUS OpenKey(HKEY Key, LPCWSTR SubKey, DWORD Options, REGSAM Desired, PHKEY Result) override;
    LSTATUS CloseKey(HKEY Key) override;
    LSTATUS DeleteKey(HKEY Key, LPCWSTR SubKey, REGSAM Desired, DWORD Reserved) override;
    LSTATUS DeleteValue(HKEY Key, LPCWSTR ValueName) override;
    LSTATUS DeleteTree(HKEY Key, LPCWSTR SubKey) override;
    LSTATUS EnumKey(HKEY Key, DWORD Index, LPWSTR Name, LPDWORD NameLength, LPDWORD Reserved, LPWSTR Class,
                    LPDWORD ClassLength, PFILETIME LastWriteTime) override;
    LSTATUS EnumValue(HKEY Key, DWORD Index, LPWSTR Name, LPDWORD NameLength, LPDWORD Reserved, LPDWORD Type,
                      LPBYTE Data, LPDWORD DataSize) override;
    LSTATUS CreateKey(HKEY Key, LPCWSTR SubKey, DWORD Reserved, LPWSTR Class, DWORD Options, REGSAM Desired,
                      LPSECURITY_ATTRIBUTES SecurityAttributes, PHKEY Result, LPDWORD Disposition) override;
};
