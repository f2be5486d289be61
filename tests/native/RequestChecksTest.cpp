// The checks of a request, over the command line as parsed: the modes, the
// product id, the property text handed to the Windows Installer, and the
// rejections in their order.
#include "tests/native/AppTestSupport.h"

#include "app/ParseCommandLine.h"
#include "app/RequestChecks.h"
#include "tests/support/TestText.h"

#include <algorithm>
#include <functional>

namespace
{
class RequestChecksTest : public FApplicationTest
{
};

enum EMode
{
    Install,
    Uninstall,
    Repair,
    Upgrade
};

EMode ModeOf(const FParsedCommandLine& Request)
{
    return Request.bUninstall ? Uninstall : Request.bRepair ? Repair : Request.bUpgrade ? Upgrade : Install;
}

// One request checked: the command line parsed, validated by Validate and
// told its elevation; what was asked of the machine, in order.
struct FChecked
{
    FParsedCommandLine Request;
    FCheckedRequest Checked;
    std::vector<std::wstring> Asked;
};

FChecked Check(const std::wstring& CommandLine, bool bElevated = true,
               const std::function<bool(std::wstring&)>& Validate = FakeValidateProductId)
{
    FChecked Result;
    Result.Request = ParseCommandLine(CommandLine);
    Result.Checked = CheckRequest(
        Result.Request,
        [&](std::wstring& Id) {
            Result.Asked.push_back(L"ValidateProductId(" + Id + L")");
            return Validate(Id);
        },
        [&] {
            Result.Asked.push_back(L"IsElevated()");
            return bElevated;
        });
    return Result;
}

TEST_F(RequestChecksTest, AcceptedCommandLinesAndTheirPropertyText)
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
    // The state evaluation appends the reboot property later; the checks
    // hand on the text without it.
    const Case Cases[] = {
        {L"", Install, false, L"Manual", true, L"", L""},
        {L"/selfelevated", Install, false, L"Manual", true, L"", L""},
        {L"/install productid=" + TestIdUpper + L" /quiet", Install, true, TestId, false,
         L" QPLPRODUCTID=" + TestId + L" ", L" qplproductid=" + TestId + L" "},
        {L"/INSTALL ProductId=" + TestIdUpper, Install, false, TestId, false, L" QPLPRODUCTID=" + TestId,
         L" qplproductid=" + TestId},
        {L"/Upgrade productid=" + TestId + L" minversion=5.7.0 EXTRA=Value /Quiet", Upgrade, true, TestId, false,
         L" QPLPRODUCTID=" + TestId + L" minversion=5.7.0 EXTRA=Value ",
         L" qplproductid=" + TestId + L" minversion=5.7.0 extra=value "},
        {L"/install productid=" + TestId + L" MinVersion=1.2.3", Install, false, TestId, false,
         L" QPLPRODUCTID=" + TestId + L" minversion=1.2.3", L" qplproductid=" + TestId + L" minversion=1.2.3"},
        {L"/uninstall productid=" + TestId, Uninstall, false, TestId, false, L"REMOVE=ALL QPLPRODUCTID=" + TestId,
         L"remove=all qplproductid=" + TestId},
        {L"/uninstall /force", Uninstall, false, L"Manual", true, L"REMOVE=ALL ", L"remove=all "},
        {L"/force /quiet /uninstall", Uninstall, true, L"Manual", true, L"  REMOVE=ALL", L"  remove=all"},
        {L"/uninstall /force productid=" + TestId, Uninstall, false, TestId, false,
         L"REMOVE=ALL  QPLPRODUCTID=" + TestId, L"remove=all  qplproductid=" + TestId},
        {L"/uninstall productid=manual", Uninstall, false, L"Manual", false, L"REMOVE=ALL QPLPRODUCTID=Manual",
         L"remove=all qplproductid=manual"},
        {L"/repair", Repair, false, L"", false, L"", L""},
        {L"/repair /quiet", Repair, true, L"", false, L" ", L" "},
        // A repair takes an id that does not validate as it is.
        {L"/repair productid=XYZ", Repair, false, L"xyz", false, L" QPLPRODUCTID=xyz", L" qplproductid=xyz"},
        // A repeated switch stays in the text from its second occurrence on.
        {L"/install productid=" + TestId + L" /install", Install, false, TestId, false,
         L" QPLPRODUCTID=" + TestId + L" /install", L" qplproductid=" + TestId + L" /install"},
        // Switch text inside a quoted value is the value's; the switch outside it counts.
        {L"/uninstall NOTE=\"run /force\" productid=" + TestId, Uninstall, false, TestId, false,
         L"REMOVE=ALL NOTE=\"run /force\" QPLPRODUCTID=" + TestId,
         L"remove=all note=\"run /force\" qplproductid=" + TestId},
        {L"/install NOTE=\"a /quiet \"\"productid=x\"\"\" /quiet productid=" + TestId, Install, true, TestId, false,
         L" NOTE=\"a /quiet \"\"productid=x\"\"\"  QPLPRODUCTID=" + TestId,
         L" note=\"a /quiet \"\"productid=x\"\"\"  qplproductid=" + TestId},
        {L"/selfelevated /install productid=" + TestId, Install, false, TestId, false, L"  QPLPRODUCTID=" + TestId,
         L"  qplproductid=" + TestId},
        {L"\t/install\tproductid=" + TestId, Install, false, TestId, false, L"\t\tQPLPRODUCTID=" + TestId,
         L"\t\tqplproductid=" + TestId},
        // What follows a switch is not looked at: "/installer" is "/install" and
        // leaves "er" in the text that reaches the Windows Installer.
        {L"/installer productid=" + TestId, Install, false, TestId, false, L"er QPLPRODUCTID=" + TestId,
         L"er qplproductid=" + TestId},
        {L"/install /quietly productid=" + TestId, Install, true, TestId, false, L" ly QPLPRODUCTID=" + TestId,
         L" ly qplproductid=" + TestId},
        // Switch text inside a quoted value stays the caller's text, also in a path.
        {L"/install INSTALLDIR=\"C:\\a /quiet b\" productid=" + TestId, Install, false, TestId, false,
         L" INSTALLDIR=\"C:\\a /quiet b\" QPLPRODUCTID=" + TestId,
         L" installdir=\"c:\\a /quiet b\" qplproductid=" + TestId},
    };
    for (const Case& C : Cases)
    {
        const FChecked Run = Check(C.CommandLine);
        const std::string Input = Narrow(C.CommandLine);
        ASSERT_EQ(Run.Checked.Result, Success) << Input;
        EXPECT_EQ(ModeOf(Run.Request), C.Mode) << Input;
        EXPECT_EQ(Run.Request.bQuiet, C.bQuiet) << Input;
        EXPECT_EQ(Run.Checked.ProductId, C.ProductId) << Input;
        EXPECT_EQ(Run.Checked.bManualProductId, C.bManual) << Input;
        EXPECT_EQ(Run.Checked.MsiProperties, C.Properties) << Input;
        EXPECT_EQ(Run.Request.LowerMsiProperties, C.LowerProperties) << Input;
    }
}

