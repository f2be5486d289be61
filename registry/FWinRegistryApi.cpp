/*
 * Forwards each operation to one wide-character Win32 registry function and hands its status
 * straight back, so callers must check the returned code. No state is kept between calls: a handle
 * that OpenKey or CreateKey yields is the caller's to end with CloseKey. Masks pass through
 * InChosenView on the way to the functions that take one.
 */
#include "registry/FWinRegistryApi.h"

namespace
{
// The view the caller named, or the 32-bit one when it named none.
REGSAM InChosenView(REGSAM Desired)
{
    // KEY_WOW64_RES (0x0300) covers both view bits, so one test finds either: KEY_READ, 0x20019,
    // becomes 0x20219, while 0x20119 already names the 64-bit view and stays.
    return (Desired & KEY_WOW64_RES) != 0 ? Desired : Desired | KEY_WOW64_32KEY;
}
} // namespace

LSTATUS FWinRegistryApi::QueryValue(HKEY Key, LPCWSTR ValueName, LPDWORD Reserved, LPDWORD Type, LPBYTE Data,
                                    LPDWORD DataSize)
{
    return RegQueryValueExW(Key, ValueName, Reserved, Type, Data, DataSize);
}

LSTATUS FWinRegistryApi::SetValue(HKEY Key, LPCWSTR ValueName, DWORD Reserved, DWORD Type, const BYTE* Data,
                                  DWORD DataSize)
{
    return RegSetValueExW(Key, ValueName, Reserved, Type, Data, DataSize);
}

LSTATUS FWinRegistryApi::OpenKey(HKEY Key, LPCWSTR SubKey, DWORD Options, REGSAM Desired, PHKEY Result)
{
    return RegOpenKeyExW(Key, SubKey, Options, InChosenView(Desired), Result);
}

LSTATUS FWinRegistryApi::CloseKey(HKEY Key)
{
    return RegCloseKey(Key);
}

LSTATUS FWinRegistryApi::DeleteKey(HKEY Key, LPCWSTR SubKey, REGSAM Desired, DWORD Reserved)
{
    return RegDeleteKeyExW(Key, SubKey, InChosenView(Desired), Reserved);
}

LSTATUS FWinRegistryApi::DeleteValue(HKEY Key, LPCWSTR ValueName)
{
    return RegDeleteValueW(Key, ValueName);
}

LSTATUS FWinRegistryApi::DeleteTree(HKEY Key, LPCWSTR SubKey)
{
    // Takes no access mask, so no view can be added here; the view follows from how Key was
    // opened.
    return RegDeleteTreeW(Key, SubKey);
}

LSTATUS FWinRegistryApi::EnumKey(HKEY Key, DWORD Index, LPWSTR Name, LPDWORD NameLength, LPDWORD Reserved,
                                 LPWSTR Class, LPDWORD ClassLength, PFILETIME LastWriteTime)
{
    return RegEnumKeyExW(Key, Index, Name, NameLength, Reserved, Class, ClassLength, LastWriteTime);
}

LSTATUS FWinRegistryApi::EnumValue(HKEY Key, DWORD Index, LPWSTR Name, LPDWORD NameLength, LPDWORD Reserved,
                                   LPDWORD Type, LPBYTE Data, LPDWORD DataSize)
{
    return RegEnumValueW(Key, Index, Name, NameLength, Reserved, Type, Data, DataSize);
}

LSTATUS FWinRegistryApi::CreateKey(HKEY Key, LPCWSTR SubKey, DWORD Reserved, LPWSTR Class, DWORD Options,
                                   REGSAM Desired, LPSECURITY_ATTRIBUTES SecurityAttributes, PHKEY Result,
                                   LPDWORD Disposition)
{
    // Applies the same default as OpenKey, so a key created without a named view is found again
    // when opened without one.
    return RegCreateKeyExW(Key, SubKey, Reserved, Class, Options, InChosenView(Desired), SecurityAttributes, Result,
                           Disposition);
}
