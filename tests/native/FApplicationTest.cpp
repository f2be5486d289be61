// The application object as the entry point meets it: its version line, and
// Initialize filling the members Run acts on from the request's checks, the
// run's directory and the state evaluation, in that order, or ending at the
// first failed check with nothing for Run to do.
#include "tests/native/AppTestSupport.h"

#include "tests/support/TestText.h"

#include <algorithm>

namespace
{
class Application : public FApplicationTest
{
};

TEST_F(Application, EmptyCommandLineInstallsForManual)
{
    FFakeApplication App(L"");
    App.Initialize();
    const std::vector<std::wstring> Lines = LinesFrom(0);
    ASSERT_GE(Lines.size(), 3u);
    EXPECT_EQ(Lines[0], L"FApplication: Version " + std::wstring(CarriedVersionText) + L" ran with ");
    EXPECT_EQ(Lines[1], L"FApplication: Install mode");
    EXPECT_EQ(Lines[2], L"FApplication: productid=Manual validated");
    EXPECT_TRUE(App.bInstall);
    EXPECT_TRUE(App.bManualProductId);
    EXPECT_EQ(App.MsiProperties, L" REBOOT=ReallySuppress");
    EXPECT_EQ(App.LowerMsiProperties, L" reboot=reallysuppress");
}

TEST_F(Application, InitializeAsksAndLogsInItsOrder)
{
    FFakeApplication App(L"/uninstall productid=" + TestId + L" /quiet");
    App.Script.bInstalled = true;
    App.Script.InstalledVersion = std::wstring(CarriedVersionText) + L"-77";
    App.Script.Registered = {TestId, OtherId};
    App.Initialize();
    const FCallLog ExpectedCalls = {
        L"ValidateProductId(" + TestId + L")",
        L"IsElevated()",
        L"CreateGuid()",
        L"GetProductDataDirectory()",
        L"GetInstalledProductCode()",
        L"IsProductRegistered(" + TestId + L")",
        L"GetRegisteredProducts()",
        L"IsInstallationBroken()",
        L"GetInstalledVersion()",
    };
    EXPECT_EQ(App.Calls, ExpectedCalls);
    const std::vector<std::wstring> ExpectedLines = {
        L"FApplication: Version " + std::wstring(CarriedVersionText) + L" ran with /uninstall productid=" + TestId +
            L" /quiet",
        L"FApplication: Uninstall mode",
        L"FApplication: Quiet enabled",
        L"FApplication: productid=" + TestId + L" validated",
        L"FApplication: AlreadyInstalled: 1",
        L"FApplication: AlreadyRegistered: 1",
        L"FApplication: NoProductsWillRemain: 0",
        L"FApplication: BrokenInstallation: 0",
        L"FApplication: Installed QPLH version: " + std::wstring(CarriedVersionText),
        L"FApplication: Min QPLH version: -1.-1.-1",
        L"FApplication: Current QPLH version: " + std::wstring(CarriedVersionText),
        L"FApplication: IsOutOfDate: 0",
        L"FApplication: An action is required",
    };
    EXPECT_EQ(LinesFrom(0), ExpectedLines);
    // The members Run acts on, each filled from its unit.
    EXPECT_EQ(App.ResultCode, Success);
    EXPECT_TRUE(App.bUninstall && App.bQuiet && App.bElevated && App.bActionRequired);
    EXPECT_EQ(App.ProductId, TestId);
    EXPECT_TRUE(App.bAlreadyInstalled && App.bAlreadyRegistered);
    EXPECT_FALSE(App.bNoProductsWillRemain || App.bBrokenInstallation || App.bIsOutOfDate);
    EXPECT_EQ(App.InstalledProductCode, App.Script.InstalledProductCode);
    EXPECT_EQ(App.TempDirectory, TestDataDirectory + L"\\QPLInstaller\\00000000000000000000000000000000");
    EXPECT_EQ(App.MsiProperties, L"REMOVE=ALL QPLPRODUCTID=" + TestId + L"  REBOOT=ReallySuppress");
}

// A request that fails its checks ends Initialize with its code, names no
// run directory and requires nothing, so Run writes only its closing line
// and changes nothing on the machine: no relaunch, no Windows Installer
// call, no registration change. One row for each check.
TEST_F(Application, ARejectedRequestRunsNothing)
{
    struct Case
    {
        std::wstring CommandLine;
        bool bElevated;
        EInstallResult Result;
    };
    const Case Cases[] = {
        {L"/install", true, InvalidParameters},
        {L"/install productid=12345", true, InvalidParameters},
        {L"/selfelevated /install productid=" + TestId, false, InsufficientPrivileges},
        {L"/install /upgrade productid=" + TestId, true, InvalidParameters},
    };
    for (const Case& C : Cases)
    {
        const std::string Input = Narrow(C.CommandLine);
        FFakeApplication App(C.CommandLine);
        App.Script.bElevated = C.bElevated;
        App.Script.bInstalled = true;
        App.Initialize();
        EXPECT_EQ(App.ResultCode, C.Result) << Input;
        EXPECT_FALSE(App.bActionRequired) << Input;
        EXPECT_TRUE(App.TempDirectory.empty()) << Input;
        EXPECT_EQ(std::count(App.Calls.begin(), App.Calls.end(), L"CreateGuid()"), 0) << Input;

        App.Calls.clear();
        const std::size_t Before = Log.Messages().size();
        EXPECT_EQ(App.Run(), C.Result) << Input;
        EXPECT_EQ(App.Calls, FCallLog{}) << Input;
        EXPECT_EQ(LinesFrom(Before),
                  std::vector<std::wstring>{C.Result == InvalidParameters
                                                ? L"FApplication: Run completed with InvalidParameters (2)"
                                                : L"FApplication: Run completed with InsufficientPrivileges (4)"})
            << Input;
        EXPECT_EQ(App.MachineChangingCalls(), FCallLog{}) << Input;
    }
}

// Without a product data directory there is no safe place for the package: the
// run names none, so a fresh installation fails before the Windows Installer
// is called, instead of writing into the working directory.
TEST_F(Application, NoProductDataDirectoryMeansNoPackageDirectory)
{
    FFakeApplication App(L"/install productid=" + TestId);
    App.Script.ProductDataDirectory.clear();
    App.Initialize();
    EXPECT_EQ(App.TempDirectory, L"");
    EXPECT_EQ(App.MsiPath, L"");
    ASSERT_TRUE(App.bActionRequired);

    const std::size_t Before = Log.Messages().size();
    App.Calls.clear();
    EXPECT_EQ(App.Run(), FileSystemError);
    EXPECT_EQ(App.Calls, FCallLog{L"BuildMsi()"});
    const std::vector<std::wstring> Expected = {
        L"FApplication: Running fresh installation using bundled MSI",
        L"FApplication: Failed to build MSI",
        L"FApplication: Run completed with FileSystemError (3)",
    };
    EXPECT_EQ(LinesFrom(Before), Expected);
}
// The decision is logged at the end of Initialize, and the reboot property
// is appended to the property text either way.
TEST_F(Application, TheDecisionIsLoggedLast)
{
    struct Case
    {
        bool bInstalled;
        const wchar_t* Line;
    };
    const Case Cases[] = {
        {true, L"FApplication: No action is required"},
        {false, L"FApplication: An action is required"},
    };
    for (const Case& C : Cases)
    {
        FFakeApplication App(L"/install productid=" + TestId);
        App.Script.bInstalled = C.bInstalled;
        App.Script.InstalledVersion = CarriedVersionText;
        App.Script.Registered = {TestId};
        const std::size_t Before = Log.Messages().size();
        App.Initialize();
        const std::vector<std::wstring> Lines = LinesFrom(Before);
        ASSERT_FALSE(Lines.empty());
        EXPECT_EQ(Lines.back(), C.Line);
        EXPECT_EQ(App.bActionRequired, !C.bInstalled);
        EXPECT_EQ(App.MsiProperties, L" QPLPRODUCTID=" + TestId + L" REBOOT=ReallySuppress");
    }
}
} // namespace
