/*
 * Checks a substring search that skips text inside double quotes and returns a pointer to the
 * first match, or null.
 */
#include "registry/FStringHelper.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(FStringHelperStrfind, FindsOutsideDoubleQuotes)
{
    struct Case
    {
        const wchar_t* Text;
        const wchar_t* Find;
        bool bCaseSensitive;
        int Expected; // index of the match, -1 for none
    };
    // A quote switches the state before a match is tried at its own position. In "a" the quote at
    // index 0 opens and cannot match, while the one at index 2 closes and does. An empty search
    // text matches at the first position outside quotes, so an empty text, which has no position,
    // gives -1. Only ASCII letters are folded: "[" and "{" or "@" and "`" differ by 0x20 just as
    // "A" and "a" do, yet must stay distinct.
    const Case Cases[] = {
        {L"true", L"true", false, 0},
        {L"TRUE", L"true", false, 0},
        {L"TRUE", L"true", true, -1},
        {L"TrUe", L"tRuE", false, 0},
        {L"untrue", L"true", false, 2},
        {L"\"a\"true", L"true", false, 3},
        {L"\"true\"", L"true", false, -1},
        {L"\"true\"true", L"true", false, 6},
        {L"\"true", L"true", false, -1},
        {L"\"\"true", L"true", false, 2},
        {L"\"x\"\"true\"", L"true", false, -1},
        {L"\"", L"\"", false, -1},
        {L"a\"", L"\"", false, -1},
        {L"\"a\"", L"\"", false, 2},
        {L"tru", L"true", false, -1},
        {L"", L"true", false, -1},
        {L"", L"", false, -1},
        {L"abc", L"", false, 0},
        {L"\"abc", L"", false, -1},
        {L"\"a\"bc", L"", false, 2},
        {L"\x00C9\x00E9", L"\x00E9", false, 1},
        {L"\x00C9", L"\x00E9", false, -1},
        {L"[true", L"{TRUE", false, -1},
        {L"@TRUE", L"`true", false, -1},
    };
    for (const Case& C : Cases)
    {
        const wchar_t* Found = FStringHelper::Strfind(C.Text, C.Find, C.bCaseSensitive);
        // The null test comes first because a difference with a null pointer has no meaning.
        const int Index = Found == nullptr ? -1 : static_cast<int>(Found - C.Text);
        EXPECT_EQ(Index, C.Expected) << "text '" << Narrow(C.Text) << "', find '" << Narrow(C.Find)
                                     << "', case sensitive " << C.bCaseSensitive;
    }
}

TEST(FStringHelperStrfind, NullTextsFindNothing)
{
    EXPECT_EQ(FStringHelper::Strfind(nullptr, L"true", false), nullptr);
    EXPECT_EQ(FStringHelper::Strfind(L"true", nullptr, false), nullptr);
    EXPECT_EQ(FStringHelper::Strfind(nullptr, nullptr, true), nullptr);
}
} // namespace