// The mode line, quiet and force, whatever order the switches came in, then
// the validated id.
TEST_F(RequestChecksTest, SwitchLinesInTheirOrder)
{
    struct Case
    {
        std::wstring CommandLine;
        std::vector<std::wstring> Lines;
    };
    const Case Cases[] = {
        {L"/force /quiet /upgrade productid=" + TestId,
         {L"FApplication: Upgrade mode", L"FApplication: Quiet enabled", L"FApplication: Force enabled",
          L"FApplication: productid=0123456789abcdef0123456789abcdef validated"}},
        {L"/Quiet /FORCE /Install ProductId=" + TestIdUpper,
         {L"FApplication: Install mode", L"FApplication: Quiet enabled", L"FApplication: Force enabled",
          L"FApplication: productid=0123456789abcdef0123456789abcdef validated"}},
        {L"/quiet /force /REPAIR",
         {L"FApplication: Repair mode", L"FApplication: Quiet enabled", L"FApplication: Force enabled",
          L"FApplication: productid= validated"}},
        {L"/force /Uninstall /quiet",
         {L"FApplication: Uninstall mode", L"FApplication: Quiet enabled", L"FApplication: Force enabled",
          L"FApplication: productid=Manual validated"}},
    };
    for (const Case& C : Cases)
    {
        const std::size_t Before = Log.Messages().size();
        EXPECT_EQ(Check(C.CommandLine).Checked.Result, Success) << Narrow(C.CommandLine);
        EXPECT_EQ(LinesFrom(Before), C.Lines) << Narrow(C.CommandLine);
    }
}

