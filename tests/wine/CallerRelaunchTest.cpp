// A standard user's caller starts the product, which relaunches itself with
// "runas": the real relaunch, the real elevated child, each process's log in
// its own folder (the parent's in the user's, the child's in the machine's)
// and the child's exit code handed back to the caller. Needs a platform that
// starts programs as a standard user (Wine 10); where every process is
// elevated the product never relaunches, and the cases say so and are skipped
// (there the test build QPLInstallerUnelevated.exe plays the relaunch, in
// SystemScenariosTest.cpp).
#include "support/MachineState.h"
#include "support/TestFiles.h"
#include "support/WineTestSupport.h"

#include "package/ProcessElevation.h"
#include "package/WinHandles.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const std::wstring ProductA = L"0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// The only program log in Folder, or empty (and a failure) when there is not exactly one.
std::string OnlyLog(const std::wstring& Folder)
{
    const std::vector<std::wstring> Names = NamesIn(Folder, L"QPLInstaller-*");
    EXPECT_EQ(Names.size(), 1u) << Narrow(Folder);
    return Names.size() == 1 ? ReadWholeFile(Folder + L"\\" + Names[0]) : std::string();
}

struct FRelaunchCase
{
    // Something in the machine's way before the run, or null.
    const wchar_t* FileInTheWay;
    DWORD ExitCode;
    const char* Completed;
    bool bInstalled;
};

// One standard user's run in a fresh prefix, and what it left.
void ExpectRelaunch(const FRelaunchCase& C)
{
    if (C.FileInTheWay != nullptr)
    {
        ASSERT_TRUE(FUniqueHandle(CreateFileW(C.FileInTheWay, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr))
                        .IsValid());
    }
    const std::wstring Arguments = L"/install productid=" + ProductA + L" /quiet";
    const FProcessResult Run = RunProcess(TestPathFromEnv("QPL_TEST_INSTALLER"), Arguments);
    const std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Elevation required")) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FWinApplication: Relaunching with " + Narrow(Arguments) + " /selfelevated"))
        << Run.Output;
    EXPECT_TRUE(HasLine(Lines, C.Completed)) << Run.Output;
    EXPECT_FALSE(HasLine(Lines, "FApplication: Running fresh installation using bundled MSI"))
        << "the first process must leave the work to the elevated one\n" << Run.Output;
    EXPECT_EQ(RuntimeInstalled(), C.bInstalled);
    EXPECT_EQ(RegisteredIds(), C.bInstalled ? std::vector<std::wstring>{ProductA} : std::vector<std::wstring>{});

    // The parent's log, in the user's folder, is the one the caller saw.
    const std::string ParentLog = OnlyLog(UserLogFolder());
    EXPECT_TRUE(HasLine(LogMessages(ParentLog), "FApplication: Elevation required")) << ParentLog;
    // The child's, in the machine's folder, shows the work; there is none
    // when the machine's folder could not be made.
    const std::wstring MachineLogs = MachineInstallerFolder() + L"\\Logs";
    if (C.bInstalled)
    {
        const std::string ChildLog = OnlyLog(MachineLogs);
        EXPECT_TRUE(HasLine(LogMessages(ChildLog), "FApplication: Running fresh installation using bundled MSI"))
            << ChildLog;
    }
    else
    {
        EXPECT_TRUE(NamesIn(MachineLogs, L"QPLInstaller-*").empty());
    }
}

#define SKIP_WITHOUT_A_STANDARD_USER()                                                                               \
    if (IsProcessElevated())                                                                                         \
    GTEST_SKIP() << "this platform starts every process elevated: the product never relaunches itself"

TEST(CallerRelaunch, ElevatedChildInstallsAndRegisters)
{
    SKIP_WITHOUT_A_STANDARD_USER();
    ExpectRelaunch({nullptr, 0, "FWinApplication: Completed with Success", true});
}

// The elevated child cannot make the product data directory, so it installs
// nothing and ends with FileSystemError, which the parent hands back.
TEST(CallerRelaunch, ChildsFailureIsHandedBack)
{
    SKIP_WITHOUT_A_STANDARD_USER();
    ExpectRelaunch({L"C:\\ProgramData\\Quorvel", 3, "FWinApplication: Completed with FileSystemError", false});
}
} // namespace
