// The matching rule as ReplaceToken and ExtractTokenValue apply it to the two
// property texts.
#include "tests/native/AppTestSupport.h"

#include "app/PropertyText.h"
#include "tests/support/TestText.h"

namespace
{
class ReplaceTokenTest : public FApplicationTest
{
};

TEST_F(ReplaceTokenTest, MatchingRule)
{
    struct Case
    {
        std::wstring CommandLine;
        const wchar_t* Token;
        const wchar_t* Replacement;
        bool bFound;
        std::wstring Properties;
        std::wstring LowerProperties;
    };
    const Case Cases[] = {
        {L"/install", L"/install", L"", true, L"", L""},
        {L"a /install b", L"/install", L"", true, L"a  b", L"a  b"},
        {L"a /install", L"/install", L"", true, L"a ", L"a "},
        {L"/INSTALL", L"/install", L"", true, L"", L""},
        {L"/InStAlL x", L"/install", L"", true, L" x", L" x"},
        // A switch is a whole token: the first occurrence, "/installer", does not count.
        {L"/installer", L"/install", L"", false, L"/installer", L"/installer"},
        {L"/installer /install", L"/install", L"", false, L"/installer /install", L"/installer /install"},
        {L"/install\tx", L"/install", L"", true, L"\tx", L"\tx"},
        // Switch text inside a quoted value is the value's.
        {L"N=\"/install\"", L"/install", L"", false, L"N=\"/install\"", L"n=\"/install\""},
        {L"N=\"a /install\" /install", L"/install", L"", true, L"N=\"a /install\" ", L"n=\"a /install\" "},
        {L"/install /install", L"/install", L"", true, L" /install", L" /install"},
        {L"x/install", L"/install", L"", false, L"x/install", L"x/install"},
        // Only the first occurrence is looked at, even when a later one would count.
        {L"x/install /install", L"/install", L"", false, L"x/install /install", L"x/install /install"},
        {L"\t/install", L"/install", L"", true, L"\t", L"\t"},
        {L"\n/install", L"/install", L"", true, L"\n", L"\n"},
        {L"\v/install", L"/install", L"", true, L"\v", L"\v"},
        {L"\f/install", L"/install", L"", true, L"\f", L"\f"},
        {L"\r/install", L"/install", L"", true, L"\r", L"\r"},
        // No unit outside U+0009..U+000D and U+0020 is whitespace.
        {L"\x00A0/install", L"/install", L"", false, L"\x00A0/install", L"\x00A0/install"},
        {L"\x0085/install", L"/install", L"", false, L"\x0085/install", L"\x0085/install"},
        {L"\x2003/install", L"/install", L"", false, L"\x2003/install", L"\x2003/install"},
        {L"\x3000/install", L"/install", L"", false, L"\x3000/install", L"\x3000/install"},
        {L"\x0008/install", L"/install", L"", false, L"\x0008/install", L"\x0008/install"},
        {L"/uninstall", L"/install", L"", false, L"/uninstall", L"/uninstall"},
        {L"a /Uninstall b", L"/uninstall", L"REMOVE=ALL", true, L"a REMOVE=ALL b", L"a remove=all b"},
        {L"", L"/quiet", L"", false, L"", L""},
        {L"/qui", L"/quiet", L"", false, L"/qui", L"/qui"},
    };
    for (const Case& C : Cases)
    {
        FFakeApplication App(C.CommandLine);
        EXPECT_EQ(App.ReplaceToken(C.Token, C.Replacement), C.bFound) << Narrow(C.CommandLine);
        EXPECT_EQ(App.MsiProperties, C.Properties) << Narrow(C.CommandLine);
        EXPECT_EQ(App.LowerMsiProperties, C.LowerProperties) << Narrow(C.CommandLine);
    }
}

TEST_F(ReplaceTokenTest, ExtractTokenValue)
{
    struct Case
    {
        std::wstring CommandLine;
        const wchar_t* Key;
        const wchar_t* Replacement;
        bool bFromLower;
        bool bFound;
        std::wstring Value;
        std::wstring Properties;
        std::wstring LowerProperties;
    };
    const Case Cases[] = {
        {L"productid=ABC def", L"productid=", L"QPLPRODUCTID=", true, true, L"abc",
         L"QPLPRODUCTID=ABC def", L"qplproductid=abc def"},
        {L"productid=ABC def", L"productid=", L"QPLPRODUCTID=", false, true, L"ABC",
         L"QPLPRODUCTID=ABC def", L"qplproductid=abc def"},
        {L"x ProductId=Ab", L"productid=", L"QPLPRODUCTID=", true, true, L"ab",
         L"x QPLPRODUCTID=Ab", L"x qplproductid=ab"},
        // Any whitespace ends the value.
        {L"productid=ab\tcd ef", L"productid=", L"QPLPRODUCTID=", true, true, L"ab",
         L"QPLPRODUCTID=ab\tcd ef", L"qplproductid=ab\tcd ef"},
        {L"a productid=", L"productid=", L"QPLPRODUCTID=", true, true, L"", L"a QPLPRODUCTID=", L"a qplproductid="},
        {L"productid= x", L"productid=", L"QPLPRODUCTID=", true, true, L"", L"QPLPRODUCTID= x", L"qplproductid= x"},
        {L"QPLPRODUCTID=abc", L"productid=", L"QPLPRODUCTID=", true, false, L"untouched",
         L"QPLPRODUCTID=abc", L"qplproductid=abc"},
        {L"y", L"productid=", L"QPLPRODUCTID=", true, false, L"untouched", L"y", L"y"},
        {L"MinVersion=5.8.1 X=1", L"minversion=", L"minversion=", true, true, L"5.8.1",
         L"minversion=5.8.1 X=1", L"minversion=5.8.1 x=1"},
        {L"p=\x0100Z minversion=\x0130X", L"minversion=", L"minversion=", false, true, L"\x0130X",
         L"p=\x0100Z minversion=\x0130X", L"p=\x0100z minversion=\x0130x"},
    };
    for (const Case& C : Cases)
    {
        FFakeApplication App(C.CommandLine);
        std::wstring Value = L"untouched";
        EXPECT_EQ(App.ExtractTokenValue(C.Key, C.Replacement, Value, C.bFromLower), C.bFound)
            << Narrow(C.CommandLine);
        EXPECT_EQ(Value, C.Value) << Narrow(C.CommandLine);
        EXPECT_EQ(App.MsiProperties, C.Properties) << Narrow(C.CommandLine);
        EXPECT_EQ(App.LowerMsiProperties, C.LowerProperties) << Narrow(C.CommandLine);
    }
}

TEST(FindToken, StartsAndBoundaries)
{
    EXPECT_EQ(FindToken(L"/x", L"/x"), 0u);
    EXPECT_EQ(FindToken(L"a /x", L"/x"), 2u);
    EXPECT_EQ(FindToken(L"a/x /x", L"/x"), std::wstring::npos);
    EXPECT_EQ(FindToken(L"", L"/x"), std::wstring::npos);
    // A switch ends at whitespace or the end; a key is followed by its value.
    EXPECT_EQ(FindToken(L"/xy", L"/x"), std::wstring::npos);
    EXPECT_EQ(FindToken(L"/x\ty", L"/x"), 0u);
    EXPECT_EQ(FindToken(L"k=v", L"k="), 0u);
    // Occurrences inside a quoted value are passed over; the first outside counts.
    EXPECT_EQ(FindToken(L"a=\"/x\" /x", L"/x"), 7u);
    EXPECT_EQ(FindToken(L"a=\"/x\"\"/x\"", L"/x"), std::wstring::npos);
    EXPECT_EQ(FindToken(L"a=\" /x\"", L"/x"), std::wstring::npos);
}

TEST(ValueFrom, EndsAtAnyWhitespace)
{
    EXPECT_EQ(ValueFrom(L"k=ab\tc", 2), L"ab");
    EXPECT_EQ(ValueFrom(L"k=ab\nc", 2), L"ab");
    EXPECT_EQ(ValueFrom(L"k=ab", 2), L"ab");
    EXPECT_EQ(ValueFrom(L"k= ab", 2), L"");
}
} // namespace
