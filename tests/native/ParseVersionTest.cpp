// The program's reading of a version text, over the table the detection
// script's reading runs over too.
#include "app/ParseVersion.h"
#include "tests/support/TestText.h"
#include "tests/support/VersionTextCases.h"

#include <gtest/gtest.h>

namespace
{
TEST(ParseVersion, Table)
{
    for (const FVersionTextCase& C : VersionTextCases())
    {
        const FVersion Version = ParseVersion(C.Text);
        EXPECT_EQ(Version.Major, C.Major) << Narrow(C.Text);
        EXPECT_EQ(Version.Minor, C.Minor) << Narrow(C.Text);
        EXPECT_EQ(Version.Patch, C.Patch) << Narrow(C.Text);
    }
}
} // namespace
