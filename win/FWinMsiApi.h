#pragma once

#include "win/IMsiApi.h"

#include <string>

// The Windows Installer engine of the platform: every operation calls its
// msi.dll function and returns what it returns. Holds no state; the engine's
// UI and log settings are process-wide and belong to msi.dll.
//
// msi.dll is not one of Windows' KnownDLLs, so a static import would be looked
// for in the program's own folder first, where a standard user may have put a
// DLL of that name. It is therefore loaded explicitly, by its full path in
// System32 only, the first time an object is made, and stays loaded until the
// process ends, as a static import would: the engine keeps process-wide state
// (its UI and log settings) across operations.
class FWinMsiApi : public IMsiApi
{
public:
    FWinMsiApi();

    // ERROR_SUCCESS when the engine was loaded and has every function this
    // program calls; otherwise the Windows error of loading it (for example
    // ERROR_MOD_NOT_FOUND, ERROR_BAD_EXE_FORMAT or ERROR_PROC_NOT_FOUND).
    // While it is not loaded every operation fails with ERROR_INSTALL_SERVICE_FAILURE
    // (INSTALLSTATE_UNKNOWN, INSTALLUILEVEL_NOCHANGE) and calls nothing.
    DWORD LoadError() const;
    // The file the engine is loaded from: System32\msi.dll.
    static std::wstring EnginePath();

    UINT EnumRelatedProducts(LPCWSTR UpgradeCode, DWORD Reserved, DWORD ProductIndex, LPWSTR ProductBuffer) override;
    INSTALLUILEVEL SetInternalUI(INSTALLUILEVEL UiLevel, HWND* Window) override;
    UINT EnableLog(DWORD LogMode, LPCWSTR LogFile, DWORD LogAttributes) override;
    UINT InstallProduct(LPCWSTR PackagePath, LPCWSTR CommandLine) override;
    UINT ConfigureProductEx(LPCWSTR ProductCode, int InstallLevel, INSTALLSTATE InstallState,
                            LPCWSTR CommandLine) override;
    INSTALLSTATE QueryProductState(LPCWSTR ProductCode) override;
    UINT GetProductInfo(LPCWSTR ProductCode, LPCWSTR Attribute, LPWSTR ValueBuffer, DWORD* ValueBufferLength) override;
    UINT VerifyPackage(LPCWSTR PackagePath) override;

    struct FEngine;

private:
    const FEngine& Engine;
};
