#pragma once

#include <windows.h>
#include <msi.h>

#include <string>

// Direct use of the Windows Installer and the registry by tests, to put the
// machine into the state a test starts from and to read it back afterwards.

// Installs a package silently with the real engine (the UI level is put back).
UINT InstallPackage(const std::wstring& PackagePath, const std::wstring& Properties = L"REBOOT=ReallySuppress");

// A copy of the package under a new name in the temporary directory, so that
// the source of an installation can be deleted later; empty on failure.
std::wstring CopyPackageToTemp(const std::wstring& PackagePath);

// The product's cached package ("LocalPackage"), or empty.
std::wstring CachedPackagePath(const std::wstring& ProductCode);

// Whether the key can be opened for reading in the given view
// (KEY_WOW64_64KEY or KEY_WOW64_32KEY).
bool KeyExists(HKEY Root, const std::wstring& Path, REGSAM View);

// Whether the key holds a value of that name, in the given view.
bool ValueExists(HKEY Root, const std::wstring& Path, const std::wstring& Name, REGSAM View);

// The engine's UI level now, read without changing it.
INSTALLUILEVEL CurrentUiLevel();