// An id registered in another letter case is logged as the store spells it.
TEST_F(RequestChecksTest, ValidatedLineShowsTheStoredSpelling)
{
    const FChecked Run = Check(L"/install productid=MyTool", true, [](std::wstring& Id) {
        if (Id != L"mytool")
        {
            return false;
        }
        Id = L"MyTool";
        return true;
    });
    EXPECT_EQ(Run.Checked.Result, Success);
    const std::vector<std::wstring> Lines = LinesFrom(0);
    EXPECT_NE(std::find(Lines.begin(), Lines.end(), L"FApplication: productid=MyTool validated"), Lines.end());
    EXPECT_EQ(std::find(Lines.begin(), Lines.end(), L"FApplication: productid=mytool validated"), Lines.end());
}

TEST_F(RequestChecksTest, RepairWithoutIdLogsAnEmptyValidatedId)
{
    const FChecked Run = Check(L"/repair");
    EXPECT_EQ(LinesFrom(0),
              (std::vector<std::wstring>{L"FApplication: Repair mode", L"FApplication: productid= validated"}));
    EXPECT_EQ(Run.Checked.Result, Success);
}

// Validation may give the id the letter case of its registration; the package
// receives that form, at the place where the caller's id stood (the parser
// recorded it: the same text earlier in a quoted value is not where it
// stands), while the lower-case twin stays as it was.
TEST_F(RequestChecksTest, CanonicalIdIsWrittenBackWhereTheCallersStood)
{
    const auto Canonical = [](std::wstring& Id) {
        Id = L"0123456789ABCDEF0123456789abcdef";
        return true;
    };
    struct Case
    {
        std::wstring CommandLine;
        std::wstring Properties;
        std::wstring LowerProperties;
    };
    const Case Cases[] = {
        {L"/install productid=" + TestId + L" /quiet", L" QPLPRODUCTID=0123456789ABCDEF0123456789abcdef ",
         L" qplproductid=" + TestId + L" "},
        {L"/install NOTE=\"QPLPRODUCTID=" + TestId + L"\" productid=" + TestId,
         L" NOTE=\"QPLPRODUCTID=" + TestId + L"\" QPLPRODUCTID=0123456789ABCDEF0123456789abcdef",
         L" note=\"qplproductid=" + TestId + L"\" qplproductid=" + TestId},
    };
    for (const Case& C : Cases)
    {
        const FChecked Run = Check(C.CommandLine, true, Canonical);
        EXPECT_EQ(Run.Checked.ProductId, L"0123456789ABCDEF0123456789abcdef") << Narrow(C.CommandLine);
        EXPECT_EQ(Run.Checked.MsiProperties, C.Properties) << Narrow(C.CommandLine);
        EXPECT_EQ(Run.Request.LowerMsiProperties, C.LowerProperties) << Narrow(C.CommandLine);
        EXPECT_EQ(Run.Asked.front(), L"ValidateProductId(" + TestId + L")") << Narrow(C.CommandLine);
    }
}

// A rejected request ends the checks with one line and a code; the checks
// after the failed one are not made (elevation is asked only once the id
// passed).
TEST_F(RequestChecksTest, RejectedRequestsEndAtTheirFirstFailedCheck)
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
        const FChecked Run = Check(C.CommandLine, C.bElevated);
        EXPECT_EQ(Run.Checked.Result, C.Result) << Input;
        const std::vector<std::wstring> Lines = LinesFrom(Before);
        ASSERT_FALSE(Lines.empty()) << Input;
        EXPECT_EQ(Lines.back(), C.Line) << Input;
        EXPECT_EQ(std::count(Lines.begin(), Lines.end(), C.Line), 1) << Input;
        const bool bElevationAsked = std::find(Run.Asked.begin(), Run.Asked.end(), L"IsElevated()") != Run.Asked.end();
        EXPECT_EQ(bElevationAsked, C.Line == NotElevated || C.Line == OneAction) << Input;
    }
}

// A process without rights that was not relaunched passes: Run relaunches it.
TEST_F(RequestChecksTest, NotElevatedWithoutRelaunchMarkerPasses)
{
    const FChecked Run = Check(L"/install productid=" + TestId, false);
    EXPECT_EQ(Run.Checked.Result, Success);
    EXPECT_FALSE(Run.Checked.bElevated);
}
} // namespace
