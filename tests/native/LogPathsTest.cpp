#include "tests/support/LinkStandIns.h"

#include "log/LogPaths.h"

#include <gtest/gtest.h>

namespace
{
constexpr std::int64_t TicksPerSecond = 10000000;

TEST(MakeTimestampedName, StemHyphenAndUtcTime)
{
    // 2027-01-02 09:05:03.999 UTC: every field zero-padded, no milliseconds.
    const std::int64_t Ticks = 1798880703LL * TicksPerSecond + 9990000;
    EXPECT_EQ(MakeTimestampedName(L"QPLInstaller", Ticks), L"QPLInstaller-2027.01.02-09.05.03");
    EXPECT_EQ(MakeTimestampedName(L"MSI-Install", 0), L"MSI-Install-1970.01.01-00.00.00");
}

TEST(GetOperationLogPath, LogDirectoryThenStemAndTime)
{
    SetFakeProductDataDirectory(L"C:\\ProgramData\\Quorvel\\QuorvelPlatform");
    const std::wstring Prefix = L"C:\\ProgramData\\Quorvel\\QuorvelPlatform\\QPLInstaller\\Logs\\MSI-Install-";
    const std::wstring Path = GetOperationLogPath(L"QPLInstaller", L"MSI-Install");
    ASSERT_EQ(Path.size(), Prefix.size() + 19 + 4);
    EXPECT_EQ(Path.substr(0, Prefix.size()), Prefix);
    EXPECT_EQ(Path.substr(Path.size() - 4), L".log");

    std::wstring Directory = L"unchanged";
    EXPECT_TRUE(GetLogDirectory(Directory, L"QPLInstaller"));
    EXPECT_EQ(Directory, L"C:\\ProgramData\\Quorvel\\QuorvelPlatform\\QPLInstaller\\Logs");

    SetFakeProductDataDirectory(L"");
    Directory = L"unchanged";
    EXPECT_FALSE(GetLogDirectory(Directory, L"QPLInstaller"));
    EXPECT_EQ(Directory, L"unchanged");
    EXPECT_EQ(GetOperationLogPath(L"QPLInstaller", L"MSI-Uninstall"), L"");
    SetFakeProductDataDirectory(L"C:\\ProgramData\\Quorvel\\QuorvelPlatform");
}
} // namespace
