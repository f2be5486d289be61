#include "app/FApplication.h"

#include "app/GuidText.h"
#include "app/Utf8Text.h"
#include "app/RelaunchArguments.h"
#include "log/LogLine.h"
#include "package/ProductNames.h"
#include "package/TextRules.h"

#include <algorithm>

EInstallResult FApplication::Run()
{
    if (bActionRequired && !bElevated)
    {
        // The elevated process does the whole work; this one passes its result on.
        LogLine(L"FApplication: Elevation required");
        ResultCode = RunElevated(SelfElevatedArguments(CommandLine).c_str());
        if (ResultCode == Success && ResumeAfterRelaunch(ResultCode))
        {
            CheckRelaunchedSuccess();
        }
    }
    else if (bActionRequired && bInstalledIsNewer && bBrokenInstallation && !bRepair)
    {
        RunOverNewerInstallation();
    }
    else if (bActionRequired)
    {
        const bool bRepairFirst = bBrokenInstallation && !bRepair;
        if (!bRepairFirst || RepairBrokenInstallation())
        {
            RunMode();
        }
    }
    LogLine(L"FApplication: Run completed with " + ResultToLongString(ResultCode));
    return ResultCode;
}

// The copy's exit code is all it hands back, and a copy ended from outside
// (TerminateProcess with 0, say) hands back 0 without having done its work.
// So its success is taken only when the machine shows what the request
// promised: the runtime installed after an install, upgrade or repair, and
// the caller registered after an install or upgrade; after an uninstall, the
// caller unregistered and no product of the family left unless another
// registered product keeps the runtime. Otherwise the run ends with the
// engine's code for a failed installation, which asks the caller to look at
// the logs and run again. A failure the copy reported is passed on as it is.
// Called once the machine answers for its state after the copy
// (ResumeAfterRelaunch returned true).
void FApplication::CheckRelaunchedSuccess()
{
    if (ResultCode != Success)
    {
        return;
    }
    std::wstring Code;
    const bool bRuntimeInstalled = GetInstalledProductCode(Code);
    bool bPromiseHolds = bRuntimeInstalled;
    if (bUninstall)
    {
        bPromiseHolds = IsUninstallDone(bRuntimeInstalled);
    }
    else if (!bRepair)
    {
        bPromiseHolds = bRuntimeInstalled && IsProductRegistered(ProductId);
    }
    if (!bPromiseHolds)
    {
        LogLine(L"FApplication: The elevated run reported success, but the machine does not show the request done");
        ResultCode = MsiErrorInstallFailure;
    }
}

// The caller's entry is gone in every form that counts as registered, in any
// letter case; and the runtime is gone too, unless another product is
// registered (or may be: a store that cannot be listed whole) and the caller
// named itself, since a /force removes the runtime from under every product.
bool FApplication::IsUninstallDone(bool bRuntimeInstalled)
{
    std::vector<std::wstring> Registered;
    const bool bEveryProductListed = GetRegisteredProducts(Registered);
    const auto IsCaller = [this](const std::wstring& Name) { return EqualsIgnoreAsciiCase(Name, ProductId); };
    const bool bCallerRegistered =
        IsProductRegistered(ProductId) || std::any_of(Registered.begin(), Registered.end(), IsCaller);
    const bool bOthersMayRemain = !bEveryProductListed || !std::all_of(Registered.begin(), Registered.end(), IsCaller);
    return !bCallerRegistered && (!bRuntimeInstalled || (!bManualProductId && bOthersMayRemain));
}

bool FApplication::RepairBrokenInstallation()
{
    // The repair's outcome stays in ResultCode for the mode's own steps.
    // Other runs may have acted while it ran, so those steps act on the state
    // found after it, or not at all when this run could not take the
    // machine-wide lock back.
    ResultCode = RunElevated(RepairArguments(bQuiet).c_str());
    if (!ResumeAfterRelaunch(ResultCode))
    {
        return false;
    }
    LogLine(L"FApplication: Evaluating the installed state again after the repair");
    QueryInstalledState();
    CompareVersions();
    // An uninstall goes on over a broken installation: removing it or leaving
    // it to other products is still what was asked. An install or upgrade
    // would only register the caller over a runtime that does not work, and
    // report success.
    // A repair that failed keeps its own code (1618 asks the caller to retry,
    // say); one that reported success, or was killed with 0, did not keep its
    // promise, and the caller learns that from InstallationStillBroken.
    if (bBrokenInstallation && !bUninstall)
    {
        LogLine(L"FApplication: The installation is still broken after the repair");
        if (ResultCode == Success)
        {
            ResultCode = InstallationStillBroken;
        }
        return false;
    }
    return true;
}

// Repairing means removing every product of the family and installing the
// carried one: over a newer runtime that would install an older version in its
// place. The repair this run would start on its own for a broken installation
// is therefore not started, and the runtime is left as it is; an uninstall,
// which may remove it anyway, goes on. A broken one stays broken, and the run
// says so. A /repair, healthy or broken the newer runtime, is the caller's own
// request to put the carried version in its place, and is carried out.
void FApplication::RunOverNewerInstallation()
{
    LogLine(L"FApplication: The installed runtime is newer than the carried version; it is not replaced");
    if (bUninstall)
    {
        RunUninstall();
    }
    else
    {
        ResultCode = InstallationStillBroken;
    }
}

void FApplication::RunMode()
{
    if (bUninstall)
    {
        RunUninstall();
    }
    else if (bRepair)
    {
        RunRepair();
    }
    else
    {
        RunInstallOrUpgrade();
    }
}

