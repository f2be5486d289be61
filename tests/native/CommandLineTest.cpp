// Initialize's reading of the command line: the modes, the product id, the
// property text handed to the Windows Installer, and the rejections.
#include "tests/native/AppTestSupport.h"

#include "tests/support/TestText.h"

#include <algorithm>

namespace
{
// Adds no members: it gives these tests a suite name of their own, while the log capture comes
// from the base and so exists before a test body builds its first application.
class CommandLineTest : public FApplicationTest
{
};

// Local to this file through the unnamed namespace, so its order may differ from the enum of the
// same name in ActionDecisionTest.cpp.
enum EMode
{
    Install,
    Uninstall,
    Repair,
    Upgrade
};

EMode ModeOf(const FApplication& App)
{
    // Install is what remains when none of the other three flags is set, so this result does not
    // prove bInstall; EmptyCommandLineInstallsForManual checks that flag directly. With several
    // flags set, the first one tested here wins.
    return App.bUninstall ? Uninstall : App.bRepair ? Repair : App.bUpgrade ? Upgrade : Install;
}

TEST_F(CommandLineTest, AcceptedCommandLinesAndTheirPropertyText)
{
    struct Case
    {
        std::wstring CommandLine;
        EMode Mode;
        bool bQuiet;
        std::wstring ProductId;
        bool bManual;
        std::wstring Properties;
        std::wstring LowerProperties;
    };
    const std::wstring Reboot = L" REBOOT=ReallySuppress";
    const std::wstring LowerReboot = L" reboot=reallysuppress";
    const Case Cases[] = {
        {L"", Install, false, L"Manual", true, Reboot, LowerReboot},
        {L"/selfelevated", Install, false, L"Manual", true, Reboot, LowerReboot},
        {L"/install productid=" + TestIdUpper + L" /quiet", Install, true, TestId, false,
         L" QPLPRODUCTID=" + TestId + L" " + Reboot, L" qplproductid=" + TestId + L" " + LowerReboot},
        {L"/INSTALL ProductId=" + TestIdUpper, Install, false, TestId, false, L" QPLPRODUCTID=" + TestId + Reboot,
         L" qplproductid=" + TestId + LowerReboot},
        {L"/Upgrade productid=" + TestId + L" minversion=5.7.0 EXTRA=Value /Quiet", Upgrade, true, TestId, false,
         L" QPLPRODUCTID=" + TestId + L" minversion=5.7.0 EXTRA=Value " + Reboot,
         L" qplproductid=" + TestId + L" minversion=5.7.0 extra=value " + LowerReboot},
        {L"/install productid=" + TestId + L" MinVersion=1.2.3", Install, false, TestId, false,
         L" QPLPRODUCTID=" + TestId + L" minversion=1.2.3" + Reboot,
         L" qplproductid=" + TestId + L" minversion=1.2.3" + LowerReboot},
        {L"/uninstall productid=" + TestId, Uninstall, false, TestId, false,
         L"REMOVE=ALL QPLPRODUCTID=" + TestId + Reboot, L"remove=all qplproductid=" + TestId + LowerReboot},
        {L"/uninstall /force", Uninstall, false, L"Manual", true, L"REMOVE=ALL " + Reboot,
         L"remove=all " + LowerReboot},
        {L"/force /quiet /uninstall", Uninstall, true, L"Manual", true, L"  REMOVE=ALL" + Reboot,
         L"  remove=all" + LowerReboot},
        {L"/uninstall /force productid=" + TestId, Uninstall, false, TestId, false,
         L"REMOVE=ALL  QPLPRODUCTID=" + TestId + Reboot, L"remove=all  qplproductid=" + TestId + LowerReboot},
        {L"/uninstall productid=manual", Uninstall, false, L"Manual", false, L"REMOVE=ALL QPLPRODUCTID=Manual" + Reboot,
         L"remove=all qplproductid=manual" + LowerReboot},
        {L"/repair", Repair, false, L"", false, Reboot, LowerReboot},
        {L"/repair /quiet", Repair, true, L"", false, L" " + Reboot, L" " + LowerReboot},
        // A repair takes an id that does not validate as it is.
        {L"/repair productid=XYZ", Repair, false, L"xyz", false, L" QPLPRODUCTID=xyz" + Reboot,
         L" qplproductid=xyz" + LowerReboot},
        // A repeated switch stays in the text from its second occurrence on.
        {L"/install productid=" + TestId + L" /install", Install, false, TestId, false,
         L" QPLPRODUCTID=" + TestId + L" /install" + Reboot, L" qplproductid=" + TestId + L" /install" + LowerReboot},
        // Switch text inside a quoted value is the value's; the switch outside it counts.
        {L"/uninstall NOTE=\"run /force\" productid=" + TestId, Uninstall, false, TestId, false,
         L"REMOVE=ALL NOTE=\"run /force\" QPLPRODUCTID=" + TestId + Reboot,
         L"remove=all note=\"run /force\" qplproductid=" + TestId + LowerReboot},
        {L"/install NOTE=\"a /quiet \"\"productid=x\"\"\" /quiet productid=" + TestId, Install, true, TestId, false,
         L" NOTE=\"a /quiet \"\"productid=x\"\"\"  QPLPRODUCTID=" + TestId + Reboot,
         L" note=\"a /quiet \"\"productid=x\"\"\"  qplproductid=" + TestId + LowerReboot},
        {L"/selfelevated /install productid=" + TestId, Install, false, TestId, false,
         L"  QPLPRODUCTID=" + TestId + Reboot, L"  qplproductid=" + TestId + LowerReboot},
        {L"\t/install\tproductid=" + TestId, Install, false, TestId, false, L"\t\tQPLPRODUCTID=" + TestId + Reboot,
         L"\t\tqplproductid=" + TestId + LowerReboot},
        // What follows a switch is not looked at: "/installer" is "/install" and
        // leaves "er" in the text that reaches the Windows Installer.
        {L"/installer productid=" + TestId, Install, false, TestId, false, L"er QPLPRODUCTID=" + TestId + Reboot,
         L"er qplproductid=" + TestId + LowerReboot},
        {L"/install /quietly productid=" + TestId, Install, true, TestId, false,
         L" ly QPLPRODUCTID=" + TestId + Reboot, L" ly qplproductid=" + TestId + LowerReboot},
        // Switch text inside a quoted value stays the caller's text, also in a path.
        {L"/install INSTALLDIR=\"C:\\a /quiet b\" productid=" + TestId, Install, false, TestId, false,
         L" INSTALLDIR=\"C:\\a /quiet b\" QPLPRODUCTID=" + TestId + Reboot,
         L" installdir=\"c:\\a /quiet b\" qplproductid=" + TestId + LowerReboot},
    };
    for (const Case& C : Cases)
    {
        FFakeApplication App(C.CommandLine);
        App.Initialize();
        const std::string Input = Narrow(C.CommandLine);
        ASSERT_EQ(App.ResultCode, Success) << Input;
        EXPECT_EQ(ModeOf(App), C.Mode) << Input;
        EXPECT_EQ(App.bQuiet, C.bQuiet) << Input;
        EXPECT_EQ(App.ProductId, C.ProductId) << Input;
        EXPECT_EQ(App.bManualProductId, C.bManual) << Input;
        EXPECT_EQ(App.MsiProperties, C.Properties) << Input;
        EXPECT_EQ(App.LowerMsiProperties, C.LowerProperties) << Input;
    }
}

// The version line shows the command line as typed; then the mode line, quiet
// and force, whatever order the switches came in, and the validated id.
TEST_F(CommandLineTest, SwitchLinesInTheirOrder)
{
    struct Case
    {
        std::wstring CommandLine;
        // The first lines of the log, not the whole of it: Initialize goes on to log what it finds
        // on the machine.
        std::vector<std::wstring> Lines;
    };
    // The switches come in a different order in each case, yet the expected lines keep to mode,
    // quiet, force, id. The version line keeps the typed letter case, while the validated line
    // shows the lower-case id.
    const Case Cases[] = {
        {L"/force /quiet /upgrade productid=" + TestId,
         {L"FApplication: Version " + std::wstring(CarriedVersionText) +
              L" ran with /force /quiet /upgrade productid=0123456789abcdef0123456789abcdef",
          L"FApplication: Upgrade mode", L"FApplication: Quiet enabled", L"FApplication: Force enabled",
          L"FApplication: productid=0123456789abcdef0123456789abcdef validated"}},
        {L"/Quiet /FORCE /Install ProductId=" + TestIdUpper,
         {L"FApplication: Version " + std::wstring(CarriedVersionText) +
              L" ran with /Quiet /FORCE /Install ProductId=0123456789ABCDEF0123456789ABCDEF",
          L"FApplication: Install mode", L"FApplication: Quiet enabled", L"FApplication: Force enabled",
          L"FApplication: productid=0123456789abcdef0123456789abcdef validated"}},
        {L"/quiet /force /REPAIR",
         {L"FApplication: Version " + std::wstring(CarriedVersionText) + L" ran with /quiet /force /REPAIR",
          L"FApplication: Repair mode", L"FApplication: Quiet enabled", L"FApplication: Force enabled",
          L"FApplication: productid= validated"}},
        {L"/force /Uninstall /quiet",
         {L"FApplication: Version " + std::wstring(CarriedVersionText) + L" ran with /force /Uninstall /quiet",
          L"FApplication: Uninstall mode", L"FApplication: Quiet enabled", L"FApplication: Force enabled",
          L"FApplication: productid=Manual validated"}},
    };
    for (const Case& C : Cases)
    {
        // One capture serves the whole loop, so the lines of earlier cases are counted here and
        // skipped below.
        const std::size_t Before = Log.Messages().size();
        FFakeApplication App(C.CommandLine);
        App.Initialize();
        EXPECT_EQ(App.ResultCode, Success) << Narrow(C.CommandLine);
        const std::vector<std::wstring> Lines = LinesFrom(Before);
        // Has to be fatal: the range built next would otherwise run past the end of a shorter log.
        ASSERT_GE(Lines.size(), C.Lines.size()) << Narrow(C.CommandLine);
        EXPECT_EQ(std::vector<std::wstring>(Lines.begin(), Lines.begin() + C.Lines.size()), C.Lines)
            << Narrow(C.CommandLine);
    }
}

// An id registered in another letter case is logged as the store spells it.
TEST_F(CommandLineTest, ValidatedLineShowsTheStoredSpelling)
{
    FFakeApplication App(L"/install productid=MyTool");
    // Receives the id by reference and may rewrite it. The typed "MyTool" has to arrive as
    // "mytool"; with anything else this answers false and the Success check below fails.
    App.Script.Validate = [](std::wstring& Id) {
        if (Id != L"mytool")
        {
            return false;
        }
        Id = L"MyTool";
        return true;
    };
    App.Initialize();
    EXPECT_EQ(App.ResultCode, Success);
    const std::vector<std::wstring> Lines = LinesFrom(0);
    EXPECT_NE(std::find(Lines.begin(), Lines.end(), L"FApplication: productid=MyTool validated"), Lines.end());
    // Had the line been written from the id as it was before validation, this spelling would be in
    // the log.
    EXPECT_EQ(std::find(Lines.begin(), Lines.end(), L"FApplication: productid=mytool validated"), Lines.end());
}

TEST_F(CommandLineTest, EmptyCommandLineInstallsForManual)
{
    FFakeApplication App(L"");
    App.Initialize();
    const std::vector<std::wstring> Lines = LinesFrom(0);
    ASSERT_GE(Lines.size(), 3u);
    // The text ends in a space because the empty command line follows "ran with ".
    EXPECT_EQ(Lines[0], L"FApplication: Version " + std::wstring(CarriedVersionText) + L" ran with ");
    EXPECT_EQ(Lines[1], L"FApplication: Install mode");
    // With neither /quiet nor /force there are no lines for them, so the id line comes directly
    // after the mode line, at index 2.
    EXPECT_EQ(Lines[2], L"FApplication: productid=Manual validated");
    // Read from the flag itself, since an empty command line names no mode and install has to be
    // chosen for it.
    EXPECT_TRUE(App.bInstall);
}

TEST_F(CommandLineTest, RepairWithoutIdLogsAnEmptyValidatedId)
{
    FFakeApplication App(L"/repair");
    App.Initialize();
    const std::vector<std::wstring> Lines = LinesFrom(0);
    ASSERT_GE(Lines.size(), 3u);
    EXPECT_EQ(Lines[2], L"FApplication: productid= validated");
    // The same omission is rejected for /install and /upgrade; a repair goes ahead without naming
    // a product.
    EXPECT_EQ(App.ResultCode, Success);
}

// Validation may give the id the letter case of its registration; the package
// receives that form, while the lower-case twin stays as it was.
TEST_F(CommandLineTest, CanonicalIdIsWrittenBackIntoThePropertyText)
{
    FFakeApplication App(L"/install productid=" + TestId + L" /quiet");
    // Accepts whatever id it is given and answers with a mixed-case form, so any place that still
    // shows TestId afterwards was not rewritten.
    App.Script.Validate = [](std::wstring& Id) {
        Id = L"0123456789ABCDEF0123456789abcdef";
        return true;
    };
    App.Initialize();
    EXPECT_EQ(App.ProductId, L"0123456789ABCDEF0123456789abcdef");
    // Two spaces before REBOOT: one was left in front of the removed /quiet, the other belongs to
    // the reboot text.
    EXPECT_EQ(App.MsiProperties, L" QPLPRODUCTID=0123456789ABCDEF0123456789abcdef  REBOOT=ReallySuppress");
    EXPECT_EQ(App.LowerMsiProperties, L" qplproductid=" + TestId + L"  reboot=reallysuppress");
    // Validation is the first call recorded, and it is recorded with the id as parsed, before the
    // script above rewrites it.
    EXPECT_EQ(App.Calls.front(), L"ValidateProductId(" + TestId + L")");
}

// A rejected command line ends Initialize with one line and a code, and the
// run changes nothing on the machine: no relaunch, no Windows Installer call,
// no registration change.
TEST_F(CommandLineTest, RejectedCommandLinesChangeNothing)
{
    struct Case
    {
        std::wstring CommandLine;
        bool bElevated;
        EInstallResult Result;
        std::wstring Line;
    };
    const std::wstring Missing = L"FApplication: productid property is missing on the commandline";
    const std::wstring OneAction = L"FApplication: Must use one of /install, /uninstall, /repair, /upgrade";
    const std::wstring NotElevated = L"FApplication: Elevation attempt failed, did not gain admin access";
    const Case Cases[] = {
        {L"/install", true, InvalidParameters, Missing},
        {L"/uninstall", true, InvalidParameters, Missing},
        {L"/upgrade minversion=5.8.1", true, InvalidParameters, Missing},
        {L"/force", true, InvalidParameters, Missing},
        {L"   ", true, InvalidParameters, Missing},
        {L"/install QPLPRODUCTID=" + TestId, true, InvalidParameters, Missing},
        {L"/install xproductid=" + TestId, true, InvalidParameters, Missing},
        // The missing id is found before the number of actions.
        {L"/install /upgrade", true, InvalidParameters, Missing},
        {L"/install /upgrade productid=" + TestId, true, InvalidParameters, OneAction},
        {L"/install /uninstall /repair /upgrade productid=" + TestId, true, InvalidParameters, OneAction},
        {L"x/install productid=" + TestId, true, InvalidParameters, OneAction},
        {L"productid=" + TestId, true, InvalidParameters, OneAction},
        {L"/repair /install", true, InvalidParameters, OneAction},
        {L"/repair /uninstall /force", true, InvalidParameters, OneAction},
        {L"/install productid=12345", true, InvalidParameters,
         L"FApplication: productid=12345 does not provide a valid 32 hex character UUID"},
        // The id runs to the next space: a tab and what follows are part of it.
        {L"/install productid=" + TestId + L"\tx /quiet", true, InvalidParameters,
         L"FApplication: productid=" + TestId + L"\tx does not provide a valid 32 hex character UUID"},
        {L"/install productid=" + TestId + L"\t/quiet", true, InvalidParameters,
         L"FApplication: productid=" + TestId + L"\t does not provide a valid 32 hex character UUID"},
        // A switch inside a quoted value is no switch: no /force, so no uninstall for "Manual".
        {L"/uninstall NOTE=\"run /force\" /quiet", true, InvalidParameters, Missing},
        // A key inside a quoted value is no key.
        {L"/install NOTE=\"productid=" + TestId + L"\"", true, InvalidParameters, Missing},
        {L"/install productid=", true, InvalidParameters,
         L"FApplication: productid= does not provide a valid 32 hex character UUID"},
        {L"/uninstall /force productid=zz", true, InvalidParameters,
         L"FApplication: productid=zz does not provide a valid 32 hex character UUID"},
        {L"/selfelevated", false, InsufficientPrivileges, NotElevated},
        {L"/selfelevated /install productid=" + TestId, false, InsufficientPrivileges, NotElevated},
        // Elevation is checked before the number of actions, validation before elevation.
        {L"/selfelevated /install /upgrade productid=" + TestId, false, InsufficientPrivileges, NotElevated},
        {L"/selfelevated /install productid=bad", false, InvalidParameters,
         L"FApplication: productid=bad does not provide a valid 32 hex character UUID"},
        {L"/selfelevated /install /upgrade productid=" + TestId, true, InvalidParameters, OneAction},
        // The relaunch's marker at the end is found whatever quotes come before it.
        {L"/install productid=" + TestId + L" NOTE=\"x /selfelevated", false, InsufficientPrivileges, NotElevated},
        {L"/install productid=" + TestId + L" NOTE=\"a\" B=\"b /selfelevated", false, InsufficientPrivileges,
         NotElevated},
        {L"/install productid=" + TestId + L" x/selfelevated /selfelevated", false, InsufficientPrivileges,
         NotElevated},
    };
    for (const Case& C : Cases)
    {
        const std::string Input = Narrow(C.CommandLine);
        const std::size_t Before = Log.Messages().size();
        FFakeApplication App(C.CommandLine);
        App.Script.bElevated = C.bElevated;
        App.Script.bInstalled = true;
        App.Initialize();
        EXPECT_EQ(App.ResultCode, C.Result) << Input;
        EXPECT_FALSE(App.bActionRequired) << Input;
        EXPECT_TRUE(App.TempDirectory.empty()) << Input;
        const std::vector<std::wstring> Lines = LinesFrom(Before);
        ASSERT_FALSE(Lines.empty()) << Input;
        EXPECT_EQ(Lines.back(), C.Line) << Input;
        EXPECT_EQ(std::count(Lines.begin(), Lines.end(), C.Line), 1) << Input;

        App.Calls.clear();
        EXPECT_EQ(App.Run(), C.Result) << Input;
        EXPECT_EQ(App.Calls, FCallLog{}) << Input;
        EXPECT_EQ(LinesFrom(Before + Lines.size()),
                  std::vector<std::wstring>{C.Result == InvalidParameters
                                                ? L"FApplication: Run completed with InvalidParameters (2)"
                                                : L"FApplication: Run completed with InsufficientPrivileges (4)"})
            << Input;
        EXPECT_EQ(App.MachineChangingCalls(), FCallLog{}) << Input;
    }
}

TEST_F(CommandLineTest, NotElevatedWithoutRelaunchMarkerPassesInitialize)
{
    FFakeApplication App(L"/install productid=" + TestId);
    // The same lack of rights is an error once /selfelevated is present. Without that marker no
    // relaunch has been tried yet, so Initialize reports Success and leaves bElevated false for
    // Run to act on.
    App.Script.bElevated = false;
    App.Initialize();
    EXPECT_EQ(App.ResultCode, Success);
    EXPECT_FALSE(App.bElevated);
    // The findings are still gathered without admin rights, so the need for an action is known
    // before any relaunch.
    EXPECT_TRUE(App.bActionRequired);
}
} // namespace
