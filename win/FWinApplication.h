#pragma once

#include "app/FApplication.h"
#include "registry/FRegistryFactories.h"
#include "win/Detection.h"
#include "win/IMsiApi.h"
#include "win/MachineLock.h"
#include "win/RunLock.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FMsiOperations;
class FProductRegistrations;

// The Windows application: carries out, through the Windows Installer, the
// registry and the shell, what FApplication decides. The only class that is
// ever instantiated. Each operation is one unit's: detection (Detection.h),
// the registrations with the repairs' placeholders (ProductRegistrations.h),
// the Windows Installer operations (MsiOperations.h), orphan forgetting
// (OrphanCleanup.h), the relaunch (Elevation.h) and the run's hold on the
// machine-wide lock (RunLock.h); this class owns what they work on and hands
// each operation to its unit.
class FWinApplication : public FApplication
{
public:
    // The product passes the command line alone and gets the real Windows
    // Installer, platform services and registry layer, and the product's
    // bound on each wait for another installation: for the machine-wide lock,
    // and for the engine while it answers that another installation is in
    // progress. Tests may hand in their own implementations of those
    // interfaces, for what a real engine, token or registry will not produce
    // on demand, and a shorter bound. A registry layer is handed in whole, or
    // not at all (its Api empty).
    explicit FWinApplication(std::wstring InCommandLine, std::unique_ptr<IMsiApi> InMsiApi = nullptr,
                             std::unique_ptr<FPlatformServices> InPlatformServices = nullptr,
                             std::uint32_t InLockWaitMilliseconds = DefaultMachineLockWaitMilliseconds,
                             FRegistryLayer InRegistry = FRegistryLayer());
    ~FWinApplication() override;

    EInstallResult RunElevated(const wchar_t* Arguments) override;
    void Initialize() override;
    bool HasInstalledProducts() override;
    bool GetInstalledProductCode(std::wstring& ProductCode) override;
    bool ValidateProductId(std::wstring& InOutProductId) override;
    bool GetRegisteredProducts(std::vector<std::wstring>& Products) override;
    bool IsProductRegistered(const std::wstring& Id) override;
    bool RegisterProduct(const std::wstring& Id) override;
    bool UnregisterProduct(const std::wstring& Id) override;
    bool InstallMsi(const std::wstring& PackagePath, bool bQuietInstall, const std::wstring& Properties,
                    EInstallResult& Result) override;
    bool UninstallMsi(const std::wstring& ProductCode, bool bQuietInstall, const std::wstring& Properties,
                      EInstallResult& Result) override;
    bool IsInstallationBroken() override;
    bool RemoveInstalledProducts(EInstallResult& Result) override;
    bool RemoveOtherInstalledProducts(const std::wstring& RemovedProductCode, bool bQuietInstall,
                                      const std::wstring& Properties, EInstallResult& Result) override;
    std::wstring GetInstalledVersion() override;
    bool ForgetOrphanedProducts() override;
    bool ResumeAfterRelaunch(EInstallResult& Result) override;
    void RecordPlaceholderId(const std::wstring& PlaceholderId) override;

private:
    // The registry layer; its parts are released in the reverse order of
    // their making, and after everything declared below.
    FRegistryLayer Registry;

    // The Windows Installer engine.
    std::unique_ptr<IMsiApi> MsiApi;

    // What detection found (RelatedProducts, bInstallationBroken,
    // InstalledVersion), which only Detection writes.
    FDetection Detection;

    // The units made for one operation, over what this object holds.
    FProductRegistrations Registrations() const;
    FMsiOperations MsiOperations();
    const FDetectionFindings& DetectedNow();

    // What runs that died left, under the machine-wide lock: their run
    // directories, and their repairs' placeholder ids (all but the one this
    // run names as its own id).
    void RemoveWhatDeadRunsLeft(const std::optional<std::wstring>& OwnProductId);

    std::uint32_t LockWaitMilliseconds;
    FRunLock RunLock;

    // The Windows error of loading the engine the product made for itself; 0
    // when it loaded, or when a test handed in its own.
    unsigned long MsiLoadError = 0;
};
