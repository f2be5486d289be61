#pragma once

#include "app/FApplication.h"
#include "win/IMsiApi.h"
#include "win/MachineLock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IRegistryApi;
class IRegistryValueFactory;
class IRegistryNodeFactory;
class IRegistryKeyFactory;

// The Windows application: carries out, through the Windows Installer, the
// registry and the shell, what FApplication decides. The only class that is
// ever instantiated.
class FWinApplication : public FApplication
{
public:
    // The product passes the command line alone and gets the real Windows
    // Installer and platform services and the product's bound on the wait for
    // the machine-wide lock. Tests may hand in their own implementations of
    // those two interfaces, for what a real engine or token will not produce
    // on demand, and a shorter bound.
    explicit FWinApplication(std::wstring InCommandLine, std::unique_ptr<IMsiApi> InMsiApi = nullptr,
                             std::unique_ptr<FPlatformServices> InPlatformServices = nullptr,
                             std::uint32_t InLockWaitMilliseconds = DefaultMachineLockWaitMilliseconds);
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
    std::wstring GetInstalledVersion() override;
    bool ForgetOrphanedProducts() override;
    bool ResumeAfterRelaunch(EInstallResult& Result) override;
    void RecordPlaceholderId(const std::wstring& PlaceholderId) override;

    // Forgets one product's Windows Installer registration when its cached
    // package is missing or fails verification; true when the engine no longer
    // knows the product afterwards.
    bool ForgetOrphanedProduct(const std::wstring& ProductCode);

    // The registry layer, made in this order and destroyed in the reverse order.
    std::unique_ptr<IRegistryApi> RegistryApi;
    std::unique_ptr<IRegistryValueFactory> RegistryValueFactory;
    std::unique_ptr<IRegistryNodeFactory> RegistryNodeFactory;
    std::unique_ptr<IRegistryKeyFactory> RegistryKeyFactory;

    // The Windows Installer engine.
    std::unique_ptr<IMsiApi> MsiApi;

    // What detection found; set once by Initialize.
    std::vector<std::wstring> RelatedProducts;
    bool bInstallationBroken = false;
    std::wstring InstalledVersion;

private:
    void DetectInstalledProducts();
    // Takes the machine-wide lock for the rest of the process; false, with
    // ResultCode set, when it could not be had.
    bool TakeMachineLock();
    // What runs that died left, under the machine-wide lock: their run
    // directories, and their repairs' placeholder ids.
    void RemoveWhatDeadRunsLeft();
    void RemoveDeadRunDirectoriesOfFamily();
    // Unregisters the placeholder id of every repair whose process died
    // before it could; called under the machine-wide lock.
    void RemovePlaceholdersOfDeadRuns();
    // Whether a repair's placeholder record in the form this program writes
    // names this id, whether its owner lives or not.
    bool HasPlaceholderRecord(const std::wstring& Name) const;
    // Takes out of Names, from First on, every id that has a placeholder record.
    void DropPlaceholderIds(std::vector<std::wstring>& Names, std::size_t First) const;
    // Whether this run was started with that placeholder id as its product id.
    bool IsOwnPlaceholder(const std::wstring& Name) const;

    std::uint32_t LockWaitMilliseconds;
    // Owned by the platform services object, so that it is released after
    // the run's directory is removed; null in a run that takes no lock.
    FMachineLock* MachineLock = nullptr;
    // What taking the lock back after a relaunch failed with.
    EInstallResult LockFailure = Success;
    // Set when the lock was taken back after a relaunch: what detection found
    // before may no longer hold, and the next query detects again.
    bool bDetectAgain = false;
    void DetectAgainIfAsked();

    // The Windows error of loading the engine the product made for itself; 0
    // when it loaded, or when a test handed in its own.
    unsigned long MsiLoadError = 0;
};
