#include "package/PathJoin.h"

#include <gtest/gtest.h>

namespace
{
// One backslash between the parts, never two, and none in front of a part
// that stands alone.
TEST(JoinPath, OneSeparatorBetweenTheParts)
{
    struct FCase
    {
        const wchar_t* Left;
        const wchar_t* Right;
        const wchar_t* Expected;
    };
    const FCase Cases[] = {
        {L"C:\\ProgramData", L"QPLInstaller", L"C:\\ProgramData\\QPLInstaller"},
        {L"C:\\", L"QPLInstaller", L"C:\\QPLInstaller"},
        {L"C:/ProgramData/", L"QPLInstaller", L"C:/ProgramData/QPLInstaller"},
        {L"", L"QPLInstaller", L"QPLInstaller"},
        {L"SOFTWARE\\Quorvel Studios\\QPL", L"RegisteredProducts",
         L"SOFTWARE\\Quorvel Studios\\QPL\\RegisteredProducts"},
        {L"C:\\Run", L"", L"C:\\Run\\"},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(JoinPath(Case.Left, Case.Right), Case.Expected)
            << "left " << testing::PrintToString(std::wstring(Case.Left)) << ", right "
            << testing::PrintToString(std::wstring(Case.Right));
    }
}
} // namespace
