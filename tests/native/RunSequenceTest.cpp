// Run as a sequence of calls to the machine, with the lines it writes and the
// result it returns, for each mode and the outcomes the Windows side reports.
#include "tests/native/AppTestSupport.h"

#include "app/RunSequence.h"

#include <algorithm>
#include <functional>

namespace
{
const std::wstring PackagePath =
    TestDataDirectory + L"\\QPLInstaller\\00000000000000000000000000000000\\QuorvelPlatform.msi";
const std::wstring InstalledCode = L"{11111111-2222-3333-4444-555555555555}";
const std::wstring InstallProperties = L" QPLPRODUCTID=" + TestId + L" REBOOT=ReallySuppress";
const std::wstring UninstallProperties = L"REMOVE=ALL QPLPRODUCTID=" + TestId + L" REBOOT=ReallySuppress";
const FUuidBytes PlaceholderUuid{0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89,
                                 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89};
const std::wstring Placeholder = L"abcdef0123456789abcdef0123456789";

std::wstring Line(const std::wstring& Message)
{
    return L"FApplication: " + Message;
}

std::wstring InstallCall(const std::wstring& Properties, bool bQuiet = false)
{
    return L"InstallMsi(" + PackagePath + L"; " + (bQuiet ? L"1" : L"0") + L"; " + Properties + L")";
}

std::wstring UninstallCall(const std::wstring& Properties, bool bQuiet = false)
{
    return L"UninstallMsi(" + InstalledCode + L"; " + (bQuiet ? L"1" : L"0") + L"; " + Properties + L")";
}

// The removal of the family's other installed products that follows an
// uninstall's own.
std::wstring OthersCall(const std::wstring& Properties, bool bQuiet = false)
{
    return L"RemoveOtherInstalledProducts(" + InstalledCode + L"; " + (bQuiet ? L"1" : L"0") + L"; " + Properties +
           L")";
}

// What the state evaluation asks again after a repair relaunch, in order.
FCallLog Requeried(const std::wstring& Id, bool bUninstall)
{
    FCallLog Calls{L"ResumeAfterRelaunch()", L"GetInstalledProductCode()", L"IsProductRegistered(" + Id + L")"};
    if (bUninstall)
    {
        Calls.push_back(L"GetRegisteredProducts()");
    }
    Calls.push_back(L"IsInstallationBroken()");
    Calls.push_back(L"GetInstalledVersion()");
    return Calls;
}

// The lines of that evaluation, for flags given as digits in the order they
// are logged: installed, registered, (no products will remain,) broken, out of date.
std::vector<std::wstring> RequeriedLines(const std::wstring& Flags, const std::wstring& Installed)
{
    std::vector<std::wstring> Lines{Line(L"Evaluating the installed state again after the repair"),
                                    Line(L"AlreadyInstalled: " + Flags.substr(0, 1)),
                                    Line(L"AlreadyRegistered: " + Flags.substr(1, 1))};
    std::size_t Next = 2;
    if (Flags.size() == 5)
    {
        Lines.push_back(Line(L"NoProductsWillRemain: " + Flags.substr(Next++, 1)));
    }
    Lines.push_back(Line(L"BrokenInstallation: " + Flags.substr(Next++, 1)));
    Lines.push_back(Line(L"Installed QPLH version: " + Installed));
    Lines.push_back(Line(L"Min QPLH version: -1.-1.-1"));
    Lines.push_back(Line(L"Current QPLH version: " + std::wstring(CarriedVersionText)));
    Lines.push_back(Line(L"IsOutOfDate: " + Flags.substr(Next, 1)));
    return Lines;
}

template <typename T> std::vector<T> Joined(std::vector<T> First, const std::vector<T>& Second)
{
    First.insert(First.end(), Second.begin(), Second.end());
    return First;
}

// A repair relaunch that made the installation healthy.
void Healed(FFakeScript& Now)
{
    Now.bBroken = false;
}

void InstalledAndRegistered(FFakeScript& S)
{
    S.bInstalled = true;
    S.InstalledVersion = CarriedVersionText;
    S.Registered = {TestId};
}

class RunSequenceTest : public FApplicationTest
{
protected:
    struct FOutcome
    {
        FCallLog Calls;
        std::vector<std::wstring> Lines;
        EInstallResult Result;
    };

