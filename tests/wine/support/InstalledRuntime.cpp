/*
 * Wraps single Windows Installer and registry operations for test setup and checks. The lookups
 * turn every failure into an empty string or false, so a caller cannot tell a missing item from
 * one that could not be read. InstallPackage instead hands back the engine's own result code.
 */
#include "tests/wine/support/InstalledRuntime.h"

#include "package/WinHandles.h"
#include "tests/wine/support/UniqueHkey.h"

UINT InstallPackage(const std::wstring& PackagePath, const std::wstring& Properties)
{
    // The call returns the level it replaces, which is kept so that it can be restored after the
    // installation, whether that succeeds or fails.
    const INSTALLUILEVEL Previous = MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    const UINT Result = MsiInstallProductW(PackagePath.c_str(), Properties.c_str());
    MsiSetInternalUI(Previous, nullptr);
    return Result;
}

std::wstring CopyPackageToTemp(const std::wstring& PackagePath)
{
    wchar_t Directory[MAX_PATH] = {};
    wchar_t Copy[MAX_PATH] = {};
    if (GetTempPathW(MAX_PATH, Directory) == 0 || GetTempFileNameW(Directory, L"pkg", 0, Copy) == 0)
    {
        return std::wstring();
    }
    // GetTempFileNameW creates an empty file to reserve its name. The copy takes that name with
    // .msi added, as in pkg1A2B.tmp.msi, and the placeholder is deleted.
    const std::wstring Path = std::wstring(Copy) + L".msi";
    DeleteFileW(Copy);
    return CopyFileW(PackagePath.c_str(), Path.c_str(), FALSE) ? Path : std::wstring();
}

std::wstring CachedPackagePath(const std::wstring& ProductCode)
{
    wchar_t Path[MAX_PATH + 1] = {};
    DWORD Length = MAX_PATH + 1;
    if (MsiGetProductInfoW(ProductCode.c_str(), INSTALLPROPERTY_LOCALPACKAGE, Path, &Length) != ERROR_SUCCESS)
    {
        return std::wstring();
    }
    return Path;
}

bool KeyExists(HKEY Root, const std::wstring& Path, REGSAM View)
{
    FUniqueHkey Key;
    return RegOpenKeyExW(Root, Path.c_str(), 0, KEY_READ | View, Key.Receive()) == ERROR_SUCCESS;
}

bool ValueExists(HKEY Root, const std::wstring& Path, const std::wstring& Name, REGSAM View)
{
    FUniqueHkey Key;
    if (RegOpenKeyExW(Root, Path.c_str(), 0, KEY_READ | View, Key.Receive()) != ERROR_SUCCESS)
    {
        return false;
    }
    // With null type, data and size pointers the query only tells whether the value exists, so its
    // size does not matter.
    return RegQueryValueExW(Key.Get(), Name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

INSTALLUILEVEL CurrentUiLevel()
{
    return MsiSetInternalUI(INSTALLUILEVEL_NOCHANGE, nullptr);
}
