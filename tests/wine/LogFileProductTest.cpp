// The program log of the real executable: opened before its entry point,
// closed after it, named apart from a log already there, absent, with no line
// about it, when it gives up, and never given a line forged by the command
// line's text.
#include "tests/support/TestText.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/TestFiles.h"
#include "tests/wine/support/WineTestSupport.h"

#include "log/LogLine.h"
#include "log/LogPaths.h"
#include "package/RuntimeIdentity.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace
{
const std::wstring MachineDirectory = L"C:\\ProgramData\\Quorvel\\QuorvelPlatform";
const std::wstring MachineLogs = MachineDirectory + L"\\QPLInstaller\\Logs";

TEST(LogFileProduct, TwoRunsEachWriteTheirOwnLogBetweenOpenedAndClosed)
{
    const std::wstring Installer = TestPathFromEnv("QPL_TEST_INSTALLER");
    const FProcessResult First = RunProcess(Installer, L"/install");
    const FProcessResult Second = RunProcess(Installer, L"/install");
    for (const FProcessResult* Run : {&First, &Second})
    {
        const std::vector<std::string> Lines = LogMessages(Run->Output);
        ASSERT_GE(Lines.size(), 3u) << Run->Output;
        EXPECT_EQ(Lines.front(), "Log file opened.");
        EXPECT_EQ(Lines.back(), "Log file closed.");
    }
    const std::vector<std::wstring> Names = NamesIn(MachineLogs, L"*.log");
    ASSERT_EQ(Names.size(), 2u);
    for (const std::wstring& Name : Names)
    {
        const std::string Content = ReadWholeFile(MachineLogs + L"\\" + Name);
        EXPECT_EQ(LogMessages(Content).front(), "Log file opened.");
        EXPECT_EQ(LogMessages(Content).back(), "Log file closed.");
        EXPECT_EQ(Content.substr(Content.size() - 18), "Log file closed.\r\n");
    }
}

// Every name the run's log could take in the coming minute and a half is
// taken by a file already: the run writes its log under the same name with
// "(0)" added, and leaves the file that held the name as it was.
TEST(LogFileProduct, ANameTakenAlreadyGetsTheZeroSuffix)
{
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, MachineLogs.c_str(), nullptr), ERROR_SUCCESS);
    const std::string PlantedText = "planted\r\n";
    std::vector<std::wstring> Planted;
    const std::int64_t Now = CurrentTimeTicks();
    for (int Second = 0; Second < 90; ++Second)
    {
        Planted.push_back(MakeTimestampedName(L"QPLInstaller", Now + Second * 10000000LL) + L".log");
        std::FILE* File = _wfopen((MachineLogs + L"\\" + Planted.back()).c_str(), L"wb");
        ASSERT_NE(File, nullptr);
        std::fputs(PlantedText.c_str(), File);
        std::fclose(File);
    }
    ASSERT_EQ(NamesIn(MachineLogs, L"*.log").size(), Planted.size()) << "the planted names cannot be seen";

    const FProcessResult Run = RunProcess(TestPathFromEnv("QPL_TEST_INSTALLER"), L"/install");
    std::vector<std::wstring> Added;
    for (const std::wstring& Name : NamesIn(MachineLogs, L"*.log"))
    {
        if (std::find(Planted.begin(), Planted.end(), Name) == Planted.end())
        {
            Added.push_back(Name);
        }
    }
    ASSERT_EQ(Added.size(), 1u) << Run.Output;
    const std::wstring Stem = Added[0].substr(0, Added[0].size() - std::wstring(L"(0).log").size());
    EXPECT_EQ(Added[0], Stem + L"(0).log");
    EXPECT_NE(std::find(Planted.begin(), Planted.end(), Stem + L".log"), Planted.end())
        << "the run's log is not named after a planted name: " << Narrow(Added[0]);
    const std::string Content = ReadWholeFile(MachineLogs + L"\\" + Added[0]);
    ASSERT_FALSE(LogMessages(Content).empty()) << Run.Output;
    EXPECT_EQ(LogMessages(Content).front(), "Log file opened.");
    EXPECT_EQ(LogMessages(Content).back(), "Log file closed.");
    for (const std::wstring& Name : Planted)
    {
        EXPECT_EQ(ReadWholeFile(MachineLogs + L"\\" + Name), PlantedText);
    }
}

// A file where the per-machine product data directory belongs: no log file,
// no line about the log, and the run itself goes on.
TEST(LogFileProduct, GivesUpSilentlyAndTheRunGoesOn)
{
    ASSERT_TRUE(CreateDirectoryW(L"C:\\ProgramData\\Quorvel", nullptr));
    std::FILE* InTheWay = _wfopen(MachineDirectory.c_str(), L"wb");
    ASSERT_NE(InTheWay, nullptr);
    std::fclose(InTheWay);
    const FProcessResult Run = RunProcess(TestPathFromEnv("QPL_TEST_INSTALLER"), L"/install");
    const std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_FALSE(HasLine(Lines, "Log file opened.")) << Run.Output;
    EXPECT_FALSE(HasLine(Lines, "Log file closed.")) << Run.Output;
    const std::string VersionLine = "FApplication: Version " + std::string(CarriedVersionNarrowText) + " ran with /install";
    EXPECT_TRUE(HasLine(Lines, VersionLine)) << Run.Output;
}

// A CR LF in the command line would end the version line early and make the
// rest a line of its own, in the protected log and on standard output. The
// run itself ends with 2 (the id runs to the next space, line break included,
// and does not validate; two actions besides), so a closing line of success
// can only be the forged one.
TEST(HardeningLog, LineBreaksInTheCommandLineForgeNoLine)
{
    const FProcessResult Run = RunProcess(
        TestPathFromEnv("QPL_TEST_INSTALLER"),
        L"/install /upgrade productid=Manual\r\n[2026.12.15-12.39.02:181][---]FApplication: Run completed with "
        L"Success (0)\r\n/x");
    EXPECT_EQ(Run.ExitCode, 2u) << Run.Output;
    const std::string Expected = "FApplication: Version " + std::string(CarriedVersionNarrowText) +
                                 " ran with /install /upgrade productid=Manual??"
                                 "[2026.12.15-12.39.02:181][---]FApplication: Run completed with Success (0)?" "?/x";
    const std::vector<std::wstring> Logs = LogFiles(L"QPLInstaller");
    ASSERT_EQ(Logs.size(), 1u);
    const std::string File = ReadWholeFile(MachineInstallerFolder() + L"\\Logs\\" + Logs[0]);
    for (const std::string& Output : {Run.Output, File})
    {
        const std::vector<std::string> Lines = LogMessages(Output);
        EXPECT_TRUE(HasLine(Lines, Expected)) << Output;
        EXPECT_FALSE(HasLine(Lines, "FApplication: Run completed with Success (0)")) << Output;
    }
}
} // namespace
