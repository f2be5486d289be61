// The run's package directory: below the product data directory's installer
// folder, named after a new UUID; none at all without a data directory.
#include "app/RunDirectoryName.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

namespace
{
const FUuidBytes SampleUuid{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

TEST(RunDirectoryName, NamedAfterTheUuidBelowTheDataDirectory)
{
    struct Case
    {
        std::wstring DataDirectory;
        FUuidBytes Uuid;
        std::wstring TempDirectory;
    };
    const std::wstring Data = L"C:\\ProgramData\\Quorvel\\QuorvelPlatform";
    const Case Cases[] = {
        {Data, SampleUuid, Data + L"\\QPLInstaller\\00112233445566778899AABBCCDDEEFF"},
        {L"D:\\Data\\", SampleUuid, L"D:\\Data\\QPLInstaller\\00112233445566778899AABBCCDDEEFF"},
        {L"D:/Data/", SampleUuid, L"D:/Data/QPLInstaller\\00112233445566778899AABBCCDDEEFF"},
        // No UUID could be made: every such run shares the all-zero name.
        {Data, FUuidBytes{}, Data + L"\\QPLInstaller\\00000000000000000000000000000000"},
    };
    for (const Case& C : Cases)
    {
        const FRunDirectoryName Name = NameRunDirectory(C.DataDirectory, C.Uuid);
        EXPECT_EQ(Name.TempDirectory, C.TempDirectory) << Narrow(C.DataDirectory);
        EXPECT_EQ(Name.MsiPath, C.TempDirectory + L"\\QuorvelPlatform.msi") << Narrow(C.DataDirectory);
    }
}

// A relative path would put the package into the working directory, which
// for an elevated process is System32.
TEST(RunDirectoryName, NoneWithoutADataDirectory)
{
    const FRunDirectoryName Name = NameRunDirectory(L"", SampleUuid);
    EXPECT_EQ(Name.TempDirectory, L"");
    EXPECT_EQ(Name.MsiPath, L"");
}
} // namespace
