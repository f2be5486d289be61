#include "win/FWinApplication.h"

#include "log/LogLine.h"
#include "registry/FRegistryFactories.h"
#include "registry/FWinRegistryApi.h"
#include "win/DeadRunDirectories.h"
#include "win/Elevation.h"
#include "win/FWinMsiApi.h"
#include "win/FWinPlatformServices.h"
#include "win/MsiOperations.h"
#include "win/OrphanCleanup.h"
#include "win/ProductRegistrations.h"

#include <algorithm>

FWinApplication::FWinApplication(std::wstring InCommandLine, std::unique_ptr<IMsiApi> InMsiApi,
                                 std::unique_ptr<FPlatformServices> InPlatformServices,
                                 std::uint32_t InLockWaitMilliseconds, FRegistryLayer InRegistry)
    : FApplication(std::move(InCommandLine))
    , LockWaitMilliseconds(InLockWaitMilliseconds)
{
    if (InMsiApi)
    {
        MsiApi = std::move(InMsiApi);
    }
    else
    {
        auto Engine = std::make_unique<FWinMsiApi>();
        MsiLoadError = Engine->LoadError();
        MsiApi = std::move(Engine);
    }
    PlatformServices = InPlatformServices ? std::move(InPlatformServices) : std::make_unique<FWinPlatformServices>();
    if (!InRegistry.Api)
    {
        InRegistry = MakeRegistryLayer(std::make_unique<FWinRegistryApi>());
    }
    Registry = std::move(InRegistry);
}

FWinApplication::~FWinApplication() = default;

void FWinApplication::Initialize()
{
    // Without the engine nothing can be detected or decided: the run ends
    // here, before the command line is read, and Run only reports it.
    if (MsiLoadError != 0)
    {
        LogLine(L"FWinApplication: Could not load the Windows Installer " + QuotedPath(FWinMsiApi::EnginePath()) +
                L" " + SystemErrorText(static_cast<int>(MsiLoadError)));
        ResultCode = InstallerInitFailed;
        return;
    }
    // An elevated run detects, decides and acts under the machine-wide lock.
    // A process without administrator rights takes none: it changes nothing,
    // and its elevated relaunch evaluates again under the lock, so an
    // everyday start with nothing to do never waits for anyone.
    if (PlatformServices->IsElevated())
    {
        if (!RunLock.Take(*PlatformServices, LockWaitMilliseconds, ResultCode))
        {
            return;
        }
        // A repair's reinstall is started with its placeholder as its id.
        RemoveWhatDeadRunsLeft(Request.bProductIdGiven ? std::optional<std::wstring>(Request.GivenProductId)
                                                       : std::nullopt);
    }
    Detection.Detect(*MsiApi, *Registry.Api);
    FApplication::Initialize();
}

void FWinApplication::RemoveWhatDeadRunsLeft(const std::optional<std::wstring>& OwnProductId)
{
    RemoveDeadRunDirectories(*PlatformServices, MachineTree);
    Registrations().RemovePlaceholdersOfDeadRuns(OwnProductId);
}

bool FWinApplication::ResumeAfterRelaunch(EInstallResult& Result)
{
    // A run that holds no lock only asks again what the machine holds now.
    if (!RunLock.IsTaken())
    {
        Detection.AskAgain();
        return true;
    }
    if (!RunLock.IsHeldAfterRelaunch(Result))
    {
        return false;
    }
    // The relaunched copy may have been killed, leaving its run directory, a
    // placeholder or a "Manual" registration: they go now, as at the start of
    // an elevated run, rather than waiting for a next run that may find
    // nothing to do and, started by a standard user, could not remove them.
    // This run's own id claims no placeholder any more: a repair's reinstall
    // finds the runtime just removed, so it has nothing to repair and
    // relaunches nothing.
    RemoveWhatDeadRunsLeft(std::nullopt);
    // Other runs may have installed, removed or registered while the lock was
    // given up: detection starts again from nothing, at the first query that
    // needs it, so that its lines follow the line that introduces them and a
    // run that asks nothing more (a repair after its reinstall) detects nothing.
    Detection.AskAgain();
    return true;
}

EInstallResult FWinApplication::RunElevated(const wchar_t* Arguments)
{
    return RelaunchElevated(Arguments, RunLock);
}

FProductRegistrations FWinApplication::Registrations() const
{
    return FProductRegistrations(*Registry.Api, *Registry.KeyFactory);
}

FMsiOperations FWinApplication::MsiOperations()
{
    return FMsiOperations(*MsiApi, *PlatformServices, MachineTree, LockWaitMilliseconds);
}

const FDetectionFindings& FWinApplication::DetectedNow()
{
    return Detection.Query(*MsiApi, *Registry.Api);
}

bool FWinApplication::HasInstalledProducts()
{
    return !DetectedNow().RelatedProducts.empty();
}

bool FWinApplication::GetInstalledProductCode(std::wstring& ProductCode)
{
    if (!HasInstalledProducts())
    {
        return false;
    }
    ProductCode = DetectedNow().RelatedProducts.front();
    return true;
}

bool FWinApplication::IsInstallationBroken()
{
    return DetectedNow().bInstallationBroken;
}

std::wstring FWinApplication::GetInstalledVersion()
{
    return DetectedNow().InstalledVersion;
}

bool FWinApplication::ValidateProductId(std::wstring& InOutProductId)
{
    return Registrations().ValidateProductId(InOutProductId, bUninstall);
}

bool FWinApplication::GetRegisteredProducts(std::vector<std::wstring>& Products)
{
    return Registrations().GetRegisteredProducts(Products);
}

bool FWinApplication::IsProductRegistered(const std::wstring& Id)
{
    return Registrations().IsProductRegistered(Id);
}

bool FWinApplication::RegisterProduct(const std::wstring& Id)
{
    return Registrations().RegisterProduct(Id);
}

bool FWinApplication::UnregisterProduct(const std::wstring& Id)
{
    return Registrations().UnregisterProduct(Id);
}

void FWinApplication::RecordPlaceholderId(const std::wstring& PlaceholderId)
{
    Registrations().RecordPlaceholderId(PlaceholderId);
}

bool FWinApplication::InstallMsi(const std::wstring& PackagePath, bool bQuietInstall, const std::wstring& Properties,
                                 EInstallResult& Result)
{
    return MsiOperations().InstallMsi(PackagePath, bQuietInstall, Properties, Result);
}

bool FWinApplication::UninstallMsi(const std::wstring& ProductCode, bool bQuietInstall,
                                   const std::wstring& Properties, EInstallResult& Result)
{
    return MsiOperations().UninstallMsi(ProductCode, bQuietInstall, Properties, Result);
}

bool FWinApplication::RemoveInstalledProducts(EInstallResult& Result)
{
    return MsiOperations().RemoveInstalledProducts(Detection.Findings().RelatedProducts, Registrations(), *Registry.Api,
                                                   Result);
}

bool FWinApplication::RemoveOtherInstalledProducts(const std::wstring& RemovedProductCode, bool bQuietInstall,
                                                   const std::wstring& Properties, EInstallResult& Result)
{
    std::vector<std::wstring> Others = DetectedNow().RelatedProducts;
    Others.erase(std::remove(Others.begin(), Others.end(), RemovedProductCode), Others.end());
    return MsiOperations().RemoveOtherProducts(Others, bQuietInstall, Properties, *Registry.Api, Result);
}

bool FWinApplication::ForgetOrphanedProducts()
{
    return ::ForgetOrphanedProducts(*MsiApi, *Registry.Api, Detection.Findings().RelatedProducts);
}
