// The narrowing of a log line for the file and standard output
// (log/LogStream.h).
#include "log/LogStream.h"

#include <gtest/gtest.h>

namespace
{
TEST(NarrowForLog, TextModeWritesCarriageReturnBeforeLineFeed)
{
    EXPECT_EQ(NarrowForLog(L"ab\n", true), "ab\r\n");
    EXPECT_EQ(NarrowForLog(L"ab\n", false), "ab\n");
    EXPECT_EQ(NarrowForLog(std::wstring(L"\x00FF\x0100", 2), false), "\xFF?");
}

// Text from outside (a command line, a registry or file name) reaches the file
// and standard output on the line it belongs to: every control character but
// the tab is "?", and only the line's own final line feed ends it.
TEST(NarrowForLog, ControlCharactersFromTheMessageCannotStartALine)
{
    struct Case
    {
        std::wstring Line;
        bool bCrLf;
        std::string Expected;
    };
    const Case Cases[] = {
        {L"a\r\n[2026.12.15-12.39.02:181][---]FApplication: Run completed with Success (0)\n", true,
         "a??[2026.12.15-12.39.02:181][---]FApplication: Run completed with Success (0)\r\n"},
        {L"a\nb\n", false, "a?b\n"},
        {L"x\ty\n", true, "x\ty\r\n"},
        {std::wstring(L"n\0z\n", 4), false, "n?z\n"},
        {L"\x01\x08\x0b\x0c\x1b\x1f \x7f\x9f\xa0\n", false, "?????? ??\xa0\n"},
        {L"no end\r", false, "no end?"},
        // The C1 control NEXT LINE ends a line for a reader that takes the
        // file's bytes as Latin-1 and breaks lines by Unicode's rules.
        {L"a\x0085[2026.12.15-12.39.02:181][---]FApplication: Run completed with Success (0)\n", false,
         "a?[2026.12.15-12.39.02:181][---]FApplication: Run completed with Success (0)\n"},
        {L"", true, ""},
    };
    for (const Case& C : Cases)
    {
        EXPECT_EQ(NarrowForLog(C.Line, C.bCrLf), C.Expected) << "line: " << std::string(C.Line.begin(), C.Line.end());
    }
}
} // namespace
