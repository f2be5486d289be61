#pragma once

#include "app/EInstallResult.h"
#include "app/FParsedCommandLine.h"
#include "app/RunSequence.h"
#include "package/FPlatformServices.h"
#include "package/HeldFileWrite.h"
#include "package/MachineTree.h"
#include "package/RuntimeIdentity.h"

#include <memory>
#include <string>
#include <vector>

// Abstract root: the destructor, Run and RunElevated.
class IApplication
{
public:
    virtual ~IApplication() = default;
    virtual EInstallResult Run() = 0;
    // Starts this executable again with administrator rights and exactly this
    // argument text, waits for it and returns its mapped exit code.
    virtual EInstallResult RunElevated(const wchar_t* Arguments) = 0;
};

// The platform-independent application: it decides what is to be done and in
// which order, and reaches the machine only through its platform services
// object and its virtual operations other than Run and Initialize: RunElevated,
// BuildMsi, each operation from HasInstalledProducts to RecordPlaceholderId,
// and the destructor, which removes the run's directory. Initialize is called
// once by the factory, Run once by the entry point; every member Run acts on
// is set in Initialize.
class FApplication : public IApplication
{
public:
    explicit FApplication(std::wstring InCommandLine);
    ~FApplication() override;
    FApplication(const FApplication&) = delete;
    FApplication& operator=(const FApplication&) = delete;

    EInstallResult Run() override;
    virtual void Initialize();
    virtual bool BuildMsi();
    virtual bool HasInstalledProducts() = 0;
    // True when a product of the runtime's family is installed; then the out
    // string holds its product code. When false the out string is unchanged.
    virtual bool GetInstalledProductCode(std::wstring& ProductCode) = 0;
    // May rewrite the id into its canonical form, never changing its length.
    virtual bool ValidateProductId(std::wstring& InOutProductId) = 0;
    // Appends the registered ids; the caller passes an empty list. True when the
    // list is complete; false when a registered product may be missing from it.
    virtual bool GetRegisteredProducts(std::vector<std::wstring>& Products) = 0;
    virtual bool IsProductRegistered(const std::wstring& ProductId) = 0;
    virtual bool RegisterProduct(const std::wstring& ProductId) = 0;
    virtual bool UnregisterProduct(const std::wstring& ProductId) = 0;
    virtual bool InstallMsi(const std::wstring& PackagePath, bool bQuietInstall, const std::wstring& Properties,
                            EInstallResult& Result) = 0;
    virtual bool UninstallMsi(const std::wstring& ProductCode, bool bQuietInstall, const std::wstring& Properties,
                              EInstallResult& Result) = 0;
    virtual bool IsInstallationBroken() = 0;
    // True when each related product was removed or forgotten; otherwise the
    // result holds the failure code.
    virtual bool RemoveInstalledProducts(EInstallResult& Result) = 0;
    // Removes, as UninstallMsi does, each installed product of the family
    // other than RemovedProductCode (which UninstallMsi removed), forgetting
    // one whose removal fails when it is orphaned. True when each was removed
    // or forgotten, or there was none; otherwise the result holds the failure
    // code.
    virtual bool RemoveOtherInstalledProducts(const std::wstring& RemovedProductCode, bool bQuietInstall,
                                              const std::wstring& Properties, EInstallResult& Result) = 0;
    virtual std::wstring GetInstalledVersion() = 0;
    // True when the registration of at least one related product was forgotten.
    virtual bool ForgetOrphanedProducts() = 0;
    // Called after each relaunch a run waits for in Run. The child
    // needs the machine-wide lock that this run holds, so the lock is given
    // up while the child runs and taken back after it. True when it was taken
    // back: GetInstalledProductCode, IsProductRegistered, GetRegisteredProducts,
    // IsInstallationBroken and GetInstalledVersion then answer for the machine
    // as it is now. False when it was not: Result holds the code the run ends
    // with, and nothing more may be done. A run that holds no lock (one
    // without administrator rights) gets true, and its queries too answer for
    // the machine as it is now. A platform without such a lock keeps this
    // default.
    virtual bool ResumeAfterRelaunch(EInstallResult& Result) { return true; }
    // Called before the relaunch that registers a repair's placeholder id. The
    // id is unregistered again by this run; should the process die before it
    // can, the record lets a later run find the id and unregister it. A
    // platform that keeps no such record keeps this default.
    virtual void RecordPlaceholderId(const std::wstring& PlaceholderId) {}

    // The state of one run, set once by Initialize and read by Run. The
    // platform services are declared first, so they are destroyed last, after
    // every member that may still use them.
    std::unique_ptr<FPlatformServices> PlatformServices;
    EInstallResult ResultCode = Success;
    // The command line exactly as received; relaunches pass it on.
    std::wstring CommandLine;
    // What the command line asks for, parsed once at construction. The mode
    // flags, ProductId and the two property texts below are taken from it by
    // Initialize; until then the texts hold the command line as received and
    // its lower-case twin. Request.GivenProductId is the id the caller named,
    // in lower case, for code that must know the run's own id without
    // reading the text again.
    const FParsedCommandLine Request;
    bool bQuiet = false;
    bool bForce = false;
    bool bInstall = false;
    bool bUninstall = false;
    bool bRepair = false;
    bool bUpgrade = false;
    bool bManualProductId = false;
    bool bAlreadyInstalled = false;
    bool bAlreadyRegistered = false;
    bool bNoProductsWillRemain = false;
    bool bBrokenInstallation = false;
    bool bIsOutOfDate = false;
    // The installed version is above the carried one: this run never replaces
    // that runtime, not even to repair it.
    bool bInstalledIsNewer = false;
    bool bSelfElevated = false;
    bool bElevated = false;
    bool bActionRequired = false;
    std::wstring InstalledProductCode;
    std::wstring ProductId;
    std::wstring LowerMsiProperties;
    std::wstring MsiProperties;
    std::wstring TempDirectory;
    std::wstring MsiPath;
    // The package file written by BuildMsi, held until the destructor so that
    // nobody can change it while the Windows Installer uses it.
    FHeldFile PackageFile;
    // The gate of every write and removal in the product data tree, handed
    // over by the factory from the program log's opening sequence. As made
    // here it refuses everything: an application that was given no tree
    // writes nothing there.
    FMachineTree MachineTree;

private:
    // The run's steps over what Initialize found (app/RunSequence.h).
    FRunRequest RunRequest() const;
    // Closes the held package and removes the run's directory, logging the
    // outcome when there was one to remove.
    void RemoveRunDirectory();
};

// Makes the one application object of the process, gives it the product data
// tree that the program log prepared, and runs Initialize on it. Implemented
// by the platform.
std::unique_ptr<FApplication> CreateApplication(std::wstring CommandLine, const FMachineTree& Tree);
