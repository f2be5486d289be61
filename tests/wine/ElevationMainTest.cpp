// The elevated relaunch for real: RelaunchElevated starts this very test executable
// with the "runas" verb (GetModuleFileNameW of the current process). Started
// with "--exit-with=N", the executable only ends with exit code N, which plays
// the elevated instance's result. Wine cannot decline an elevation prompt, so
// the 1223 that a declined prompt produces comes here as a child's exit code:
// both go through the same mapping.
#include "tests/support/LogCapture.h"
#include "tests/wine/support/ImportPatch.h"
#include "tests/wine/support/WineTestSupport.h"

#include "win/Elevation.h"
#include "win/RunLock.h"

#include <shellapi.h>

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
        FRunLock NotTaken;
        EXPECT_EQ(RelaunchElevated(C.Arguments, NotTaken), C.Expected) << Arguments;
        const std::vector<std::string> Lines = Log.Messages();
        ASSERT_EQ(Lines.size(), 2u) << Arguments;
        EXPECT_EQ(Lines[0], "FWinApplication: Relaunching with " + Arguments);
        EXPECT_EQ(Lines[1], std::string("FWinApplication: Completed with ") + C.Name);
    }
}

using FShellExecuteExW = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
DWORD LaunchError = 0;
int LaunchAttempts = 0;

BOOL WINAPI FailingShellExecuteExW(SHELLEXECUTEINFOW*)
{
    ++LaunchAttempts;
    SetLastError(LaunchError);
    return FALSE;
}

// The launch itself fails: its error code is the result, 1223 (a declined
// prompt) mapped to CancelledByUser, every other code passed on as it is.
TEST(Relaunch, LaunchFailureGivesItsErrorCode)
{
    struct Case
    {
        DWORD Error;
        EInstallResult Expected;
        const char* Name;
    };
    const Case Cases[] = {
        {ERROR_CANCELLED, CancelledByUser, "CancelledByUser"},
        {ERROR_FILE_NOT_FOUND, InvalidParameters, "InvalidParameters"},
        {ERROR_NO_ASSOCIATION, static_cast<EInstallResult>(1155), "MSIError1155"},
    };
    for (const Case& C : Cases)
    {
        FImportPatch Patch("shell32.dll", "ShellExecuteExW", reinterpret_cast<void*>(&FailingShellExecuteExW));
        ASSERT_TRUE(Patch.IsActive());
        LaunchError = C.Error;
        LaunchAttempts = 0;
        FLogCapture Log;
        FRunLock NotTaken;
        EXPECT_EQ(RelaunchElevated(L"--exit-with=0", NotTaken), C.Expected) << C.Error;
        EXPECT_EQ(LaunchAttempts, 1) << C.Error;
        const std::vector<std::string> Expected = {"FWinApplication: Relaunching with --exit-with=0",
                                                   std::string("FWinApplication: Completed with ") + C.Name};
        EXPECT_EQ(Log.MessagesStartingWith("FWinApplication: "), Expected) << C.Error;
    }
}

int ExitCodeReads = 0;

BOOL WINAPI FailingGetExitCodeProcess(HANDLE, LPDWORD)
{
    ++ExitCodeReads;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// The child ran and ended with 0, but its exit code cannot be read: 259.
TEST(Relaunch, UnreadableExitCodeGives259)
{
    FImportPatch Patch("kernel32.dll", "GetExitCodeProcess", reinterpret_cast<void*>(&FailingGetExitCodeProcess));
    ASSERT_TRUE(Patch.IsActive());
    FLogCapture Log;
    FRunLock NotTaken;
    EXPECT_EQ(RelaunchElevated(L"--exit-with=0", NotTaken), static_cast<EInstallResult>(259));
    EXPECT_EQ(ExitCodeReads, 1);
    const std::vector<std::string> Expected = {"FWinApplication: Relaunching with --exit-with=0",
                                               "FWinApplication: Completed with MSIError259"};
    EXPECT_EQ(Log.MessagesStartingWith("FWinApplication: "), Expected);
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