    // Initialize, then Run; only what Run did is returned.
    FOutcome InitializeAndRun(const std::wstring& CommandLine, const std::function<void(FFakeScript&)>& Setup)
    {
        FFakeApplication App(CommandLine);
        Setup(App.Script);
        App.Initialize();
        EXPECT_EQ(App.ResultCode, Success);
        const std::size_t Before = Log.Messages().size();
        App.Calls.clear();
        const EInstallResult Result = App.Run();
        EXPECT_EQ(Result, App.ResultCode);
        return FOutcome{App.Calls, LinesFrom(Before), Result};
    }
};

// A runtime newer than the carried one, registered for the test's product,
// that an explicit /repair replaces with the carried one.
void NewerRuntimeToRepair(FFakeScript& S, bool bBroken)
{
    InstalledAndRegistered(S);
    S.InstalledVersion = L"10.0.0";
    S.bBroken = bBroken;
    S.Guids = {FUuidBytes{}, PlaceholderUuid};
}

TEST_F(RunSequenceTest, Scenarios)
{
    struct Case
    {
        const char* Name;
        std::wstring CommandLine;
        std::function<void(FFakeScript&)> Setup;
        FCallLog Calls;
        std::vector<std::wstring> Lines;
        EInstallResult Result;
    };
    const FCallLog RepairReinstallCalls = {L"RemoveInstalledProducts()", L"CreateGuid()",
                                           L"RecordPlaceholderId(" + Placeholder + L")",
                                           L"RunElevated(/install productid=" + Placeholder + L")",
                                           L"ResumeAfterRelaunch()", L"UnregisterProduct(" + Placeholder + L")",
                                           L"GetInstalledProductCode()"};
    // What a standard user's uninstall asks the machine after its copy reported success.
    const FCallLog UninstallCopyChecked = {L"RunElevated(/uninstall productid=" + TestId + L" /selfelevated)",
                                           L"ResumeAfterRelaunch()", L"GetInstalledProductCode()",
                                           L"GetRegisteredProducts()", L"IsProductRegistered(" + TestId + L")"};
    const std::vector<std::wstring> CopySuccessNotShown = {
        Line(L"Elevation required"),
        Line(L"The elevated run reported success, but the machine does not show the request done"),
        Line(L"Run completed with MsiErrorInstallFailure (1603)")};
    const std::vector<std::wstring> RepairReinstallLines = {
        Line(L"Running forceful reinstall to repair"), Line(L"Unregistered placeholder productid " + Placeholder),
        Line(L"Run completed with Success (0)")};
    const Case Cases[] = {
        {"no action, not elevated: no relaunch, only the closing line",
         L"/install productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.bElevated = false;
         },
         {},
         {Line(L"Run completed with Success (0)")},
         Success},
        {"not elevated: the whole request relaunched, the child's result passed on",
         L"/install productid=" + TestIdUpper + L"  ",
         [](FFakeScript& S) {
             S.bElevated = false;
             S.RelaunchResults = {MsiErrorInstallFailure};
         },
         {L"RunElevated(/install productid=" + TestIdUpper + L"   /selfelevated)"},
         {Line(L"Elevation required"), Line(L"Run completed with MsiErrorInstallFailure (1603)")},
         MsiErrorInstallFailure},
        {"not elevated, empty command line: the marker alone; the copy's success is what the machine shows",
         L"",
         [](FFakeScript& S) {
             S.bElevated = false;
             S.DuringRelaunch = [](FFakeScript& Now) {
                 Now.bInstalled = true;
                 Now.Registered = {L"Manual"};
             };
         },
         {L"RunElevated(/selfelevated)", L"ResumeAfterRelaunch()", L"GetInstalledProductCode()",
          L"IsProductRegistered(Manual)"},
         {Line(L"Elevation required"), Line(L"Run completed with Success (0)")},
         Success},
        // A copy ended from outside with 0 did not keep the promise its code makes.
        {"not elevated, install: the copy reported success, no runtime",
         L"/install productid=" + TestId,
         [](FFakeScript& S) { S.bElevated = false; },
         {L"RunElevated(/install productid=" + TestId + L" /selfelevated)", L"ResumeAfterRelaunch()",
          L"GetInstalledProductCode()"},
         CopySuccessNotShown,
         MsiErrorInstallFailure},
        {"not elevated, upgrade: the copy reported success, runtime but the caller not registered",
         L"/upgrade productid=" + TestId,
         [](FFakeScript& S) {
             S.bElevated = false;
             S.DuringRelaunch = [](FFakeScript& Now) { Now.bInstalled = true; };
         },
         {L"RunElevated(/upgrade productid=" + TestId + L" /selfelevated)", L"ResumeAfterRelaunch()",
          L"GetInstalledProductCode()", L"IsProductRegistered(" + TestId + L")"},
         CopySuccessNotShown,
         MsiErrorInstallFailure},
        {"not elevated, uninstall: the copy reported success, the caller still registered",
         L"/uninstall productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.bElevated = false;
         },
         UninstallCopyChecked,
         CopySuccessNotShown,
         MsiErrorInstallFailure},
        {"not elevated, uninstall: the copy reported success, the caller and the runtime are gone",
         L"/uninstall productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.bElevated = false;
             S.DuringRelaunch = [](FFakeScript& Now) {
                 Now.Registered.clear();
                 Now.bInstalled = false;
             };
         },
         UninstallCopyChecked,
         {Line(L"Elevation required"), Line(L"Run completed with Success (0)")},
         Success},
        {"not elevated, uninstall: the copy reported success, the caller gone, the runtime kept for another product",
         L"/uninstall productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.Registered = {TestId, OtherId};
             S.bElevated = false;
             S.DuringRelaunch = [](FFakeScript& Now) { Now.Registered = {OtherId}; };
         },
         UninstallCopyChecked,
         {Line(L"Elevation required"), Line(L"Run completed with Success (0)")},
         Success},
        // An uninstall of the last product that left a product of the family
        // installed left it to nobody.
        {"not elevated, uninstall: the copy reported success, the caller gone, the runtime left for nobody",
         L"/uninstall productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.bElevated = false;
             S.DuringRelaunch = [](FFakeScript& Now) { Now.Registered.clear(); };
         },
         UninstallCopyChecked,
         CopySuccessNotShown,
         MsiErrorInstallFailure},
        {"not elevated, uninstall with force: the copy reported success, the runtime kept for the others",
         L"/uninstall /force",
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.Registered = {OtherId};
             S.bElevated = false;
         },
         {L"RunElevated(/uninstall /force /selfelevated)", L"ResumeAfterRelaunch()", L"GetInstalledProductCode()",
          L"GetRegisteredProducts()", L"IsProductRegistered(Manual)"},
         CopySuccessNotShown,
         MsiErrorInstallFailure},
        {"not elevated, elevation declined",
         L"/upgrade productid=" + TestId,
         [](FFakeScript& S) {
             S.bElevated = false;
             S.RelaunchResults = {CancelledByUser};
         },
         {L"RunElevated(/upgrade productid=" + TestId + L" /selfelevated)"},
         {Line(L"Elevation required"), Line(L"Run completed with CancelledByUser (5)")},
         CancelledByUser},
        {"broken, install, registered: the quiet repair relaunch and nothing else",
         L"/install productid=" + TestId + L" /quiet",
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.bBroken = true;
             S.RelaunchResults = {MsiErrorInstallFailure};
         },
         Joined({L"RunElevated(/repair /quiet)"}, Requeried(TestId, false)),
         Joined(RequeriedLines(L"1110", CarriedVersionText),
                {Line(L"The installation is still broken after the repair"),
                 Line(L"Run completed with MsiErrorInstallFailure (1603)")}),
         MsiErrorInstallFailure},
        {"broken, install: the repair reports success but leaves it broken: not registered, still broken",
         L"/install productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.Registered = {};
             S.bBroken = true;
         },
         Joined({L"RunElevated(/repair)"}, Requeried(TestId, false)),
         Joined(RequeriedLines(L"1010", CarriedVersionText),
                {Line(L"The installation is still broken after the repair"),
                 Line(L"Run completed with InstallationStillBroken (6)")}),
         InstallationStillBroken},
        {"broken, newer than the carried version: no repair, not registered, still broken",
         L"/upgrade productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.InstalledVersion = L"5.9.0";
             S.Registered = {};
             S.bBroken = true;
         },
         {},
         {Line(L"The installed runtime is newer than the carried version; it is not replaced"),
          Line(L"Run completed with InstallationStillBroken (6)")},
         InstallationStillBroken},
        {"repair asked for over a healthy runtime newer than the carried version: the carried one reinstalled",
         L"/repair",
         [](FFakeScript& S) { NewerRuntimeToRepair(S, /*bBroken*/ false); },
         RepairReinstallCalls,
         RepairReinstallLines,
         Success},
        {"repair asked for over a broken runtime newer than the carried version: the carried one reinstalled",
         L"/repair",
         [](FFakeScript& S) { NewerRuntimeToRepair(S, /*bBroken*/ true); },
         RepairReinstallCalls,
         RepairReinstallLines,
         Success},
        {"broken, newer, uninstall of the last product: no repair, the runtime removed",
         L"/uninstall productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.InstalledVersion = L"5.9.0";
             S.bBroken = true;
         },
         {UninstallCall(UninstallProperties), OthersCall(UninstallProperties), L"UnregisterProduct(" + TestId + L")"},
         {Line(L"The installed runtime is newer than the carried version; it is not replaced"),
          Line(L"Running uninstall"), Line(L"MSI code will be executed"), Line(L"MSI completed with Success (0)"),
          Line(L"Unregistered " + TestId), Line(L"Run completed with Success (0)")},
         Success},
        {"broken, install, registered, out of date: the repair relaunch and nothing else; install mode never "
         "reinstalls an older runtime",
         L"/install productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.InstalledVersion = L"5.7.9";
             S.bBroken = true;
             S.DuringRelaunch = Healed;
         },
         Joined({L"RunElevated(/repair)"}, Requeried(TestId, false)),
         Joined(RequeriedLines(L"1101", L"5.7.9"), {Line(L"Run completed with Success (0)")}),
         Success},
        {"broken, upgrade, out of date: repair, then a fresh installation whose result replaces the repair's",
         L"/upgrade productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.InstalledVersion = L"5.7.9";
             S.bBroken = true;
             S.RelaunchResults = {MsiErrorInstallFailure};
             S.DuringRelaunch = Healed;
         },
         Joined(Joined({L"RunElevated(/repair)"}, Requeried(TestId, false)),
                {L"BuildMsi()", InstallCall(InstallProperties), L"RegisterProduct(" + TestId + L")"}),
         Joined(RequeriedLines(L"1101", L"5.7.9"),
                {Line(L"Running fresh installation using bundled MSI"), Line(L"MSI completed with Success (0)"),
                 Line(L"Registered " + TestId), Line(L"Run completed with Success (0)")}),
         Success},
        {"broken, install, not registered, healthy after the repair: registered whatever the repair returned",
         L"/install productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.Registered = {};
             S.bBroken = true;
             S.RelaunchResults = {static_cast<EInstallResult>(1618)};
             S.DuringRelaunch = Healed;
         },
         Joined(Joined({L"RunElevated(/repair)"}, Requeried(TestId, false)), {L"RegisterProduct(" + TestId + L")"}),
         Joined(RequeriedLines(L"1000", CarriedVersionText),
                {Line(L"Registered " + TestId), Line(L"Run completed with MSIError1618 (1618)")}),
         static_cast<EInstallResult>(1618)},
        {"broken, uninstall, others remain, repair failed: the product stays registered",
         L"/uninstall productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.Registered = {TestId, OtherId};
             S.bBroken = true;
             S.RelaunchResults = {MsiErrorInstallFailure};
         },
         Joined({L"RunElevated(/repair)"}, Requeried(TestId, true)),
         Joined(RequeriedLines(L"11010", CarriedVersionText),
                {Line(L"Running uninstall"), Line(L"Run completed with MsiErrorInstallFailure (1603)")}),
         MsiErrorInstallFailure},
        {"broken, uninstall, others remain, repair succeeded: unregistered",
         L"/uninstall productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.Registered = {TestId, OtherId};
             S.bBroken = true;
         },
         Joined(Joined({L"RunElevated(/repair)"}, Requeried(TestId, true)), {L"UnregisterProduct(" + TestId + L")"}),
         Joined(RequeriedLines(L"11010", CarriedVersionText),
                {Line(L"Running uninstall"), Line(L"Unregistered " + TestId), Line(L"Run completed with Success (0)")}),
         Success},
        {"broken, uninstall of the last product, another product registered during the repair: the runtime stays",
         L"/uninstall productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.bBroken = true;
             S.DuringRelaunch = [](FFakeScript& Now) {
                 Now.bBroken = false;
                 Now.Registered = {TestId, OtherId};
             };
         },
         Joined(Joined({L"RunElevated(/repair)"}, Requeried(TestId, true)), {L"UnregisterProduct(" + TestId + L")"}),
         Joined(RequeriedLines(L"11000", CarriedVersionText),
                {Line(L"Running uninstall"), Line(L"Unregistered " + TestId), Line(L"Run completed with Success (0)")}),
         Success},
        {"broken, uninstall of the last product, the runtime removed during the repair: no Windows Installer call",
         L"/uninstall productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.bBroken = true;
             S.DuringRelaunch = [](FFakeScript& Now) {
                 Now.bBroken = false;
                 Now.bInstalled = false;
                 Now.InstalledVersion = L"";
             };
         },
         Joined(Joined({L"RunElevated(/repair)"}, Requeried(TestId, true)), {L"UnregisterProduct(" + TestId + L")"}),
         Joined(RequeriedLines(L"01101", L"-1.-1.-1"),
                {Line(L"Running uninstall"), Line(L"Unregistered " + TestId), Line(L"Run completed with Success (0)")}),
         Success},
        {"broken, install: the lock not taken back after the repair: nothing more, the lock's code",
         L"/install productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.Registered = {};
             S.bBroken = true;
             S.LockRetaken = {false};
         },
         {L"RunElevated(/repair)", L"ResumeAfterRelaunch()"},
         {Line(L"Run completed with MSIError1618 (1618)")},
         static_cast<EInstallResult>(1618)},
        {"repair: the lock not taken back after the reinstall: the placeholder still goes, the lock's code",
         L"/repair",
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.Guids = {FUuidBytes{}, PlaceholderUuid};
             S.LockRetaken = {false};
             S.LockFailure = InstallerInitFailed;
         },
         {L"RemoveInstalledProducts()", L"CreateGuid()", L"RecordPlaceholderId(" + Placeholder + L")",
          L"RunElevated(/install productid=" + Placeholder + L")", L"ResumeAfterRelaunch()",
          L"UnregisterProduct(" + Placeholder + L")"},
         {Line(L"Running forceful reinstall to repair"), Line(L"Unregistered placeholder productid " + Placeholder),
          Line(L"Run completed with InstallerInitFailed (1)")},
         InstallerInitFailed},
        {"uninstall, other products registered: no Windows Installer call",
         L"/uninstall productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.Registered = {OtherId, TestId};
         },
         {L"UnregisterProduct(" + TestId + L")"},
         {Line(L"Running uninstall"), Line(L"Unregistered " + TestId), Line(L"Run completed with Success (0)")},
         Success},
        {"uninstall with force and no id: removed although others are registered",
         L"/uninstall /force",
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.Registered = {TestId, OtherId};
         },
         {UninstallCall(L"REMOVE=ALL  REBOOT=ReallySuppress"), OthersCall(L"REMOVE=ALL  REBOOT=ReallySuppress"),
          L"UnregisterProduct(Manual)"},
         {Line(L"Running uninstall"), Line(L"MSI code will be executed"), Line(L"MSI completed with Success (0)"),
          Line(L"Unregistered Manual"), Line(L"Run completed with Success (0)")},
         Success},
        {"uninstall of the last product, quiet",
         L"/uninstall productid=" + TestId + L" /quiet",
         InstalledAndRegistered,
         {UninstallCall(L"REMOVE=ALL QPLPRODUCTID=" + TestId + L"  REBOOT=ReallySuppress", true),
          OthersCall(L"REMOVE=ALL QPLPRODUCTID=" + TestId + L"  REBOOT=ReallySuppress", true),
          L"UnregisterProduct(" + TestId + L")"},
         {Line(L"Running uninstall"), Line(L"MSI code will be executed"), Line(L"MSI completed with Success (0)"),
          Line(L"Unregistered " + TestId), Line(L"Run completed with Success (0)")},
         Success},
        {"uninstall of the last product, another product of the family not removed: the caller stays registered",
         L"/uninstall productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.bOthersRemoved = false;
             S.OthersFailure = static_cast<EInstallResult>(1618);
         },
         {UninstallCall(UninstallProperties), OthersCall(UninstallProperties)},
         {Line(L"Running uninstall"), Line(L"MSI code will be executed"), Line(L"MSI completed with Success (0)"),
          Line(L"Removing the other installed products of the runtime's family failed with MSIError1618 (1618); "
               L"the caller is not unregistered"),
          Line(L"Run completed with MSIError1618 (1618)")},
         static_cast<EInstallResult>(1618)},
        {"uninstall 1603, the orphan forgotten: unregistered, success",
         L"/uninstall productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.UninstallResult = MsiErrorInstallFailure;
             S.bForgetsOrphans = true;
         },
         {UninstallCall(UninstallProperties), L"ForgetOrphanedProducts()", OthersCall(UninstallProperties),
          L"UnregisterProduct(" + TestId + L")"},
         {Line(L"Running uninstall"), Line(L"MSI code will be executed"),
          Line(L"MSI completed with MsiErrorInstallFailure (1603)"),
          Line(L"MSI uninstall failed with MsiErrorInstallFailure; attempting best-effort removal of orphaned "
               L"registration"),
          Line(L"Orphaned product registration forgotten; treating uninstall as successful"),
          Line(L"Unregistered " + TestId), Line(L"Run completed with Success (0)")},
         Success},
        {"uninstall 1603, nothing forgotten: the failure stands",
         L"/uninstall productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.UninstallResult = MsiErrorInstallFailure;
         },
         {UninstallCall(UninstallProperties), L"ForgetOrphanedProducts()"},
         {Line(L"Running uninstall"), Line(L"MSI code will be executed"),
          Line(L"MSI completed with MsiErrorInstallFailure (1603)"),
          Line(L"MSI uninstall failed with MsiErrorInstallFailure; attempting best-effort removal of orphaned "
               L"registration"),
          Line(L"Run completed with MsiErrorInstallFailure (1603)")},
         MsiErrorInstallFailure},
        {"repair, quiet: removal, reinstall under a placeholder, placeholder unregistered",
         L"/repair /quiet",
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.Guids = {FUuidBytes{}, PlaceholderUuid};
         },
         {L"RemoveInstalledProducts()", L"CreateGuid()", L"RecordPlaceholderId(" + Placeholder + L")",
          L"RunElevated(/install productid=" + Placeholder + L" /quiet)", L"ResumeAfterRelaunch()",
          L"UnregisterProduct(" + Placeholder + L")", L"GetInstalledProductCode()"},
         {Line(L"Running forceful reinstall to repair"), Line(L"Unregistered placeholder productid " + Placeholder),
          Line(L"Run completed with Success (0)")},
         Success},
        {"repair whose reinstall reported success and left no runtime",
         L"/repair /quiet",
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.Guids = {FUuidBytes{}, PlaceholderUuid};
             S.DuringRelaunch = [](FFakeScript& Now) { Now.bInstalled = false; };
         },
         {L"RemoveInstalledProducts()", L"CreateGuid()", L"RecordPlaceholderId(" + Placeholder + L")",
          L"RunElevated(/install productid=" + Placeholder + L" /quiet)", L"ResumeAfterRelaunch()",
          L"UnregisterProduct(" + Placeholder + L")", L"GetInstalledProductCode()"},
         {Line(L"Running forceful reinstall to repair"), Line(L"Unregistered placeholder productid " + Placeholder),
          Line(L"The elevated run reported success, but the machine does not show the request done"),
          Line(L"Run completed with MsiErrorInstallFailure (1603)")},
         MsiErrorInstallFailure},
        {"repair of a broken installation: no second repair relaunch; the placeholder goes although the "
         "reinstall failed",
         L"/repair productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.bBroken = true;
             S.Guids = {FUuidBytes{}, PlaceholderUuid};
             S.RelaunchResults = {MsiErrorInstallFailure};
         },
         {L"RemoveInstalledProducts()", L"CreateGuid()", L"RecordPlaceholderId(" + Placeholder + L")",
          L"RunElevated(/install productid=" + Placeholder + L")", L"ResumeAfterRelaunch()",
          L"UnregisterProduct(" + Placeholder + L")", L"GetInstalledProductCode()"},
         {Line(L"Running forceful reinstall to repair"), Line(L"Unregistered placeholder productid " + Placeholder),
          Line(L"Run completed with MsiErrorInstallFailure (1603)")},
         MsiErrorInstallFailure},
        // The code alone would not tell that the runtime is gone.
        {"repair whose reinstall ended with 1618 after the removal: one line says the runtime is gone",
         L"/repair /quiet",
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.Guids = {FUuidBytes{}, PlaceholderUuid};
             S.RelaunchResults = {static_cast<EInstallResult>(1618)};
             S.DuringRelaunch = [](FFakeScript& Now) { Now.bInstalled = false; };
         },
         {L"RemoveInstalledProducts()", L"CreateGuid()", L"RecordPlaceholderId(" + Placeholder + L")",
          L"RunElevated(/install productid=" + Placeholder + L" /quiet)", L"ResumeAfterRelaunch()",
          L"UnregisterProduct(" + Placeholder + L")", L"GetInstalledProductCode()"},
         {Line(L"Running forceful reinstall to repair"), Line(L"Unregistered placeholder productid " + Placeholder),
          Line(L"The repair removed the runtime and its reinstall ended with MSIError1618 (1618); no runtime is "
               L"installed until a run installs it again"),
          Line(L"Run completed with MSIError1618 (1618)")},
         static_cast<EInstallResult>(1618)},
        {"repair without a UUID: the placeholder is 32 zeros",
         L"/repair",
         [](FFakeScript& S) { S.DuringRelaunch = [](FFakeScript& Now) { Now.bInstalled = true; }; },
         {L"RemoveInstalledProducts()", L"CreateGuid()",
          L"RecordPlaceholderId(00000000000000000000000000000000)",
          L"RunElevated(/install productid=00000000000000000000000000000000)", L"ResumeAfterRelaunch()",
          L"UnregisterProduct(00000000000000000000000000000000)", L"GetInstalledProductCode()"},
         {Line(L"Running forceful reinstall to repair"),
          Line(L"Unregistered placeholder productid 00000000000000000000000000000000"),
          Line(L"Run completed with Success (0)")},
         Success},
        {"repair whose removal failed: aborted, no relaunch, no id change",
         L"/repair",
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.bRemoveSucceeds = false;
             S.RemoveFailure = static_cast<EInstallResult>(1618);
         },
         {L"RemoveInstalledProducts()"},
         {Line(L"Running forceful reinstall to repair"),
          Line(L"Forceful removal failed with MSIError1618 (1618); aborting repair"),
          Line(L"Run completed with MSIError1618 (1618)")},
         static_cast<EInstallResult>(1618)},
        {"fresh installation, quiet",
         L"/install productid=" + TestId + L" /quiet",
         [](FFakeScript&) {},
         {L"BuildMsi()", InstallCall(L" QPLPRODUCTID=" + TestId + L"  REBOOT=ReallySuppress", true),
          L"RegisterProduct(" + TestId + L")"},
         {Line(L"Running fresh installation using bundled MSI"), Line(L"MSI completed with Success (0)"),
          Line(L"Registered " + TestId), Line(L"Run completed with Success (0)")},
         Success},
        {"install, installed but not registered: registration only",
         L"/install productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.InstalledVersion = L"5.7.9";
             S.Registered = {OtherId};
         },
         {L"RegisterProduct(" + TestId + L")"},
         {Line(L"Registered " + TestId), Line(L"Run completed with Success (0)")},
         Success},
        {"upgrade, up to date but not registered: registration only",
         L"/upgrade productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.Registered = {};
         },
         {L"RegisterProduct(" + TestId + L")"},
         {Line(L"Registered " + TestId), Line(L"Run completed with Success (0)")},
         Success},
        {"upgrade, out of date and not registered: fresh installation",
         L"/upgrade productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.InstalledVersion = L"5.7.9";
             S.Registered = {};
         },
         {L"BuildMsi()", InstallCall(InstallProperties), L"RegisterProduct(" + TestId + L")"},
         {Line(L"Running fresh installation using bundled MSI"), Line(L"MSI completed with Success (0)"),
          Line(L"Registered " + TestId), Line(L"Run completed with Success (0)")},
         Success},
        {"the package cannot be written: no Windows Installer call",
         L"/install productid=" + TestId,
         [](FFakeScript& S) { S.BuildMsi = [](const FApplication&) { return false; }; },
         {L"BuildMsi()"},
         {Line(L"Running fresh installation using bundled MSI"), Line(L"Failed to build MSI"),
          Line(L"Run completed with FileSystemError (3)")},
         FileSystemError},
        {"upgrade over an installed product: 1603, one retry without removing the old product",
         L"/upgrade productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.InstalledVersion = L"5.7.9";
             S.InstallResults = {MsiErrorInstallFailure, Success};
         },
         {L"BuildMsi()", InstallCall(InstallProperties), InstallCall(InstallProperties + L" SKIPREMOVEEXISTING=1"),
          L"RegisterProduct(" + TestId + L")", L"ForgetOrphanedProducts()"},
         {Line(L"Running fresh installation using bundled MSI"),
          Line(L"MSI completed with MsiErrorInstallFailure (1603)"),
          Line(L"Install failed with MsiErrorInstallFailure; retrying once with RemoveExistingProducts skipped"),
          Line(L"MSI retry completed with Success (0)"), Line(L"Registered " + TestId),
          Line(L"Best-effort cleanup of orphaned product registration completed: 0"),
          Line(L"Run completed with Success (0)")},
         Success},
        {"retry after 1620 that forgets an orphan: the cleanup line shows 1",
         L"/upgrade productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.InstalledVersion = L"5.7.9";
             S.InstallResults = {MsiErrorInstallPackageInvalid, Success};
             S.bForgetsOrphans = true;
         },
         {L"BuildMsi()", InstallCall(InstallProperties), InstallCall(InstallProperties + L" SKIPREMOVEEXISTING=1"),
          L"RegisterProduct(" + TestId + L")", L"ForgetOrphanedProducts()"},
         {Line(L"Running fresh installation using bundled MSI"),
          Line(L"MSI completed with MsiErrorInstallPackageInvalid (1620)"),
          Line(L"Install failed with MsiErrorInstallPackageInvalid; retrying once with RemoveExistingProducts "
               L"skipped"),
          Line(L"MSI retry completed with Success (0)"), Line(L"Registered " + TestId),
          Line(L"Best-effort cleanup of orphaned product registration completed: 1"),
          Line(L"Run completed with Success (0)")},
         Success},
        {"the retry fails as well: at most one retry, not registered",
         L"/upgrade productid=" + TestId,
         [](FFakeScript& S) {
             InstalledAndRegistered(S);
             S.InstalledVersion = L"5.7.9";
             S.InstallResults = {MsiErrorInstallFailure, MsiErrorInstallFailure, Success};
         },
         {L"BuildMsi()", InstallCall(InstallProperties), InstallCall(InstallProperties + L" SKIPREMOVEEXISTING=1")},
         {Line(L"Running fresh installation using bundled MSI"),
          Line(L"MSI completed with MsiErrorInstallFailure (1603)"),
          Line(L"Install failed with MsiErrorInstallFailure; retrying once with RemoveExistingProducts skipped"),
          Line(L"MSI retry completed with MsiErrorInstallFailure (1603)"),
          Line(L"Run completed with MsiErrorInstallFailure (1603)")},
         MsiErrorInstallFailure},
    };
    for (const Case& C : Cases)
    {
        const FOutcome Outcome = InitializeAndRun(C.CommandLine, C.Setup);
        EXPECT_EQ(Outcome.Calls, C.Calls) << C.Name;
        EXPECT_EQ(Outcome.Lines, C.Lines) << C.Name;
        EXPECT_EQ(Outcome.Result, C.Result) << C.Name;
    }
}

