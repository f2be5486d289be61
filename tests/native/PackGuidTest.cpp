#include "registry/PackGuid.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string>

namespace
{
constexpr const wchar_t* WorkedExamplePacked = L"76543210BA98FEDC1032547698BADCFE";

TEST(PackGuid, PacksEveryAcceptedSpellingAndRejectsTheRest)
{
    struct Case
    {
        std::wstring Input;
        std::wstring Expected;
    };
    const Case Cases[] = {
        {L"{01234567-89AB-CDEF-0123-456789ABCDEF}", WorkedExamplePacked},
        {L"(01234567-89ab-cdef-0123-456789abcdef)", WorkedExamplePacked},
        {L"0123456789ABCDEF0123456789ABCDEF", WorkedExamplePacked},
        {L"0123456789abcdef0123456789ABCDEF", WorkedExamplePacked},
        // Separators count nowhere: misplaced, doubled or unbalanced.
        {L"-0-1-2-3456789ABCDEF0123456789ABCDE-F-", WorkedExamplePacked},
        {L"}}01234567((89AB--CDEF{0123)456789ABCDEF", WorkedExamplePacked},
        // The upgrade code of the runtime family.
        {L"{5C2E9B71-0D4A-4F68-B3E7-91A6D8C2F045}", L"17B9E2C5A4D086F43B7E196A8D2C0F54"},
        {L"", L""},
        {L"{}", L""},
        {L"0123456789ABCDEF0123456789ABCDE", L""},   // 31 digits
        {L"0123456789ABCDEF0123456789ABCDEF0", L""}, // 33 digits
        {L"{01234567-89AB-CDEF-0123-456789ABCDEF0}", L""},
        {L"0123456789ABCDEF0123456789ABCDEG", L""},
        {L"G123456789ABCDEF0123456789ABCDEF", L""},
        {L"0123456789ABCDEF 0123456789ABCDE", L""},
        {L" 0123456789ABCDEF0123456789ABCDEF", L""},
        // A letter beyond a to z is not upper-cased and is no digit.
        {L"0123456789ABCDEF0123456789ABCDE\u00e9", L""},
        {std::wstring(L"0123456789ABCDEF\0" L"123456789ABCDEF", 32), L""},
    };
    for (const Case& C : Cases)
    {
        EXPECT_EQ(PackGuid(C.Input), C.Expected) << "input: " << Narrow(C.Input);
    }
}

TEST(PackGuid, ReadsOnlyTheGivenViewOfTheText)
{
    const std::wstring Text = L"{01234567-89AB-CDEF-0123-456789ABCDEF}FFFF";
    EXPECT_EQ(PackGuid(std::wstring_view(Text).substr(0, 38)), WorkedExamplePacked);
}

TEST(PackGuid, PackingTwiceGivesBackTheUpperCaseDigits)
{
    const wchar_t* Guids[] = {
        L"{01234567-89ab-cdef-0123-456789abcdef}",
        L"{3F6A0C1E-7B2D-4E59-A8C4-1D9E2B7F6A30}",
        L"(8e4b2d6f-1a3c-4b7e-9d05-6c2f8a1e3b47)",
    };
    for (const wchar_t* Guid : Guids)
    {
        std::wstring Digits;
        for (const wchar_t C : std::wstring(Guid))
        {
            if (std::iswxdigit(C))
            {
                Digits.push_back(static_cast<wchar_t>(std::towupper(C)));
            }
        }
        const std::wstring Packed = PackGuid(Guid);
        ASSERT_EQ(Packed.size(), 32u) << Narrow(Guid);
        EXPECT_NE(Packed, Digits) << Narrow(Guid);
        EXPECT_EQ(PackGuid(Packed), Digits) << Narrow(Guid);
    }
}
} // namespace
