#include "app/RunSequence.h"

#include "app/FApplication.h"
#include "app/GuidText.h"
#include "app/RelaunchArguments.h"
#include "app/StateQueries.h"
#include "app/Utf8Text.h"
#include "log/LogLine.h"
#include "package/ProductNames.h"
#include "package/TextRules.h"

#include <algorithm>
#include <utility>

FRunSequence::FRunSequence(FApplication& InOperations, FPlatformServices& InPlatform, FRunRequest InRequest)
    : Operations(InOperations)
    , Platform(InPlatform)
    , Request(std::move(InRequest))
{
}

EInstallResult FRunSequence::Run(EInstallResult Initial)
{
    ResultCode = Initial;
    const FInstalledState& State = Request.State;
    if (Request.bActionRequired && !Request.bElevated)
    {
        // The elevated process does the whole work; this one passes its result on.
        LogLine(L"FApplication: Elevation required");
        ResultCode = Operations.RunElevated(SelfElevatedArguments(Request.CommandLine).c_str());
        if (ResultCode == Success && Operations.ResumeAfterRelaunch(ResultCode))
        {
            CheckRelaunchedSuccess();
        }
    }
    else if (Request.bActionRequired && State.bInstalledIsNewer && State.bBrokenInstallation && !IsRepair())
    {
        RunOverNewerInstallation();
    }
    else if (Request.bActionRequired)
    {
        const bool bRepairFirst = State.bBrokenInstallation && !IsRepair();
        if (!bRepairFirst || RepairBrokenInstallation())
        {
            RunAction();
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
void FRunSequence::CheckRelaunchedSuccess()
{
    if (ResultCode != Success)
    {
        return;
    }
    std::wstring Code;
    const bool bRuntimeInstalled = Operations.GetInstalledProductCode(Code);
    bool bPromiseHolds = bRuntimeInstalled;
    if (IsUninstall())
    {
        bPromiseHolds = IsUninstallDone(bRuntimeInstalled);
    }
    else if (!IsRepair())
    {
        bPromiseHolds = bRuntimeInstalled && Operations.IsProductRegistered(Request.ProductId);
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
bool FRunSequence::IsUninstallDone(bool bRuntimeInstalled)
{
    std::vector<std::wstring> Registered;
    const bool bEveryProductListed = Operations.GetRegisteredProducts(Registered);
    const auto IsCaller = [this](const std::wstring& Name) { return EqualsIgnoreAsciiCase(Name, Request.ProductId); };
    const bool bCallerRegistered = Operations.IsProductRegistered(Request.ProductId) ||
                                   std::any_of(Registered.begin(), Registered.end(), IsCaller);
    const bool bOthersMayRemain = !bEveryProductListed || !std::all_of(Registered.begin(), Registered.end(), IsCaller);
    return !bCallerRegistered && (!bRuntimeInstalled || (!Request.bManualProductId && bOthersMayRemain));
}

bool FRunSequence::RepairBrokenInstallation()
{
    // The repair's outcome stays in ResultCode for the mode's own steps.
    // Other runs may have acted while it ran, so those steps act on the state
    // found after it, or not at all when this run could not take the
    // machine-wide lock back.
    ResultCode = Operations.RunElevated(RepairArguments(Request.bQuiet).c_str());
    if (!Operations.ResumeAfterRelaunch(ResultCode))
    {
        return false;
    }
    LogLine(L"FApplication: Evaluating the installed state again after the repair");
    FApplicationStateQueries Queries(Operations);
    Request.State = EvaluateInstalledState(Queries, Request.Question, Request.State.InstalledProductCode);
    // An uninstall goes on over a broken installation: removing it or leaving
    // it to other products is still what was asked. An install or upgrade
    // would only register the caller over a runtime that does not work, and
    // report success.
    // A repair that failed keeps its own code (1618 asks the caller to retry,
    // say); one that reported success, or was killed with 0, did not keep its
    // promise, and the caller learns that from InstallationStillBroken.
    if (Request.State.bBrokenInstallation && !IsUninstall())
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
void FRunSequence::RunOverNewerInstallation()
{
    LogLine(L"FApplication: The installed runtime is newer than the carried version; it is not replaced");
    if (IsUninstall())
    {
        RunUninstall();
    }
    else
    {
        ResultCode = InstallationStillBroken;
    }
}

void FRunSequence::RunAction()
{
    if (IsUninstall())
    {
        RunUninstall();
    }
    else if (IsRepair())
    {
        RunRepair();
    }
    else
    {
        RunInstallOrUpgrade();
    }
}

void FRunSequence::RunUninstall()
{
    LogLine(L"FApplication: Running uninstall");
    // The runtime itself goes only when no other registered product uses it,
    // or when the caller named no product; and only when it is installed: an
    // uninstall with the runtime already gone (before this run, or during its
    // repair relaunch) only unregisters the caller.
    if (Request.State.bAlreadyInstalled && (Request.bManualProductId || Request.State.bNoProductsWillRemain))
    {
        LogLine(L"FApplication: MSI code will be executed");
        Operations.UninstallMsi(Request.State.InstalledProductCode, Request.bQuiet, Request.MsiProperties, ResultCode);
        LogLine(L"FApplication: MSI completed with " + ResultToLongString(ResultCode));
        if (IsOrphanCode(ResultCode))
        {
            LogLine(L"FApplication: MSI uninstall failed with " + ResultToString(ResultCode) +
                    L"; attempting best-effort removal of orphaned registration");
            if (Operations.ForgetOrphanedProducts())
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
        if (ResultCode == Success &&
            !Operations.RemoveOtherInstalledProducts(Request.State.InstalledProductCode, Request.bQuiet,
                                                     Request.MsiProperties, ResultCode))
        {
            LogLine(L"FApplication: Removing the other installed products of the runtime's family failed with " +
                    ResultToLongString(ResultCode) + L"; the caller is not unregistered");
        }
    }
    if (ResultCode == Success)
    {
        Operations.UnregisterProduct(Request.ProductId);
        LogLine(L"FApplication: Unregistered " + Request.ProductId);
    }
}

void FRunSequence::RunRepair()
{
    LogLine(L"FApplication: Running forceful reinstall to repair");
    if (!Operations.RemoveInstalledProducts(ResultCode))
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
    Utf8ToWide(GuidToString(Platform.CreateGuid(), EGuidFormat::Digits), PlaceholderId);
    PlaceholderId = LowerAsciiCopy(PlaceholderId);
    Operations.RecordPlaceholderId(PlaceholderId);
    ResultCode = Operations.RunElevated(PlaceholderInstallArguments(PlaceholderId, Request.bQuiet).c_str());
    const bool bLockRetaken = Operations.ResumeAfterRelaunch(ResultCode);
    Operations.UnregisterProduct(PlaceholderId);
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
    if (Request.State.bAlreadyInstalled && !Operations.GetInstalledProductCode(Code))
    {
        LogLine(L"FApplication: The repair removed the runtime and its reinstall ended with " +
                ResultToLongString(ResultCode) + L"; no runtime is installed until a run installs it again");
    }
}

void FRunSequence::RunInstallOrUpgrade()
{
    const FInstalledState& State = Request.State;
    const bool bInstall = Request.Action == EAction::Install;
    const bool bRegistrationOnly =
        State.bAlreadyInstalled && !State.bAlreadyRegistered && (bInstall || !State.bIsOutOfDate);
    const bool bFreshInstallation = !State.bAlreadyInstalled || (!bInstall && State.bIsOutOfDate);
    if (bRegistrationOnly)
    {
        // ResultCode keeps Success or the outcome of the repair relaunch.
        Operations.RegisterProduct(Request.ProductId);
        LogLine(L"FApplication: Registered " + Request.ProductId);
    }
    else if (bFreshInstallation)
    {
        RunFreshInstallation();
    }
}

void FRunSequence::RunFreshInstallation()
{
    LogLine(L"FApplication: Running fresh installation using bundled MSI");
    if (!Operations.BuildMsi())
    {
        LogLine(L"FApplication: Failed to build MSI");
        ResultCode = FileSystemError;
        return;
    }
    Operations.InstallMsi(Request.MsiPath, Request.bQuiet, Request.MsiProperties, ResultCode);
    LogLine(L"FApplication: MSI completed with " + ResultToLongString(ResultCode));
    // Over an installed product an orphan code usually means that removing the
    // old product failed; the package can install without that step, once.
    const bool bRetried = IsOrphanCode(ResultCode) && Request.State.bAlreadyInstalled;
    if (bRetried)
    {
        LogLine(L"FApplication: Install failed with " + ResultToString(ResultCode) +
                L"; retrying once with RemoveExistingProducts skipped");
        Operations.InstallMsi(Request.MsiPath, Request.bQuiet,
                              Request.MsiProperties + L" " + SkipRemoveExistingProperty, ResultCode);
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
    Operations.RegisterProduct(Request.ProductId);
    LogLine(L"FApplication: Registered " + Request.ProductId);
    if (bRetried)
    {
        LogLine(L"FApplication: Best-effort cleanup of orphaned product registration completed: " +
                FlagText(Operations.ForgetOrphanedProducts()));
    }
}