int CountCalls(const FCallLog& Calls, const std::wstring& Prefix)
{
    return static_cast<int>(std::count_if(Calls.begin(), Calls.end(), [&](const std::wstring& Call) {
        return Call.rfind(Prefix, 0) == 0;
    }));
}

// The single retry happens for the four orphan codes over an installed
// product, never after a fresh installation on a clean machine. 1602 reaches
// Run as CancelledByUser; 3010 (restart pending) is not success.
TEST_F(RunSequenceTest, InstallOutcomesRetryAndRegistration)
{
    struct Case
    {
        const wchar_t* CommandLine;
        bool bInstalled;
        std::int32_t FirstResult;
        bool bRetried;
        bool bRegistered;
        std::int32_t Final;
    };
    const Case Cases[] = {
        {L"/upgrade", true, 1603, true, true, 0},
        {L"/upgrade", true, 1612, true, true, 0},
        {L"/upgrade", true, 1619, true, true, 0},
        {L"/upgrade", true, 1620, true, true, 0},
        {L"/upgrade", true, 1618, false, false, 1618},
        {L"/upgrade", true, 5, false, false, 5},
        {L"/upgrade", true, 1, false, false, 1},
        {L"/upgrade", true, 3010, false, false, 3010},
        {L"/upgrade", true, 0, false, true, 0},
        {L"/upgrade", false, 1603, false, false, 1603},
        {L"/upgrade", false, 1620, false, false, 1620},
        {L"/install", false, 0, false, true, 0},
        {L"/install", false, 1603, false, false, 1603},
        {L"/install", false, 1612, false, false, 1612},
        {L"/install", false, 1619, false, false, 1619},
        {L"/install", false, 1620, false, false, 1620},
        {L"/install", false, 1618, false, false, 1618},
        {L"/install", false, 5, false, false, 5},
        {L"/install", false, -1, false, false, -1},
        {L"/install", false, 3010, false, false, 3010},
    };
    for (const Case& C : Cases)
    {
        const FOutcome Outcome =
            InitializeAndRun(std::wstring(C.CommandLine) + L" productid=" + TestId, [&](FFakeScript& S) {
                S.bInstalled = C.bInstalled;
                S.InstalledVersion = C.bInstalled ? L"5.7.9" : L"";
                S.InstallResults = {static_cast<EInstallResult>(C.FirstResult), Success};
            });
        const std::string Label = std::string(C.CommandLine, C.CommandLine + 8) + " installed=" +
                                  std::to_string(C.bInstalled) + " first=" + std::to_string(C.FirstResult);
        EXPECT_EQ(CountCalls(Outcome.Calls, L"InstallMsi("), C.bRetried ? 2 : 1) << Label;
        EXPECT_EQ(CountCalls(Outcome.Calls, L"RegisterProduct(" + TestId + L")"), C.bRegistered ? 1 : 0) << Label;
        EXPECT_EQ(CountCalls(Outcome.Calls, L"ForgetOrphanedProducts("), C.bRetried ? 1 : 0) << Label;
        EXPECT_EQ(Outcome.Result, C.Final) << Label;
    }
}

