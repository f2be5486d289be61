#include "app/FApplication.h"

#include "app/ActionDecision.h"
#include "app/FVersion.h"
#include "app/InstalledState.h"
#include "app/ParseCommandLine.h"
#include "app/RequestChecks.h"
#include "app/RunDirectoryName.h"
#include "app/StateQueries.h"
#include "log/LogLine.h"
#include "package/ProductNames.h"
#include "package/TextRules.h"

namespace
{
EAction ActionOf(const FParsedCommandLine& Request)
{
    if (Request.bUninstall)
    {
        return EAction::Uninstall;
    }
    if (Request.bRepair)
    {
        return EAction::Repair;
    }
    return Request.bUpgrade ? EAction::Upgrade : EAction::Install;
}
} // namespace

FApplication::FApplication(std::wstring InCommandLine)
    : CommandLine(std::move(InCommandLine))
    , Request(ParseCommandLine(CommandLine))
    , LowerMsiProperties(LowerAsciiCopy(CommandLine))
    , MsiProperties(CommandLine)
{
    LogLine(L"FApplication: Version " + VersionText(CurrentVersion.Major, CurrentVersion.Minor, CurrentVersion.Patch) +
            L" ran with " + CommandLine);
}

FApplication::~FApplication()
{
    // The run's directory goes first; the platform services object, which the
    // run may still have needed, is released last with the other members.
    RemoveRunDirectory();
}

// Every member Run acts on is filled here, from the request as parsed, its
// checks, the run's directory and the state evaluation, in that order; a
// failed check ends it with ResultCode set and no action required.
void FApplication::Initialize()
{
    bSelfElevated = Request.bSelfElevated;
    bInstall = Request.bInstall;
    bUninstall = Request.bUninstall;
    bRepair = Request.bRepair;
    bUpgrade = Request.bUpgrade;
    bQuiet = Request.bQuiet;
    bForce = Request.bForce;
    LowerMsiProperties = Request.LowerMsiProperties;
    const FCheckedRequest Checked = CheckRequest(
        Request, [this](std::wstring& Id) { return ValidateProductId(Id); },
        [this] { return PlatformServices->IsElevated(); });
    ProductId = Checked.ProductId;
    bManualProductId = Checked.bManualProductId;
    bElevated = Checked.bElevated;
    MsiProperties = Checked.MsiProperties;
    ResultCode = Checked.Result;
    if (ResultCode != Success)
    {
        return;
    }

    const FUuidBytes Uuid = PlatformServices->CreateGuid();
    std::wstring DataDirectory;
    // A run that cannot say where its data directory is gets no package
    // directory; BuildMsi refuses it, and a run that must install ends with
    // FileSystemError.
    if (!MachineTree.DataDirectory(*PlatformServices, DataDirectory))
    {
        DataDirectory.clear();
    }
    const FRunDirectoryName RunDirectory = NameRunDirectory(DataDirectory, Uuid);
    TempDirectory = RunDirectory.TempDirectory;
    MsiPath = RunDirectory.MsiPath;

    FApplicationStateQueries Queries(*this);
    const FInstalledState State =
        EvaluateInstalledState(Queries, {ProductId, bUninstall, Request.MinVersion}, InstalledProductCode);
    bAlreadyInstalled = State.bAlreadyInstalled;
    bAlreadyRegistered = State.bAlreadyRegistered;
    bNoProductsWillRemain = State.bNoProductsWillRemain;
    bBrokenInstallation = State.bBrokenInstallation;
    bIsOutOfDate = State.bIsOutOfDate;
    bInstalledIsNewer = State.bInstalledIsNewer;
    InstalledProductCode = State.InstalledProductCode;

    bActionRequired = IsActionRequired(ActionOf(Request), bManualProductId, State);
    LogLine(bActionRequired ? L"FApplication: An action is required" : L"FApplication: No action is required");
    MsiProperties += L" " + std::wstring(SuppressRebootProperty);
    LowerMsiProperties += L" " + LowerAsciiCopy(SuppressRebootProperty);
}

FRunRequest FApplication::RunRequest() const
{
    FRunRequest Run;
    Run.Action = ActionOf(Request);
    Run.bQuiet = bQuiet;
    Run.bManualProductId = bManualProductId;
    Run.bElevated = bElevated;
    Run.bActionRequired = bActionRequired;
    Run.CommandLine = CommandLine;
    Run.ProductId = ProductId;
    Run.MsiProperties = MsiProperties;
    Run.MsiPath = MsiPath;
    Run.Question = {ProductId, bUninstall, Request.MinVersion};
    Run.State.bAlreadyInstalled = bAlreadyInstalled;
    Run.State.bAlreadyRegistered = bAlreadyRegistered;
    Run.State.bNoProductsWillRemain = bNoProductsWillRemain;
    Run.State.bBrokenInstallation = bBrokenInstallation;
    Run.State.bIsOutOfDate = bIsOutOfDate;
    Run.State.bInstalledIsNewer = bInstalledIsNewer;
    Run.State.InstalledProductCode = InstalledProductCode;
    return Run;
}

EInstallResult FApplication::Run()
{
    ResultCode = FRunSequence(*this, *PlatformServices, RunRequest()).Run(ResultCode);
    return ResultCode;
}
