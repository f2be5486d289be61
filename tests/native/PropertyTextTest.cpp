// The matching rule every switch and key is found by, and the extent of a key's value.
#include "app/PropertyText.h"

#include <gtest/gtest.h>

namespace
{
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
