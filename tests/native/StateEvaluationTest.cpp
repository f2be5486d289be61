// The second half of Initialize: the run's package directory, the queries in
// their order, the versions and the decision whether Run has work.
#include "tests/native/AppTestSupport.h"

#include <algorithm>
#include <cwchar>

namespace
{
// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class StateEvaluationTest : public FApplicationTest
{
};

// Its digits in stored order are 00112233445566778899AABBCCDDEEFF, the directory name expected
// further down.
const FUuidBytes SampleUuid{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

TEST_F(StateEvaluationTest, QueriesAndLinesInTheirOrder)
{
    FFakeApplication App(L"/uninstall productid=" + TestId + L" /quiet");
    App.Script.bInstalled = true;
    // The suffix "-77" must not reach the version: the log below shows the bare carried version,
    // and the installation does not count as out of date.
    App.Script.InstalledVersion = std::wstring(CarriedVersionText) + L"-77";
    // The second product is what keeps NoProductsWillRemain at 0. An action is still required,
    // since the caller's own registration has to go.
    App.Script.Registered = {TestId, OtherId};
    App.Initialize();
    // The whole list is compared, so an extra, missing or reordered query fails the test. The
    // registered products are asked for only after the caller's own registration.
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
    EXPECT_EQ(App.InstalledProductCode, App.Script.InstalledProductCode);
    EXPECT_EQ(App.ResultCode, Success);
}

TEST_F(StateEvaluationTest, OutsideUninstallTheRegisteredListIsNotAsked)
{
    FFakeApplication App(L"/upgrade productid=" + TestId);
    App.Script.Registered = {TestId};
    App.Initialize();
    const std::vector<std::wstring> Lines = LinesFrom(0);
    // These are the last eight lines of Initialize. No NoProductsWillRemain line stands between
    // AlreadyRegistered and BrokenInstallation, because that question is put only in an uninstall.
    // With nothing installed the version is -1.-1.-1, which lies below the carried one and so is
    // out of date.
    const std::vector<std::wstring> Expected = {
        L"FApplication: AlreadyInstalled: 0",
        L"FApplication: AlreadyRegistered: 1",
        L"FApplication: BrokenInstallation: 0",
        L"FApplication: Installed QPLH version: -1.-1.-1",
        L"FApplication: Min QPLH version: -1.-1.-1",
        L"FApplication: Current QPLH version: " + std::wstring(CarriedVersionText),
        L"FApplication: IsOutOfDate: 1",
        L"FApplication: An action is required",
    };
    // Stops the test before the iterator arithmetic below could step in front of the first line.
    ASSERT_GE(Lines.size(), Expected.size());
    EXPECT_EQ(std::vector<std::wstring>(Lines.end() - Expected.size(), Lines.end()), Expected);
    EXPECT_EQ(std::count(App.Calls.begin(), App.Calls.end(), L"GetRegisteredProducts()"), 0);
    // The flag keeps its false value when the list was not read, so an upgrade never looks like
    // the removal of the last product.
    EXPECT_FALSE(App.bNoProductsWillRemain);
}

TEST_F(StateEvaluationTest, RunDirectoryIsNamedAfterANewUuid)
{
    struct Case
    {
        std::wstring DataDirectory;
        bool bUuid;
        std::wstring TempDirectory;
    };
    // A data directory that already ends in a backslash or a slash gets no second separator, and
    // its own slashes are left as they are. The parts after QPLInstaller are always joined with a
    // backslash.
    const Case Cases[] = {
        {TestDataDirectory, true, TestDataDirectory + L"\\QPLInstaller\\00112233445566778899AABBCCDDEEFF"},
        {L"D:\\Data\\", true, L"D:\\Data\\QPLInstaller\\00112233445566778899AABBCCDDEEFF"},
        {L"D:/Data/", true, L"D:/Data/QPLInstaller\\00112233445566778899AABBCCDDEEFF"},
        // No UUID could be made: every such run shares the all-zero name.
        {TestDataDirectory, false, TestDataDirectory + L"\\QPLInstaller\\00000000000000000000000000000000"},
    };
    for (const Case& C : Cases)
    {
        FFakeApplication App(L"/install productid=" + TestId);
        App.Script.ProductDataDirectory = C.DataDirectory;
        // A case without a UUID leaves the script's list empty, which stands for a failed
        // creation; Initialize must still name a directory.
        if (C.bUuid)
        {
            App.Script.Guids = {SampleUuid};
        }
        App.Initialize();
        EXPECT_EQ(App.TempDirectory, C.TempDirectory);
        EXPECT_EQ(App.MsiPath, C.TempDirectory + L"\\QuorvelPlatform.msi");
    }
}

// Without a product data directory there is no safe place for the package: the
// run names none, so a fresh installation fails before the Windows Installer
// is called, instead of writing into the working directory.
TEST_F(StateEvaluationTest, NoProductDataDirectoryMeansNoPackageDirectory)
{
    FFakeApplication App(L"/install productid=" + TestId);
    App.Script.ProductDataDirectory.clear();
    App.Script.Guids = {SampleUuid};
    App.Initialize();
    EXPECT_EQ(App.TempDirectory, L"");
    EXPECT_EQ(App.MsiPath, L"");
    // Run has to have work, or the failure to build the package would not be reached.
    ASSERT_TRUE(App.bActionRequired);

    // Marks the end of Initialize's log lines, so that the comparison at the end covers those of
    // Run alone.
    const std::size_t Before = Log.Messages().size();
    // Drops the queries made by Initialize; what remains afterwards is what Run itself called.
    App.Calls.clear();
    EXPECT_EQ(App.Run(), FileSystemError);
    // BuildMsi is the only call: its failure ends the run before any installation or registration.
    EXPECT_EQ(App.Calls, FCallLog{L"BuildMsi()"});
    const std::vector<std::wstring> Expected = {
        L"FApplication: Running fresh installation using bundled MSI",
        L"FApplication: Failed to build MSI",
        L"FApplication: Run completed with FileSystemError (3)",
    };
    EXPECT_EQ(LinesFrom(Before), Expected);
}

TEST_F(StateEvaluationTest, VersionsAndTarget)
{
    struct Case
    {
        const wchar_t* Installed;
        // Begins with a space because it is appended straight after the product id on the command
        // line.
        const wchar_t* MinimumArgument;
        // The logged form of the version, which differs from the input where parts are missing: an
        // empty text is logged as -1.-1.-1.
        const wchar_t* InstalledLine;
        const wchar_t* MinimumLine;
        bool bOutOfDate;
    };
    // The cases sit around the carried version (5.8.0 below it, 5.8.2 above):
    // a new carried version needs them moved with it.
    ASSERT_EQ(std::wstring(CarriedVersionText), L"5.8.1") << "the cases below are written around 5.8.1";
    // The target is the minimum if that is complete, not negative and below the carried version,
    // otherwise the carried version; the run is out of date when the installed version is lower.
    // With 5.7.9 installed, a minimum of 5.7.0 is met, but without a minimum the target is 5.8.1
    // and it is not. Parts compare as numbers: 10.0.0 is above 5.8.1, although as text it would
    // sort before it. MinVersion in the last but one case shows that the letter case of the key
    // does not matter.
    const Case Cases[] = {
        {L"", L"", L"-1.-1.-1", L"-1.-1.-1", true},
        {L"5.8.1", L"", L"5.8.1", L"-1.-1.-1", false},
        {L"5.7.9", L"", L"5.7.9", L"-1.-1.-1", true},
        {L"5.8.0", L"", L"5.8.0", L"-1.-1.-1", true},
        {L"5.8.2", L"", L"5.8.2", L"-1.-1.-1", false},
        {L"10.0.0", L"", L"10.0.0", L"-1.-1.-1", false},
        {L"5.7.9", L" minversion=5.7.0", L"5.7.9", L"5.7.0", false},
        // A minimum above the carried version asks for no more than it: the
        // run could install nothing newer.
        {L"5.8.1", L" minversion=9.0.0", L"5.8.1", L"9.0.0", false},
        {L"5.8.1", L" minversion=5.8.2", L"5.8.1", L"5.8.2", false},
        {L"5.7.9", L" minversion=9.0.0", L"5.7.9", L"9.0.0", true},
        {L"5.8.0", L" minversion=5.8.2", L"5.8.0", L"5.8.2", true},
        {L"5.9.9", L" minversion=6.0.0", L"5.9.9", L"6.0.0", false},
        {L"6.0.0", L" minversion=5.99.99", L"6.0.0", L"5.99.99", false},
        // An incomplete or negative minimum falls back to the carried 5.8.1.
        {L"5.7.9", L" minversion=5.8", L"5.7.9", L"5.8.-1", true},
        {L"5.8.0", L" minversion=1.-2.3", L"5.8.0", L"1.-2.3", true},
        {L"5.7.9", L" minversion=", L"5.7.9", L"-1.-1.-1", true},
        {L"", L" minversion=0.0.0", L"-1.-1.-1", L"0.0.0", true},
        {L"0.0.0", L" MinVersion=0.0.0", L"0.0.0", L"0.0.0", false},
        {L"-5.0.0", L" minversion=0.0.0", L"-5.0.0", L"0.0.0", true},
    };
    for (const Case& C : Cases)
    {
        // The log belongs to the fixture and grows from case to case, so each case reads only the
        // lines after this mark.
        const std::size_t Before = Log.Messages().size();
        FFakeApplication App(L"/upgrade productid=" + TestId + C.MinimumArgument);
        // Set even for the case with an empty version: the runtime is then present but its version
        // is unknown, and this counts as out of date.
        App.Script.bInstalled = true;
        App.Script.InstalledVersion = C.Installed;
        App.Initialize();
        const std::vector<std::wstring> Lines = LinesFrom(Before);
        const std::string Label = std::string(C.Installed, C.Installed + wcslen(C.Installed)) + " /" +
                                  std::string(C.MinimumArgument, C.MinimumArgument + wcslen(C.MinimumArgument));
        // The four version lines are found by counting back from the end, with one more line after
        // them. The size is unsigned, so with fewer than five lines the subtraction would wrap
        // around and index far outside the vector.
        ASSERT_GE(Lines.size(), 5u) << Label;
        EXPECT_EQ(Lines[Lines.size() - 5], std::wstring(L"FApplication: Installed QPLH version: ") + C.InstalledLine)
            << Label;
        EXPECT_EQ(Lines[Lines.size() - 4], std::wstring(L"FApplication: Min QPLH version: ") + C.MinimumLine) << Label;
        EXPECT_EQ(Lines[Lines.size() - 3], L"FApplication: Current QPLH version: " + std::wstring(CarriedVersionText))
            << Label;
        EXPECT_EQ(Lines[Lines.size() - 2], std::wstring(L"FApplication: IsOutOfDate: ") + (C.bOutOfDate ? L"1" : L"0"))
            << Label;
        // Checks the member as well as the log line, so that the reported decision and the stored
        // one cannot drift apart.
        EXPECT_EQ(App.bIsOutOfDate, C.bOutOfDate) << Label;
    }
}
} // namespace