void FApplication::RunUninstall()
{
    LogLine(L"FApplication: Running uninstall");
    // The runtime itself goes only when no other registered product uses it,
    // or when the caller named no product; and only when it is installed: an
    // uninstall with the runtime already gone (before this run, or during its
    // repair relaunch) only unregisters the caller.
    if (bAlreadyInstalled && (bManualProductId || bNoProductsWillRemain))
    {
        LogLine(L"FApplication: MSI code will be executed");
        UninstallMsi(InstalledProductCode, bQuiet, MsiProperties, ResultCode);
        LogLine(L"FApplication: MSI completed with " + ResultToLongString(ResultCode));
        if (IsOrphanCode(ResultCode))
        {
            LogLine(L"FApplication: MSI uninstall failed with " + ResultToString(ResultCode) +
                    L"; attempting best-effort removal of orphaned registration");
            if (ForgetOrphanedProducts())
            {
                LogLine(L"FApplication: Orphaned product registration forgotten; treating uninstall as successful");
                ResultCode = Success;
            }
        }
        // The runtime is gone only when no product of its family is left: an
        // upgrade whose retry skipped the removal of the older product leaves
        // both installed, and the one not removed would stay with nobody
        // registered. Until every one is gone, the caller stays registered,
        // so that its uninstall, run again, removes the rest.
        if (ResultCode == Success && !RemoveOtherInstalledProducts(InstalledProductCode, bQuiet, MsiProperties,
                                                                   ResultCode))
        {
            LogLine(L"FApplication: Removing the other installed products of the runtime's family failed with " +
                    ResultToLongString(ResultCode) + L"; the caller is not unregistered");
        }
    }
    if (ResultCode == Success)
    {
        UnregisterProduct(ProductId);
        LogLine(L"FApplication: Unregistered " + ProductId);
    }
}

void FApplication::RunRepair()
{
    LogLine(L"FApplication: Running forceful reinstall to repair");
    if (!RemoveInstalledProducts(ResultCode))
    {
        LogLine(L"FApplication: Forceful removal failed with " + ResultToLongString(ResultCode) + L"; aborting repair");
        return;
    }
    // The reinstall registers a fresh id of its own, which is taken away again
    // whatever the reinstall returned and whether or not the lock came back:
    // deleting a value only this run knows by name needs no lock, and a
    // placeholder left registered would keep the runtime for good. The ids
    // registered before stay.
    std::wstring PlaceholderId;
    Utf8ToWide(GuidToString(PlatformServices->CreateGuid(), EGuidFormat::Digits), PlaceholderId);
    PlaceholderId = LowerAsciiCopy(PlaceholderId);
    RecordPlaceholderId(PlaceholderId);
    ResultCode = RunElevated(PlaceholderInstallArguments(PlaceholderId, bQuiet).c_str());
    const bool bLockRetaken = ResumeAfterRelaunch(ResultCode);
    UnregisterProduct(PlaceholderId);
    LogLine(L"FApplication: Unregistered placeholder productid " + PlaceholderId);
    if (!bLockRetaken)
    {
        return;
    }
    // A reinstall ended from outside with 0 may have left no runtime at all.
    if (ResultCode == Success)
    {
        CheckRelaunchedSuccess();
        return;
    }
    // A reinstall that failed (another installation kept the engine busy
    // past the wait, say) leaves the machine without the runtime this run
    // removed, which its code alone does not tell.
    std::wstring Code;
    if (bAlreadyInstalled && !GetInstalledProductCode(Code))
    {
        LogLine(L"FApplication: The repair removed the runtime and its reinstall ended with " +
                ResultToLongString(ResultCode) + L"; no runtime is installed until a run installs it again");
    }
}

void FApplication::RunInstallOrUpgrade()
{
    const bool bRegistrationOnly = bAlreadyInstalled && !bAlreadyRegistered && (bInstall || !bIsOutOfDate);
    const bool bFreshInstallation = !bAlreadyInstalled || (bUpgrade && bIsOutOfDate);
    if (bRegistrationOnly)
    {
        // ResultCode keeps Success or the outcome of the repair relaunch.
        RegisterProduct(ProductId);
        LogLine(L"FApplication: Registered " + ProductId);
    }
    else if (bFreshInstallation)
    {
        RunFreshInstallation();
    }
}

void FApplication::RunFreshInstallation()
{
    LogLine(L"FApplication: Running fresh installation using bundled MSI");
    if (!BuildMsi())
    {
        LogLine(L"FApplication: Failed to build MSI");
        ResultCode = FileSystemError;
        return;
    }
    InstallMsi(MsiPath, bQuiet, MsiProperties, ResultCode);
    LogLine(L"FApplication: MSI completed with " + ResultToLongString(ResultCode));
    // Over an installed product an orphan code usually means that removing the
    // old product failed; the package can install without that step, once.
    const bool bRetried = IsOrphanCode(ResultCode) && bAlreadyInstalled;
    if (bRetried)
    {
        LogLine(L"FApplication: Install failed with " + ResultToString(ResultCode) +
                L"; retrying once with RemoveExistingProducts skipped");
        InstallMsi(MsiPath, bQuiet, MsiProperties + L" " + SkipRemoveExistingProperty, ResultCode);
        LogLine(L"FApplication: MSI retry completed with " + ResultToLongString(ResultCode));
    }
    // The run's directory stays until the object is destroyed, which removes
    // it once and reports that after the closing line. A run killed before
    // then leaves it to the next elevated run's sweep.
    // Any other result, 3010 (restart pending) included, leaves the product
    // unregistered: callers see the code and run again.
    if (ResultCode != Success)
    {
        return;
    }
    RegisterProduct(ProductId);
    LogLine(L"FApplication: Registered " + ProductId);
    if (bRetried)
    {
        LogLine(L"FApplication: Best-effort cleanup of orphaned product registration completed: " +
                FlagText(ForgetOrphanedProducts()));
    }
}
