#include "log/LogRetention.h"

#include <gtest/gtest.h>

namespace
{
TEST(IsExpiredLog, NameAndAgeInWholeHours)
{
    constexpr std::int64_t Now = 1800000000;
    constexpr std::int64_t Hour = 3600;
    struct Case
    {
        const wchar_t* Name;
        std::int64_t AgeSeconds;
        bool bExpired;
    };
    const Case Cases[] = {
        {L"QPLInstaller-2026.01.02-03.04.05.log", 337 * Hour, true},
        {L"x.log", 336 * Hour + 59 * 60, false},  // 336 whole hours: kept
        {L"x.log", 337 * Hour - 1, false},
        {L"x.log", 336 * Hour, false},
        {L"MSI-Install-2026.01.02-03.04.05.log", 5000 * Hour, true},
        {L"x.log", Now, true},                    // modification time unreadable: 0
        {L"x.LOG", 5000 * Hour, false},           // letter case counts
        {L"x.log.txt", 5000 * Hour, false},
        {L"xlog", 5000 * Hour, false},
        {L".log", 5000 * Hour, false},            // a name, not an extension
        {L"x.log", -400 * Hour, false},           // in the future
    };
    for (const Case& C : Cases)
    {
        EXPECT_EQ(IsExpiredLog(C.Name, Now - C.AgeSeconds, Now), C.bExpired)
            << std::string(C.Name, C.Name + wcslen(C.Name)) << " aged " << C.AgeSeconds << " s";
    }
}
} // namespace
