// The result codes' log names, short and long (app/EInstallResult.h).
#include "app/EInstallResult.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
TEST(ResultToString, NamesAndForms)
{
    struct Case
    {
        std::int32_t Value;
        const wchar_t* Short;
        const wchar_t* Long;
    };
    const Case Cases[] = {
        {0, L"Success", L"Success (0)"},
        {1, L"InstallerInitFailed", L"InstallerInitFailed (1)"},
        {2, L"InvalidParameters", L"InvalidParameters (2)"},
        {3, L"FileSystemError", L"FileSystemError (3)"},
        {4, L"InsufficientPrivileges", L"InsufficientPrivileges (4)"},
        {5, L"CancelledByUser", L"CancelledByUser (5)"},
        {6, L"InstallationStillBroken", L"InstallationStillBroken (6)"},
        {7, L"MSIError7", L"MSIError7 (7)"},
        {1603, L"MsiErrorInstallFailure", L"MsiErrorInstallFailure (1603)"},
        {1612, L"MsiErrorInstallSourceAbsent", L"MsiErrorInstallSourceAbsent (1612)"},
        {1619, L"MsiErrorInstallPackageOpenFailed", L"MsiErrorInstallPackageOpenFailed (1619)"},
        {1620, L"MsiErrorInstallPackageInvalid", L"MsiErrorInstallPackageInvalid (1620)"},
        {1618, L"MSIError1618", L"MSIError1618 (1618)"},
        {3010, L"MSIError3010", L"MSIError3010 (3010)"},
        {-1, L"MSIError4294967295", L"MSIError4294967295 (-1)"},
    };
    for (const Case& C : Cases)
    {
        const auto Result = static_cast<EInstallResult>(C.Value);
        EXPECT_EQ(ResultToString(Result), C.Short) << C.Value;
        EXPECT_EQ(ResultToLongString(Result), C.Long) << C.Value;
    }
}
} // namespace
