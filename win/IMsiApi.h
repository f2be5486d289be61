#pragma once

#include <windows.h>
#include <msi.h>

#include <string>

// The Windows Installer engine as this program calls it: one operation per
// msi.dll function, each with exactly that function's parameters and its
// result passed back unchanged. The product uses the msi.dll implementation
// (FWinMsiApi); tests substitute their own for results a real engine will not
// produce on demand (a cancelled installation, a declined elevation prompt,
// another installation in progress, a required reboot).
//
// Results callers rely on:
// - EnumRelatedProducts: 0 and a 38-character product code per index while
//   related products remain; any other value ends the enumeration.
// - SetInternalUI: the previous UI level, with the previous owner window left
//   in *Window; calling it again with those two restores both.
// - EnableLog: 0 when the engine will write its log to the file; it stays in
//   force for later operations of the process.
// - InstallProduct and ConfigureProductEx: 0 on success, 1602 when the user
//   cancelled, 1223 when the elevation prompt was declined, otherwise the
//   engine's failure code.
// - QueryProductState: 5 for a product installed for the machine, -1 for one
//   the engine does not know.
// - GetProductInfo: without a buffer 0 or 234 and the length; with a buffer of
//   length + 1, 0 and the text.
// - VerifyPackage: 0 when the file is a valid installer package.
class IMsiApi
{
public:
    virtual ~IMsiApi() = default;

    virtual UINT EnumRelatedProducts(LPCWSTR UpgradeCode, DWORD Reserved, DWORD ProductIndex,
                                     LPWSTR ProductBuffer) = 0;
    virtual INSTALLUILEVEL SetInternalUI(INSTALLUILEVEL UiLevel, HWND* Window) = 0;
    virtual UINT EnableLog(DWORD LogMode, LPCWSTR LogFile, DWORD LogAttributes) = 0;
    virtual UINT InstallProduct(LPCWSTR PackagePath, LPCWSTR CommandLine) = 0;
    virtual UINT ConfigureProductEx(LPCWSTR ProductCode, int InstallLevel, INSTALLSTATE InstallState,
                                    LPCWSTR CommandLine) = 0;
    virtual INSTALLSTATE QueryProductState(LPCWSTR ProductCode) = 0;
    virtual UINT GetProductInfo(LPCWSTR ProductCode, LPCWSTR Attribute, LPWSTR ValueBuffer,
                                DWORD* ValueBufferLength) = 0;
    virtual UINT VerifyPackage(LPCWSTR PackagePath) = 0;
};

// One property of an installed product as the engine records it
// (MsiGetProductInfoW), or empty when the engine has none or it cannot be read.
std::wstring ReadProductInfo(IMsiApi& Msi, const std::wstring& ProductCode, LPCWSTR Attribute);
