#pragma once

#include "registry/RegistryTypes.h"

// One operation per Win32 registry function, in this slot order, each with
// exactly that function's parameters and returning its status code unchanged.
// The layer's only contact with the registry: the model relies on nothing but
// documented Win32 behaviour of these calls, so a test can stand in for them.
//
// The registry view: OpenKey, CreateKey and DeleteKey work in the view their
// access mask names, KEY_WOW64_64KEY or KEY_WOW64_32KEY; a mask that names
// neither works in the 32-bit view, where the product's own keys lie, whatever
// the bitness of the process. The other operations act on an open key and so
// in the view it was opened in.
class IRegistryApi
{
public:
    virtual ~IRegistryApi() = default;

    // RegQueryValueExW
    virtual LSTATUS QueryValue(HKEY Key, LPCWSTR ValueName, LPDWORD Reserved, LPDWORD Type, LPBYTE Data,
                               LPDWORD DataSize) = 0;
    // RegSetValueExW
    virtual LSTATUS SetValue(HKEY Key, LPCWSTR ValueName, DWORD Reserved, DWORD Type, const BYTE* Data,
                             DWORD DataSize) = 0;
    // RegOpenKeyExW
    virtual LSTATUS OpenKey(HKEY Key, LPCWSTR SubKey, DWORD Options, REGSAM Desired, PHKEY Result) = 0;
    // RegCloseKey
    virtual LSTATUS CloseKey(HKEY Key) = 0;
    // RegDeleteKeyExW
    virtual LSTATUS DeleteKey(HKEY Key, LPCWSTR SubKey, REGSAM Desired, DWORD Reserved) = 0;
    // RegDeleteValueW
    virtual LSTATUS DeleteValue(HKEY Key, LPCWSTR ValueName) = 0;
    // RegDeleteTreeW
    virtual LSTATUS DeleteTree(HKEY Key, LPCWSTR SubKey) = 0;
    // RegEnumKeyExW
    virtual LSTATUS EnumKey(HKEY Key, DWORD Index, LPWSTR Name, LPDWORD NameLength, LPDWORD Reserved, LPWSTR Class,
                            LPDWORD ClassLength, PFILETIME LastWriteTime) = 0;
    // RegEnumValueW
    virtual LSTATUS EnumValue(HKEY Key, DWORD Index, LPWSTR Name, LPDWORD NameLength, LPDWORD Reserved, LPDWORD Type,
                              LPBYTE Data, LPDWORD DataSize) = 0;
    // RegCreateKeyExW
    virtual LSTATUS CreateKey(HKEY Key, LPCWSTR SubKey, DWORD Reserved, LPWSTR Class, DWORD Options, REGSAM Desired,
                              LPSECURITY_ATTRIBUTES SecurityAttributes, PHKEY Result, LPDWORD Disposition) = 0;
};
