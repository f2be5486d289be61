#pragma once

#include "win/FWinMsiApi.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// A Windows Installer double for what a real engine will not produce on demand
// (a cancelled installation, a declined elevation prompt, another installation
// in progress, a required reboot). Each call is recorded as one line of text;
// an operation whose answer is scripted returns that answer, every other one
// is passed to the real engine.
class FScriptedMsiApi : public IMsiApi
{
public:
    // Recorded calls, for example "SetInternalUI 514", "EnableLog 4096 0",
    // "InstallProduct C:\p.msi|REBOOT=ReallySuppress",
    // "ConfigureProductEx {...} 0 2 REBOOT=ReallySuppress".
    std::vector<std::string> Calls;
    // What the engine answered to each SetInternalUI call, in order.
    std::vector<INSTALLUILEVEL> UiLevelsReturned;
    // The path of every EnableLog call.
    std::vector<std::wstring> LogPaths;

    // How many InstallProduct calls, from the first on, the engine answers
    // with ERROR_INSTALL_ALREADY_RUNNING (1618), as Windows' engine does while
    // another installation holds it; Wine's never does. Those calls reach
    // neither the engine nor OnInstallProduct.
    std::size_t BusyInstalls = 0;
    // The family's related products the engine lists, in its order; the
    // double answers ERROR_NO_MORE_ITEMS past the last.
    std::function<std::vector<std::wstring>()> OnRelatedProducts;
    std::function<UINT(const std::wstring& PackagePath)> OnInstallProduct;
    std::function<UINT(const std::wstring& ProductCode)> OnConfigureProductEx;
    std::function<UINT(const std::wstring& LogPath)> OnEnableLog;
    std::function<INSTALLSTATE(const std::wstring& ProductCode)> OnQueryProductState;
    // The "LocalPackage" the engine reports; the double answers as msi.dll does
    // for a buffer that is missing or too short.
    std::function<std::wstring(const std::wstring& ProductCode)> OnLocalPackage;
    std::function<UINT(const std::wstring& PackagePath)> OnVerifyPackage;

    UINT EnumRelatedProducts(LPCWSTR UpgradeCode, DWORD Reserved, DWORD ProductIndex, LPWSTR ProductBuffer) override;
    INSTALLUILEVEL SetInternalUI(INSTALLUILEVEL UiLevel, HWND* Window) override;
    UINT EnableLog(DWORD LogMode, LPCWSTR LogFile, DWORD LogAttributes) override;
    UINT InstallProduct(LPCWSTR PackagePath, LPCWSTR CommandLine) override;
    UINT ConfigureProductEx(LPCWSTR ProductCode, int InstallLevel, INSTALLSTATE InstallState,
                            LPCWSTR CommandLine) override;
    INSTALLSTATE QueryProductState(LPCWSTR ProductCode) override;
    UINT GetProductInfo(LPCWSTR ProductCode, LPCWSTR Attribute, LPWSTR ValueBuffer, DWORD* ValueBufferLength) override;
    UINT VerifyPackage(LPCWSTR PackagePath) override;

    // The calls recorded so far whose line begins with Prefix.
    std::vector<std::string> CallsStartingWith(const std::string& Prefix) const;

private:
    FWinMsiApi Engine;
};

