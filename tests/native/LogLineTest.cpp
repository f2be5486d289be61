// The log line: its prefix, its message and the forms values take inside it
// (log/LogLine.h).
#include "log/LogLine.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
constexpr std::int64_t TicksPerSecond = 10000000;

// Seconds since 1970 for a UTC calendar instant (the tests' own arithmetic,
// independent of the product's).
std::int64_t UnixSeconds(int Year, int Month, int Day, int Hour, int Minute, int Second)
{
    std::int64_t Days = 0;
    for (int Y = 1970; Y < Year; ++Y)
    {
        Days += (Y % 4 == 0 && (Y % 100 != 0 || Y % 400 == 0)) ? 366 : 365;
    }
    static const int MonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int M = 1; M < Month; ++M)
    {
        Days += MonthDays[M - 1] + ((M == 2 && Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0)) ? 1 : 0);
    }
    Days += Day - 1;
    return ((Days * 24 + Hour) * 60 + Minute) * 60 + Second;
}

TEST(MakeLogPrefix, FixedInstants)
{
    struct Case
    {
        std::int64_t Ticks;
        const wchar_t* Expected;
    };
    const Case Cases[] = {
        {UnixSeconds(2026, 12, 14, 16, 49, 17) * TicksPerSecond + 420000, L"[2026.12.14-16.49.17:042][---]"},
        {UnixSeconds(2027, 1, 2, 9, 5, 3) * TicksPerSecond + 70000, L"[2027.01.02-09.05.03:007][---]"},
        {UnixSeconds(2028, 2, 29, 23, 59, 59) * TicksPerSecond + 9999999, L"[2028.02.29-23.59.59:999][---]"},
        {UnixSeconds(2026, 1, 1, 0, 0, 0) * TicksPerSecond, L"[2026.01.01-00.00.00:000][---]"},
        {0, L"[1970.01.01-00.00.00:000][---]"},
    };
    for (const Case& C : Cases)
    {
        const std::wstring Prefix = MakeLogPrefix(C.Ticks);
        EXPECT_EQ(Prefix, C.Expected) << C.Ticks;
        EXPECT_EQ(Prefix.size(), 30u);
    }
}

TEST(LogLine, MessageFollowsPrefixAndEndsWithOneLineFeed)
{
    FLogCapture Log;
    LogLine(L"FApplication: Install mode");
    LogLine(L"");
    const std::string Bytes = Log.Bytes();
    ASSERT_EQ(Bytes.size(), 30u + 26u + 1u + 30u + 1u);
    EXPECT_EQ(Bytes.substr(30, 27), "FApplication: Install mode\n");
    EXPECT_EQ(Bytes[0], '[');
    EXPECT_EQ(Bytes.substr(24, 6), "][---]");
    EXPECT_EQ(Bytes.substr(57 + 24, 7), "][---]\n");
}

// A unit above 0x00FF (a Cyrillic user name in a path, say) becomes "?" and
// costs nothing else: the rest of the line and every later line arrive.
TEST(LogLine, UnitsAboveLatin1BecomeQuestionMarksAndLoggingGoesOn)
{
    FLogCapture Log;
    LogLine(L"FApplication: path C:\\Users\x0418\x0432\x0430\\x \x00E9");
    LogLine(L"Log file closed.");
    const std::vector<std::string> Messages = Log.Messages();
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[0], "FApplication: path C:\\Users???\\x \xE9");
    EXPECT_EQ(Messages[1], "Log file closed.");
}

TEST(LogRendering, QuotedPathAndSystemError)
{
    EXPECT_EQ(QuotedPath(L"C:\\A\\b"), L"\"C:\\\\A\\\\b\"");
    EXPECT_EQ(QuotedPath(L"C:\\A\\b").size(), 10u);
    EXPECT_EQ(QuotedPath(L"a\"b"), L"\"a\\\"b\"");
    EXPECT_EQ(SystemErrorText(0), L"system:0");
    EXPECT_EQ(SystemErrorText(5), L"system:5");
}
} // namespace
