/*
 * Checks the text conversions for result codes, tick counts, log lines, paths, UUIDs and UTF-8
 * against literal expected values. The table-driven tests walk a local array of cases and stream
 * the input or the expected text into the failure message, so a failing row can be found. Only the
 * two LogLine tests go through an FLogCapture; the others call the conversion directly and share
 * no state. The tests of the prefix and of whole lines depend on one layout: the 30 characters
 * checked for MakeLogPrefix are the offset at which the LogLine test looks for its message.
 */
#include "tests/support/LogCapture.h"
#include "tests/support/TestText.h"

#include "app/EInstallResult.h"
#include "app/GuidText.h"
#include "app/Utf8Text.h"
#include "log/LogLine.h"
#include "log/LogStream.h"

#include <gtest/gtest.h>

namespace
{
TEST(ResultToString, NamesAndForms)
{
    struct Case
    {
        std::int32_t Value;
        const wchar_t* Short;
        const wchar_t* Long;
    };
    // A code without a name of its own falls back to MSIError plus the number, which is why 1618
    // and 3010 sit beside the named 16xx codes. The fallback prints the code as unsigned but the
    // parentheses print it as signed, so -1 gives "MSIError4294967295 (-1)".
    const Case Cases[] = {
        {0, L"Success", L"Success (0)"},
        {1, L"InstallerInitFailed", L"InstallerInitFailed (1)"},
        {2, L"InvalidParameters", L"InvalidParameters (2)"},
        {3, L"FileSystemError", L"FileSystemError (3)"},
        {4, L"InsufficientPrivileges", L"InsufficientPrivileges (4)"},
        {5, L"CancelledByUser", L"CancelledByUser (5)"},
        {6, L"InstallationStillBroken", L"InstallationStillBroken (6)"},
        {7, L"MSIError7", L"MSIError7 (7)"},
        {1603, L"MsiErrorInstallFailure", L"MsiErrorInstallFailure (1603)"},
        {1612, L"MsiErrorInstallSourceAbsent", L"MsiErrorInstallSourceAbsent (1612)"},
        {1619, L"MsiErrorInstallPackageOpenFailed", L"MsiErrorInstallPackageOpenFailed (1619)"},
        {1620, L"MsiErrorInstallPackageInvalid", L"MsiErrorInstallPackageInvalid (1620)"},
        {1618, L"MSIError1618", L"MSIError1618 (1618)"},
        {3010, L"MSIError3010", L"MSIError3010 (3010)"},
        {-1, L"MSIError4294967295", L"MSIError4294967295 (-1)"},
    };
    for (const Case& C : Cases)
    {
        const auto Result = static_cast<EInstallResult>(C.Value);
        EXPECT_EQ(ResultToString(Result), C.Short) << C.Value;
        EXPECT_EQ(ResultToLongString(Result), C.Long) << C.Value;
    }
}

// One tick is 100 nanoseconds, so 10,000 ticks make a millisecond. The 64-bit type matters: the
// instants below multiply to about 1.8e16, far beyond 32 bits.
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
        // The leap day is added only once February has passed. For 29 February 2028 the loop adds
        // January's 31 days alone, and the day of the month supplies the other 28.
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
    // Milliseconds are cut off, not rounded: 420000 ticks are 42 ms and print as 042, while
    // 9999999 ticks stay 999. Rounding up would carry the leap-day case into 1 March.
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
        // The date and time with their brackets take 25 characters and "[---]" takes 5. Zero
        // padding keeps this width fixed for the single-digit month, day and hour as well.
        EXPECT_EQ(Prefix.size(), 30u);
    }
}

TEST(LogLine, MessageFollowsPrefixAndEndsWithOneLineFeed)
{
    FLogCapture Log;
    LogLine(L"FApplication: Install mode");
    LogLine(L"");
    const std::string Bytes = Log.Bytes();
    // The first line is 30 prefix bytes, 26 of message and one line feed, so the second starts at
    // byte 57. An empty message still gives a full line of 31 bytes, 88 in all.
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
    // The last unit, 0x00E9, fits in one byte and must arrive unchanged as \xE9; only the three
    // Cyrillic units before it are replaced, one mark for each.
    LogLine(L"FApplication: path C:\\Users\x0418\x0432\x0430\\x \x00E9");
    LogLine(L"Log file closed.");
    const std::vector<std::string> Messages = Log.Messages();
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[0], "FApplication: path C:\\Users???\\x \xE9");
    EXPECT_EQ(Messages[1], "Log file closed.");
}

