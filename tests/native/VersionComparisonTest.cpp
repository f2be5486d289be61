// The installed version against the carried one and the caller's minimum,
// with a carried version of the test's own, so that the cases hold whatever
// version the build carries.
#include "app/VersionComparison.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace
{
std::string Text(const FVersion& Version)
{
    return std::to_string(Version.Major) + "." + std::to_string(Version.Minor) + "." + std::to_string(Version.Patch);
}

TEST(CompareInstalledVersion, Table)
{
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
    const FVersion Carried{5, 8, 1};
    const FVersion None{};
    struct Case
    {
        FVersion Installed;
        FVersion Minimum;
        bool bOutOfDate;
        bool bNewer;
    };
    const Case Cases[] = {
        // Without a minimum the carried version is the target.
        {{5, 8, 1}, None, false, false},
        {{5, 8, 0}, None, true, false},
        {{5, 8, 2}, None, false, true},
        {None, None, true, false},
        // The first part that differs decides.
        {{4, 99, 99}, None, true, false},
        {{6, 0, 0}, None, false, true},
        {{5, 9, 0}, None, false, true},
        {{5, 7, Max}, None, true, false},
        // Parts compare as signed numbers.
        {{-5, 0, 0}, None, true, false},
        {{Min, Min, Min}, None, true, false},
        {{Max, Max, Max}, None, false, true},
        // A complete minimum below the carried version is the target.
        {{5, 7, 9}, {5, 7, 0}, false, false},
        {{5, 7, 9}, {5, 7, 9}, false, false},
        {{5, 7, 9}, {5, 8, 0}, true, false},
        {{0, 0, 0}, {0, 0, 0}, false, false},
        {None, {0, 0, 0}, true, false},
        // A minimum at or above the carried version is capped at it.
        {{5, 8, 1}, {9, 0, 0}, false, false},
        {{5, 8, 1}, {5, 8, 2}, false, false},
        {{5, 8, 0}, {5, 8, 2}, true, false},
        {{5, 8, 0}, {5, 8, 1}, true, false},
        // An incomplete or negative minimum falls back to the carried version.
        {{5, 7, 9}, {5, 7, -1}, true, false},
        {{5, 8, 0}, {1, -2, 3}, true, false},
        {{5, 8, 0}, {-1, 0, 0}, true, false},
    };
    for (const Case& C : Cases)
    {
        const FVersionComparison Comparison = CompareInstalledVersion(C.Installed, C.Minimum, Carried);
        const std::string Label = Text(C.Installed) + " against minimum " + Text(C.Minimum);
        EXPECT_EQ(Comparison.bIsOutOfDate, C.bOutOfDate) << Label;
        EXPECT_EQ(Comparison.bInstalledIsNewer, C.bNewer) << Label;
    }
}
} // namespace
