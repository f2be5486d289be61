// UTF-8 to UTF-16 with "?" for what is not UTF-8 (app/Utf8Text.h).
#include "app/Utf8Text.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

namespace
{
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
        std::wstring Output = L">";
        EXPECT_EQ(Utf8ToWide(C.Input, Output), C.bValid) << Narrow(C.Expected);
        EXPECT_EQ(Output, L">" + C.Expected) << Narrow(C.Expected);
    }
}
} // namespace
