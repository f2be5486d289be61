#include "win/FWinApplication.h"

#include "log/ProductDataDirectory.h"
#include "package/PathJoin.h"
#include "win/DeadRunDirectories.h"

bool FWinApplication::TakeMachineLock()
{
    auto Lock = std::make_unique<FMachineLock>(LockWaitMilliseconds);
    MachineLock = Lock.get();
    PlatformServices->HeldUntilEnd = std::move(Lock);
    return MachineLock->Acquire(ResultCode);
}

void FWinApplication::RemoveWhatDeadRunsLeft()
{
    RemoveDeadRunDirectoriesOfFamily();
    RemovePlaceholdersOfDeadRuns();
}

void FWinApplication::RemoveDeadRunDirectoriesOfFamily()
{
    std::wstring DataDirectory;
    if (!GetProductDataDirectory(DataDirectory, true) || DataDirectory.empty())
    {
        return;
    }
    RemoveDeadRunDirectories(MachineTree, JoinPath(DataDirectory, L"QPLInstaller"));
}

bool FWinApplication::ResumeAfterRelaunch(EInstallResult& Result)
{
    // A run that holds no lock only asks again what the machine holds now.
    if (MachineLock == nullptr)
    {
        bDetectAgain = true;
        return true;
    }
    if (!MachineLock->IsHeld())
    {
        Result = LockFailure;
        return false;
    }
    // The relaunched copy may have been killed, leaving its run directory, a
    // placeholder or a "Manual" registration: they go now, as at the start of
    // an elevated run, rather than waiting for a next run that may find
    // nothing to do and, started by a standard user, could not remove them.
    RemoveWhatDeadRunsLeft();
    // Other runs may have installed, removed or registered while the lock was
    // given up: detection starts again from nothing, at the first query that
    // needs it, so that its lines follow the line that introduces them and a
    // run that asks nothing more (a repair after its reinstall) detects nothing.
    bDetectAgain = true;
    return true;
}

void FWinApplication::DetectAgainIfAsked()
{
    if (!bDetectAgain)
    {
        return;
    }
    bDetectAgain = false;
    RelatedProducts.clear();
    bInstallationBroken = false;
    InstalledVersion.clear();
    DetectInstalledProducts();
}