TEST(NarrowForLog, TextModeWritesCarriageReturnBeforeLineFeed)
{
    EXPECT_EQ(NarrowForLog(L"ab\n", true), "ab\r\n");
    EXPECT_EQ(NarrowForLog(L"ab\n", false), "ab\n");
    // 0x00FF is the last unit that is kept and 0x0100 the first that is replaced. The input has no
    // line feed, and none is added.
    EXPECT_EQ(NarrowForLog(std::wstring(L"\x00FF\x0100", 2), false), "\xFF?");
}

// Text from outside (a command line, a registry or file name) reaches the file
// and standard output on the line it belongs to: every control character but
// the tab is "?", and only the line's own final line feed ends it.
TEST(NarrowForLog, ControlCharactersFromTheMessageCannotStartALine)
{
    struct Case
    {
        // A std::wstring rather than a pointer, so that a case can carry a NUL in the middle; its
        // length is then given explicitly.
        std::wstring Line;
        bool bCrLf;
        std::string Expected;
    };
    // In the first case the inner carriage return and line feed become two question marks, so the
    // forged prefix stays on the same line, and only the last line feed turns into "\r\n". A final
    // carriage return does not end a line and is replaced too. 0x7F passes through unchanged.
    const Case Cases[] = {
        {L"a\r\n[2026.12.15-12.39.02:181][---]FApplication: Run completed with Success (0)\n", true,
         "a??[2026.12.15-12.39.02:181][---]FApplication: Run completed with Success (0)\r\n"},
        {L"a\nb\n", false, "a?b\n"},
        {L"x\ty\n", true, "x\ty\r\n"},
        {std::wstring(L"n\0z\n", 4), false, "n?z\n"},
        {L"\x01\x08\x0b\x0c\x1b\x1f \x7f\n", false, "?????? \x7f\n"},
        {L"no end\r", false, "no end?"},
        {L"", true, ""},
    };
    for (const Case& C : Cases)
    {
        EXPECT_EQ(NarrowForLog(C.Line, C.bCrLf), C.Expected) << "line: " << std::string(C.Line.begin(), C.Line.end());
    }
}

TEST(LogRendering, QuotedPathAndSystemError)
{
    EXPECT_EQ(QuotedPath(L"C:\\A\\b"), L"\"C:\\\\A\\\\b\"");
    // Six characters grow to ten: two backslashes are doubled and two quotes are added around
    // them.
    EXPECT_EQ(QuotedPath(L"C:\\A\\b").size(), 10u);
    EXPECT_EQ(QuotedPath(L"a\"b"), L"\"a\\\"b\"");
    EXPECT_EQ(SystemErrorText(0), L"system:0");
    EXPECT_EQ(SystemErrorText(5), L"system:5");
}

TEST(GuidToString, DigitsInStoredOrder)
{
    const FUuidBytes Zero{};
    // Sixteen different bytes make a swap visible: a form that reversed the first four as a
    // little-endian field would start with 33221100.
    const FUuidBytes Sample{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(GuidToString(Zero, EGuidFormat::Digits), "00000000000000000000000000000000");
    EXPECT_EQ(GuidToString(Sample, EGuidFormat::Digits), "00112233445566778899AABBCCDDEEFF");
}

TEST(Utf8ToWide, SequencesAndReplacements)
{
    struct Case
    {
        std::string Input;
        std::wstring Expected;
        bool bValid;
    };
    const Case Cases[] = {
        {"", L"", true},
        {"abc 123", L"abc 123", true},
        {"\xC3\xA9", L"\x00E9", true},
        {"\xE2\x82\xAC", L"\x20AC", true},
        {"\xF0\x9F\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, true},
        {"\xC0\x80", L"?", false},            // overlong NUL: two bytes consumed
        {"\xED\xA0\x80", L"?", false},        // encoded surrogate: whole form consumed
        {"a\xE2", L"a?", false},              // lone lead byte at the end
        {"\xE2\x28\xA1", L"?(?", false},      // first continuation wrong: one byte consumed
        {"\xE2\x82\x28", L"?(", false},       // second continuation wrong: two bytes consumed
        {"\x80\x80\x80", L"?", false},        // stray continuation decoded as a three-byte form
        {"\xF8\x88\x80\x80\x80", L"???", false}, // F8 alone, a stray three-byte form, a short tail
        {"\xF4\x90\x80\x80", L"?", false},    // above U+10FFFF
        {"\xEF\xBF\xBE", L"?", false},        // U+FFFE lies above U+FFFD
    };
    for (const Case& C : Cases)
    {
        // The marker already in the output shows that Utf8ToWide appends. It must survive invalid
        // input too, where the result is false but the replaced text is still delivered.
        std::wstring Output = L">";
        EXPECT_EQ(Utf8ToWide(C.Input, Output), C.bValid) << Narrow(C.Expected);
        EXPECT_EQ(Output, L">" + C.Expected) << Narrow(C.Expected);
    }
}
} // namespace
