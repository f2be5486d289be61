// The program log of the real executable: opened before its entry point,
// closed after it, and absent, with no line about it, when it gives up.
#include "tests/wine/support/TestFiles.h"
#include "tests/wine/support/WineTestSupport.h"

#include "package/RuntimeIdentity.h"

#include <gtest/gtest.h>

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
    // Started in the same second, the second run takes the "(0)" name.
    const std::wstring Stem = Names[0].substr(0, Names[0].size() - 4);
    if (Names[1].size() == Names[0].size() + 3)
    {
        EXPECT_EQ(Names[1], Stem + L"(0).log");
    }
    for (const std::wstring& Name : Names)
    {
        const std::string Content = ReadWholeFile(MachineLogs + L"\\" + Name);
        EXPECT_EQ(LogMessages(Content).front(), "Log file opened.");
        EXPECT_EQ(LogMessages(Content).back(), "Log file closed.");
        EXPECT_EQ(Content.substr(Content.size() - 18), "Log file closed.\r\n");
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
} // namespace
