#pragma once

// A test double of the application's virtual operations and platform services:
// scripted answers, and every call recorded with its arguments, in order.
// Header-only so that the fuzz targets can use it too.

#include "app/FApplication.h"
#include "package/TextRules.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline const std::wstring DefaultProductDataDirectory = L"C:\\ProgramData\\Quorvel\\QuorvelPlatform";

// The fake store's validation: "Manual" in any letter case (rewritten to
// "Manual") and 32 hexadecimal digits; everything else is rejected.
inline bool FakeValidateProductId(std::wstring& Id)
{
    if (EqualsIgnoreAsciiCase(Id, L"Manual"))
    {
        Id = L"Manual";
        return true;
    }
    if (Id.size() != 32)
    {
        return false;
    }
    for (const wchar_t C : Id)
    {
        const bool bHex = (C >= L'0' && C <= L'9') || (C >= L'a' && C <= L'f') || (C >= L'A' && C <= L'F');
        if (!bHex)
        {
            return false;
        }
    }
    return true;
}

// What the fake machine answers. Tests set it before Initialize and Run.
struct FFakeScript
{
    bool bElevated = true;
    // Empty: the platform cannot say where the product data directory is.
    std::wstring ProductDataDirectory = DefaultProductDataDirectory;
    // Handed out by CreateGuid in order; sixteen zero bytes once they run out.
    std::deque<FUuidBytes> Guids;

    bool bInstalled = false;
    std::wstring InstalledProductCode = L"{11111111-2222-3333-4444-555555555555}";
    std::wstring InstalledVersion;
    bool bBroken = false;
    // The registration store as Initialize finds it.
    std::vector<std::wstring> Registered;
    // Empty: accept "Manual" in any letter case (rewritten to "Manual") and 32
    // hexadecimal digits; reject everything else.
    std::function<bool(std::wstring&)> Validate;

    // Empty: BuildMsi succeeds exactly when the run has a package directory.
    std::function<bool(const FApplication&)> BuildMsi;
    // Results of the InstallMsi calls in order; Success once they run out.
    std::deque<EInstallResult> InstallResults;
    EInstallResult UninstallResult = Success;
    bool bRemoveSucceeds = true;
    EInstallResult RemoveFailure = MsiErrorInstallFailure;
    // Whether the other installed products of the family are removed after
    // an uninstall's own removal; when not, RemoveOtherInstalledProducts
    // reports OthersFailure.
    bool bOthersRemoved = true;
    EInstallResult OthersFailure = MsiErrorInstallFailure;
    bool bForgetsOrphans = false;
    // Results of the RunElevated calls in order; Success once they run out.
    std::deque<EInstallResult> RelaunchResults;
    // What other runs change on the machine while a relaunched child runs.
    std::function<void(FFakeScript&)> DuringRelaunch;
    // Whether the run takes its lock back after each relaunch, in order; yes
    // once they run out. When not, ResumeAfterRelaunch reports LockFailure.
    std::deque<bool> LockRetaken;
    EInstallResult LockFailure = static_cast<EInstallResult>(1618);
};

// Calls, one text each: the operation's name and its arguments in parentheses,
// separated by "; ", a flag as 0 or 1.
using FCallLog = std::vector<std::wstring>;

class FFakePlatformServices : public FPlatformServices
{
public:
    FFakePlatformServices(FFakeScript& InScript, FCallLog& InCalls) : Script(InScript), Calls(InCalls) {}

    FUuidBytes CreateGuid() override
    {
        Calls.push_back(L"CreateGuid()");
        if (Script.Guids.empty())
        {
            return FUuidBytes{};
        }
        const FUuidBytes Next = Script.Guids.front();
        Script.Guids.pop_front();
        return Next;
    }
    bool GetProductDataDirectory(std::wstring& Directory) override
    {
        Calls.push_back(L"GetProductDataDirectory()");
        if (Script.ProductDataDirectory.empty())
        {
            return false;
        }
        Directory = Script.ProductDataDirectory;
        return true;
    }
    bool IsElevated() override
    {
        Calls.push_back(L"IsElevated()");
        return Script.bElevated;
    }

private:
    FFakeScript& Script;
    FCallLog& Calls;
};

class FFakeApplication : public FApplication
{
public:
    explicit FFakeApplication(std::wstring InCommandLine) : FApplication(std::move(InCommandLine))
    {
        PlatformServices = std::make_unique<FFakePlatformServices>(Script, Calls);
    }
    ~FFakeApplication() override { PlatformServices.reset(); }

    FFakeScript Script;
    FCallLog Calls;

    // The operations that change the machine: none may run for a rejected
    // command line.
    FCallLog MachineChangingCalls() const
    {
        static const wchar_t* const Names[] = {L"RunElevated(", L"BuildMsi(", L"InstallMsi(", L"UninstallMsi(",
                                               L"RegisterProduct(", L"UnregisterProduct(",
                                               L"RemoveInstalledProducts(", L"RemoveOtherInstalledProducts(",
                                               L"ForgetOrphanedProducts("};
        FCallLog Changing;
        for (const std::wstring& Call : Calls)
        {
            for (const wchar_t* Name : Names)
            {
                if (Call.rfind(Name, 0) == 0)
                {
                    Changing.push_back(Call);
                }
            }
        }
        return Changing;
    }