// Only the four orphan codes lead to the forgetting; only a forgotten
// registration turns the failure into success. 3010 is not success: the
// product stays registered.
TEST_F(RunSequenceTest, UninstallOutcomesAndForgetting)
{
    struct Case
    {
        std::int32_t UninstallResult;
        bool bForgets;
        bool bForgetAttempted;
        bool bUnregistered;
        std::int32_t Final;
    };
    const Case Cases[] = {
        {0, true, false, true, 0},          {1603, true, true, true, 0},     {1603, false, true, false, 1603},
        {1612, true, true, true, 0},        {1612, false, true, false, 1612}, {1619, true, true, true, 0},
        {1619, false, true, false, 1619},   {1620, true, true, true, 0},     {1620, false, true, false, 1620},
        {1618, true, false, false, 1618},   {5, true, false, false, 5},      {1605, true, false, false, 1605},
        {3010, true, false, false, 3010},
    };
    for (const Case& C : Cases)
    {
        const FOutcome Outcome = InitializeAndRun(L"/uninstall productid=" + TestId, [&](FFakeScript& S) {
            InstalledAndRegistered(S);
            S.UninstallResult = static_cast<EInstallResult>(C.UninstallResult);
            S.bForgetsOrphans = C.bForgets;
        });
        const std::string Label = std::to_string(C.UninstallResult) + " forgets=" + std::to_string(C.bForgets);
        EXPECT_EQ(CountCalls(Outcome.Calls, L"UninstallMsi("), 1) << Label;
        EXPECT_EQ(CountCalls(Outcome.Calls, L"ForgetOrphanedProducts("), C.bForgetAttempted ? 1 : 0) << Label;
        EXPECT_EQ(CountCalls(Outcome.Calls, L"UnregisterProduct(" + TestId + L")"), C.bUnregistered ? 1 : 0)
            << Label;
        EXPECT_EQ(Outcome.Result, C.Final) << Label;
    }
}
// The steps over a request and a state made here, not by Initialize: the
// application is only the operations the steps call. A request that requires
// nothing ends with the code it was given and calls nothing.
TEST_F(RunSequenceTest, NothingRequiredEndsWithTheCodeGiven)
{
    FFakeApplication Operations(L"");
    FRunRequest Request;
    Request.bElevated = true;
    const std::size_t Before = Log.Messages().size();
    EXPECT_EQ(FRunSequence(Operations, *Operations.PlatformServices, Request).Run(InvalidParameters),
              InvalidParameters);
    EXPECT_EQ(Operations.Calls, FCallLog{});
    EXPECT_EQ(LinesFrom(Before), std::vector<std::wstring>{Line(L"Run completed with InvalidParameters (2)")});
}

