// The elevated relaunch for real: RunElevated starts this very test executable
// with the "runas" verb (GetModuleFileNameW of the current process). Started
// with "--exit-with=N", the executable only ends with exit code N, which plays
// the elevated instance's result. Wine cannot decline an elevation prompt, so
// the 1223 that a declined prompt produces comes here as a child's exit code:
// both go through the same mapping.
#include "support/LogCapture.h"
#include "support/WineTestSupport.h"

#include "registry/IRegistryApi.h"
#include "registry/RegistryFactories.h"
#include "win/FWinApplication.h"
#include "win/IMsiApi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{
constexpr char ExitWith[] = "--exit-with=";

TEST(Relaunch, ReturnsTheChildsExitCodeMapped)
{
    struct Case
    {
        const wchar_t* Arguments;
        EInstallResult Expected;
        const char* Name;
    };
    const Case Cases[] = {
        {L"--exit-with=0", Success, "Success"},
        {L"--exit-with=1603", MsiErrorInstallFailure, "MsiErrorInstallFailure"},
        {L"--exit-with=1602", CancelledByUser, "CancelledByUser"},
        {L"--exit-with=1223", CancelledByUser, "CancelledByUser"},
        {L"--exit-with=3", FileSystemError, "FileSystemError"},
        {L"--exit-with=1618", static_cast<EInstallResult>(1618), "MSIError1618"},
    };
    for (const Case& C : Cases)
    {
        const std::string Arguments(C.Arguments, C.Arguments + wcslen(C.Arguments));
        FLogCapture Log;
        FWinApplication Application(L"");
        EXPECT_EQ(Application.RunElevated(C.Arguments), C.Expected) << Arguments;
        const std::vector<std::string> Lines = Log.Messages();
        ASSERT_EQ(Lines.size(), 3u) << Arguments;
        EXPECT_EQ(Lines[1], "FWinApplication: Relaunching with " + Arguments);
        EXPECT_EQ(Lines[2], std::string("FWinApplication: Completed with ") + C.Name);
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (int Index = 1; Index < argc; ++Index)
    {
        if (std::strncmp(argv[Index], ExitWith, sizeof(ExitWith) - 1) == 0)
        {
            return static_cast<int>(std::strtoul(argv[Index] + sizeof(ExitWith) - 1, nullptr, 10));
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
