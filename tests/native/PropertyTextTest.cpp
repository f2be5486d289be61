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
    // What follows the token is not looked at.
    EXPECT_EQ(FindToken(L"/xy", L"/x"), 0u);
    EXPECT_EQ(FindToken(L"/x\ty", L"/x"), 0u);
    EXPECT_EQ(FindToken(L"k=v", L"k="), 0u);
    // Occurrences inside a quoted value are passed over; the first outside counts.
    EXPECT_EQ(FindToken(L"a=\"/x\" /x", L"/x"), 7u);
    EXPECT_EQ(FindToken(L"a=\"/x\"\"/x\"", L"/x"), std::wstring::npos);
    EXPECT_EQ(FindToken(L"a=\" /x\"", L"/x"), std::wstring::npos);
}

TEST(ValueFrom, EndsAtTheFirstSpace)
{
    EXPECT_EQ(ValueFrom(L"k=ab\tc d", 2), L"ab\tc");
    EXPECT_EQ(ValueFrom(L"k=ab\nc", 2), L"ab\nc");
    EXPECT_EQ(ValueFrom(L"k=ab", 2), L"ab");
    EXPECT_EQ(ValueFrom(L"k= ab", 2), L"");
}
} // namespace