// A broken installation is repaired first; what the steps do then rests on
// the state asked again after the repair, not on the one they were given: a
// runtime the repair left healthy and the caller not registered any more is
// only registered.
TEST_F(RunSequenceTest, TheStateAskedAfterTheRepairDecides)
{
    FFakeApplication Operations(L"");
    InstalledAndRegistered(Operations.Script);
    Operations.Script.bBroken = true;
    Operations.Script.DuringRelaunch = [](FFakeScript& Now) {
        Now.bBroken = false;
        Now.Registered.clear();
    };
    FRunRequest Request;
    Request.Action = EAction::Install;
    Request.bElevated = true;
    Request.bActionRequired = true;
    Request.ProductId = TestId;
    Request.Question = {TestId, false, L""};
    Request.State.bAlreadyInstalled = true;
    Request.State.bAlreadyRegistered = true;
    Request.State.bBrokenInstallation = true;
    Request.State.InstalledProductCode = InstalledCode;
    EXPECT_EQ(FRunSequence(Operations, *Operations.PlatformServices, Request).Run(Success), Success);
    EXPECT_EQ(Operations.Calls, Joined(FCallLog{L"RunElevated(/repair)"},
                                       Joined(Requeried(TestId, false), {L"RegisterProduct(" + TestId + L")"})));
}
} // namespace

