#pragma once

#include "app/ActionDecision.h"
#include "app/EInstallResult.h"
#include "app/InstalledState.h"

#include <string>

class FApplication;
class FPlatformServices;

// What Initialize decided, as Run acts on it.
struct FRunRequest
{
    EAction Action = EAction::Install;
    bool bQuiet = false;
    bool bManualProductId = false;
    bool bElevated = false;
    bool bActionRequired = false;
    // The command line as received, which the elevated relaunch passes on.
    std::wstring CommandLine;
    std::wstring ProductId;
    // The property text handed to the engine, and the package's path.
    std::wstring MsiProperties;
    std::wstring MsiPath;
    // What the state evaluation asked and found; asked again after a repair
    // relaunch.
    FStateQuestion Question;
    FInstalledState State;
};

// Run's steps: what the request and the state found call for, carried out
// through the application's operations (the relaunches, the engine, the
// registration store, the package), in a fixed order per action. It handles
// the recoveries: a broken installation is repaired first by a relaunch, an
// uninstall that fails because the engine's record of the product is
// orphaned is completed by forgetting it, an install over an installed
// product that fails so is retried once without removing the existing one,
// and a relaunched copy's success stands only when the machine shows it.
class FRunSequence
{
public:
    FRunSequence(FApplication& InOperations, FPlatformServices& InPlatform, FRunRequest InRequest);

    // Carries the request out and logs the closing line. Initial is the code
    // Initialize ended with; a request with no action required ends with it.
    EInstallResult Run(EInstallResult Initial);

private:
    void CheckRelaunchedSuccess();
    bool IsUninstallDone(bool bRuntimeInstalled);
    bool RepairBrokenInstallation();
    void RunOverNewerInstallation();
    void RunAction();
    void RunUninstall();
    void RunRepair();
    void RunInstallOrUpgrade();
    void RunFreshInstallation();

    bool IsUninstall() const { return Request.Action == EAction::Uninstall; }
    bool IsRepair() const { return Request.Action == EAction::Repair; }

    FApplication& Operations;
    FPlatformServices& Platform;
    FRunRequest Request;
    EInstallResult ResultCode = Success;
};
