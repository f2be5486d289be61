#include "win/FWinMsiApi.h"

UINT FWinMsiApi::EnumRelatedProducts(LPCWSTR UpgradeCode, DWORD Reserved, DWORD ProductIndex, LPWSTR ProductBuffer)
{
    return MsiEnumRelatedProductsW(UpgradeCode, Reserved, ProductIndex, ProductBuffer);
}

INSTALLUILEVEL FWinMsiApi::SetInternalUI(INSTALLUILEVEL UiLevel, HWND* Window)
{
    return MsiSetInternalUI(UiLevel, Window);
}

UINT FWinMsiApi::EnableLog(DWORD LogMode, LPCWSTR LogFile, DWORD LogAttributes)
{
    return MsiEnableLogW(LogMode, LogFile, LogAttributes);
}

UINT FWinMsiApi::InstallProduct(LPCWSTR PackagePath, LPCWSTR CommandLine)
{
    return MsiInstallProductW(PackagePath, CommandLine);
}

UINT FWinMsiApi::ConfigureProductEx(LPCWSTR ProductCode, int InstallLevel, INSTALLSTATE InstallState,
                                    LPCWSTR CommandLine)
{
    return MsiConfigureProductExW(ProductCode, InstallLevel, InstallState, CommandLine);
}

INSTALLSTATE FWinMsiApi::QueryProductState(LPCWSTR ProductCode)
{
    return MsiQueryProductStateW(ProductCode);
}

UINT FWinMsiApi::GetProductInfo(LPCWSTR ProductCode, LPCWSTR Attribute, LPWSTR ValueBuffer, DWORD* ValueBufferLength)
{
    return MsiGetProductInfoW(ProductCode, Attribute, ValueBuffer, ValueBufferLength);
}

UINT FWinMsiApi::VerifyPackage(LPCWSTR PackagePath)
{
    return MsiVerifyPackageW(PackagePath);
}