    EInstallResult RunElevated(const wchar_t* Arguments) override
    {
        Calls.push_back(std::wstring(L"RunElevated(") + Arguments + L")");
        if (Script.DuringRelaunch)
        {
            Script.DuringRelaunch(Script);
        }
        return Next(Script.RelaunchResults);
    }
    bool ResumeAfterRelaunch(EInstallResult& Result) override
    {
        Calls.push_back(L"ResumeAfterRelaunch()");
        bool bRetaken = true;
        if (!Script.LockRetaken.empty())
        {
            bRetaken = Script.LockRetaken.front();
            Script.LockRetaken.pop_front();
        }
        if (!bRetaken)
        {
            Result = Script.LockFailure;
        }
        return bRetaken;
    }
    void RecordPlaceholderId(const std::wstring& PlaceholderId) override
    {
        Calls.push_back(L"RecordPlaceholderId(" + PlaceholderId + L")");
    }
    bool BuildMsi() override
    {
        Calls.push_back(L"BuildMsi()");
        return Script.BuildMsi ? Script.BuildMsi(*this) : !TempDirectory.empty();
    }
    bool HasInstalledProducts() override
    {
        Calls.push_back(L"HasInstalledProducts()");
        return Script.bInstalled;
    }
    bool GetInstalledProductCode(std::wstring& ProductCode) override
    {
        Calls.push_back(L"GetInstalledProductCode()");
        if (Script.bInstalled)
        {
            ProductCode = Script.InstalledProductCode;
        }
        return Script.bInstalled;
    }
    bool ValidateProductId(std::wstring& InOutProductId) override
    {
        Calls.push_back(L"ValidateProductId(" + InOutProductId + L")");
        return Script.Validate ? Script.Validate(InOutProductId) : FakeValidateProductId(InOutProductId);
    }
    bool GetRegisteredProducts(std::vector<std::wstring>& Products) override
    {
        Calls.push_back(L"GetRegisteredProducts()");
        Products.insert(Products.end(), Script.Registered.begin(), Script.Registered.end());
        return true;
    }
    bool IsProductRegistered(const std::wstring& Id) override
    {
        Calls.push_back(L"IsProductRegistered(" + Id + L")");
        for (const std::wstring& Registered : Script.Registered)
        {
            if (Registered == Id)
            {
                return true;
            }
        }
        return false;
    }
    bool RegisterProduct(const std::wstring& Id) override
    {
        Calls.push_back(L"RegisterProduct(" + Id + L")");
        return true;
    }
    bool UnregisterProduct(const std::wstring& Id) override
    {
        Calls.push_back(L"UnregisterProduct(" + Id + L")");
        return true;
    }
    bool InstallMsi(const std::wstring& PackagePath, bool bQuietInstall, const std::wstring& Properties,
                    EInstallResult& Result) override
    {
        Calls.push_back(L"InstallMsi(" + PackagePath + L"; " + Flag(bQuietInstall) + L"; " + Properties + L")");
        Result = Next(Script.InstallResults);
        return Result == Success;
    }
    bool UninstallMsi(const std::wstring& ProductCode, bool bQuietInstall, const std::wstring& Properties,
                      EInstallResult& Result) override
    {
        Calls.push_back(L"UninstallMsi(" + ProductCode + L"; " + Flag(bQuietInstall) + L"; " + Properties + L")");
        Result = Script.UninstallResult;
        return Result == Success;
    }
    bool IsInstallationBroken() override
    {
        Calls.push_back(L"IsInstallationBroken()");
        return Script.bBroken;
    }
    bool RemoveInstalledProducts(EInstallResult& Result) override
    {
        Calls.push_back(L"RemoveInstalledProducts()");
        if (!Script.bRemoveSucceeds)
        {
            Result = Script.RemoveFailure;
        }
        return Script.bRemoveSucceeds;
    }
    bool RemoveOtherInstalledProducts(const std::wstring& RemovedProductCode, bool bQuietInstall,
                                      const std::wstring& Properties, EInstallResult& Result) override
    {
        Calls.push_back(L"RemoveOtherInstalledProducts(" + RemovedProductCode + L"; " + Flag(bQuietInstall) + L"; " +
                        Properties + L")");
        if (!Script.bOthersRemoved)
        {
            Result = Script.OthersFailure;
        }
        return Script.bOthersRemoved;
    }
    std::wstring GetInstalledVersion() override
    {
        Calls.push_back(L"GetInstalledVersion()");
        return Script.InstalledVersion;
    }
    bool ForgetOrphanedProducts() override
    {
        Calls.push_back(L"ForgetOrphanedProducts()");
        return Script.bForgetsOrphans;
    }

private:
    static std::wstring Flag(bool bValue) { return bValue ? L"1" : L"0"; }

    static EInstallResult Next(std::deque<EInstallResult>& Results)
    {
        if (Results.empty())
        {
            return Success;
        }
        const EInstallResult Result = Results.front();
        Results.pop_front();
        return Result;
    }

};
