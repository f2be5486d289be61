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

// Every log of the system, program logs and installer logs alike, lies in
// this one folder below the product data directory.
TEST(LogDirectoryBelow, SubfolderThenLogs)
{
    EXPECT_EQ(LogDirectoryBelow(L"C:\\ProgramData\\Quorvel\\QuorvelPlatform", L"QPLInstaller"),
              L"C:\\ProgramData\\Quorvel\\QuorvelPlatform\\QPLInstaller\\Logs");
}
} // namespace
