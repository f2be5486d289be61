#pragma once

#include "win/IMsiApi.h"

// The Windows Installer engine of the platform: every operation calls its
// msi.dll function and returns what it returns. Holds no state; the engine's
// UI and log settings are process-wide and belong to msi.dll.
class FWinMsiApi : public IMsiApi
{
public:
    UINT EnumRelatedProducts(LPCWSTR UpgradeCode, DWORD Reserved, DWORD ProductIndex, LPWSTR ProductBuffer) override;
    INSTALLUILEVEL SetInternalUI(INSTALLUILEVEL UiLevel, HWND* Window) override;
    UINT EnableLog(DWORD LogMode, LPCWSTR LogFile, DWORD LogAttributes) override;
    UINT InstallProduct(LPCWSTR PackagePath, LPCWSTR CommandLine) override;
    UINT ConfigureProductEx(LPCWSTR ProductCode, int InstallLevel, INSTALLSTATE InstallState,
                            LPCWSTR CommandLine) override;
    INSTALLSTATE QueryProductState(LPCWSTR ProductCode) override;
    UINT GetProductInfo(LPCWSTR ProductCode, LPCWSTR Attribute, LPWSTR ValueBuffer, DWORD* ValueBufferLength) override;
    UINT VerifyPackage(LPCWSTR PackagePath) override;
};
