// What a standard user can do to the elevated runs, on a platform that starts
// programs as a standard user (Wine 10): take or create the machine-wide lock,
// and write where the elevated runs keep their files. Windows refuses all of
// it (the right to create the lock's global section and the lock's access
// list, the machine tree's access list); Wine 10 enforces neither
// kernel-object nor file access lists against its standard user, and these
// cases assert what it does, so that a Wine that starts enforcing them is
// noticed (docs/windows-and-wine.md). Elevated processes come from
// QplRunElevated.exe, which starts this executable again with "runas" to
// play an elevated run holding the lock. Where every process is elevated
// (Wine 8) there is no standard user, and the cases that need one say so and
// are skipped.
//
// Started with "--report-elevation" the executable only ends with 10 when it
// is elevated and 11 when not; with "--hold-lock <folder>" it takes the lock,
// marks <folder>\held and holds the lock until <folder>\release exists.
#include "support/MachineState.h"
#include "support/WineTestSupport.h"

#include "package/ProcessElevation.h"
#include "package/WinHandles.h"
#include "tests/support/TestText.h"
#include "win/MachineLock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace
{
constexpr int Elevated = 10;
constexpr int NotElevated = 11;
// The holder's exit codes.
constexpr int Held = 0;
constexpr int TimedOut = 1;
constexpr int NotTaken = 2;
constexpr int NoRelease = 3;

bool FileExists(const std::wstring& Path)
{
    return GetFileAttributesW(Path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WaitForFile(const std::wstring& Path, int Milliseconds)
{
    for (int Waited = 0; Waited < Milliseconds; Waited += 50)
    {
        if (FileExists(Path))
        {
            return true;
        }
        Sleep(50);
    }
    return FileExists(Path);
}

bool MakeFile(const std::wstring& Path)
{
    return FUniqueHandle(CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                     nullptr))
        .IsValid();
}

int HoldLock(const std::wstring& Folder)
{
    FMachineLock Lock(1000);
    EInstallResult Failure = Success;
    if (!Lock.Acquire(Failure))
    {
        return static_cast<int>(Failure) == 1618 ? TimedOut : NotTaken;
    }
    MakeFile(Folder + L"\\held");
    return WaitForFile(Folder + L"\\release", 60000) ? Held : NoRelease;
}

std::wstring SelfPath()
{
    wchar_t Path[MAX_PATH];
    GetModuleFileNameW(nullptr, Path, MAX_PATH);
    return Path;
}

// Runs Program with Arguments in an elevated process.
FProcessResult RunElevated(const std::wstring& Program, const std::wstring& Arguments)
{
    return RunProcess(TestPathFromEnv("QPL_RUN_ELEVATED"), L"\"" + Program + L"\" " + Arguments);
}

// A folder of this test's own for the holder's marks.
std::wstring MarkFolder()
{
    wchar_t Temp[MAX_PATH];
    GetTempPathW(MAX_PATH, Temp);
    const std::wstring Folder = std::wstring(Temp) + L"qpl-standard-user";
    CreateDirectoryW(Folder.c_str(), nullptr);
    DeleteFileW((Folder + L"\\held").c_str());
    DeleteFileW((Folder + L"\\release").c_str());
    return Folder;
}

#define SKIP_WITHOUT_A_STANDARD_USER()                                                                               \
    if (IsProcessElevated())                                                                                         \
    GTEST_SKIP() << "this platform starts every process elevated: there is no standard user to try"

// The runner is how every elevated test obtains its rights, on both platforms.
TEST(StandardUser, RunnerGivesAnElevatedProcess)
{
    const FProcessResult Direct = RunProcess(SelfPath(), L"--report-elevation");
    EXPECT_EQ(Direct.ExitCode, static_cast<DWORD>(IsProcessElevated() ? Elevated : NotElevated)) << Direct.Output;
    const FProcessResult Raised = RunElevated(SelfPath(), L"--report-elevation");
    EXPECT_EQ(Raised.ExitCode, static_cast<DWORD>(Elevated)) << Raised.Output;
}

TEST(StandardUser, LockHeldByAnElevatedRun)
{
    SKIP_WITHOUT_A_STANDARD_USER();
    const std::wstring Folder = MarkFolder();
    FProcessResult Holder;
    std::thread Thread([&] { Holder = RunElevated(SelfPath(), L"--hold-lock \"" + Folder + L"\""); });
    ASSERT_TRUE(WaitForFile(Folder + L"\\held", 30000)) << "the elevated holder never took the lock";
    FMachineLock Lock(500);
    EInstallResult Failure = Success;
    const bool bTaken = Lock.Acquire(Failure);
    Lock.Release();
    MakeFile(Folder + L"\\release");
    Thread.join();
    EXPECT_EQ(Holder.ExitCode, static_cast<DWORD>(Held)) << Holder.Output;
    // The standard user does not get the lock while the elevated run holds it.
    // Wine lets it open the mutex and wait (1618 at the end of the wait), where
    // Windows refuses the open (InstallerInitFailed).
    EXPECT_FALSE(bTaken);
    EXPECT_EQ(static_cast<int>(Failure), 1618);
    // Once the elevated run has ended, the same attempt takes it.
    FMachineLock After(5000);
    EInstallResult AfterFailure = Success;
    EXPECT_TRUE(After.Acquire(AfterFailure)) << static_cast<int>(AfterFailure);
}

TEST(StandardUser, LockCreatedFirstByAStandardUser)
{
    SKIP_WITHOUT_A_STANDARD_USER();
    const std::wstring Folder = MarkFolder();
    FProcessResult Holder;
    std::thread Thread([&] { Holder = RunProcess(SelfPath(), L"--hold-lock \"" + Folder + L"\""); });
    const bool bHeld = WaitForFile(Folder + L"\\held", 30000);
    const FProcessResult Raised = RunElevated(SelfPath(), L"--hold-lock \"" + Folder + L"\"");
    MakeFile(Folder + L"\\release");
    Thread.join();
    // Wine lets a standard user make the lock's global section and mutex
    // first and hold the lock: the elevated run then waits for it and ends
    // with 1618. On Windows a standard user lacks the right to create a
    // global section outside session zero.
    EXPECT_TRUE(bHeld) << Holder.Output;
    EXPECT_EQ(Holder.ExitCode, static_cast<DWORD>(Held)) << Holder.Output;
    EXPECT_EQ(Raised.ExitCode, static_cast<DWORD>(TimedOut)) << Raised.Output;
}

TEST(StandardUser, MachineTreeOfAnElevatedRun)
{
    SKIP_WITHOUT_A_STANDARD_USER();
    const FProcessResult Install =
        RunElevated(TestPathFromEnv("QPL_TEST_INSTALLER"), L"/install productid=0f1e2d3c4b5a69788796a5b4c3d2e1f0 /quiet");
    ASSERT_EQ(Install.ExitCode, 0u) << Install.Output;
    const std::wstring Folder = MachineInstallerFolder();
    ASSERT_TRUE(FileExists(Folder + L"\\Logs")) << Narrow(Folder);
    const bool bFile = MakeFile(Folder + L"\\planted.txt");
    const DWORD FileError = GetLastError();
    const std::wstring RunDirectory = Folder + L"\\{00000000-0000-0000-0000-000000000001}";
    const bool bDirectory = CreateDirectoryW(RunDirectory.c_str(), nullptr) != 0;
    const DWORD DirectoryError = GetLastError();
    const bool bPlanted = MakeFile(RunDirectory + L"\\package.msi");
    const bool bLog = MakeFile(Folder + L"\\Logs\\planted.log");
    // Wine keeps no access list on files (it maps one onto the Unix mode bits,
    // and every Wine process is the same Unix user), so the standard user
    // writes everywhere in the tree that Windows would close to it.
    EXPECT_TRUE(bFile) << FileError;
    EXPECT_TRUE(bDirectory) << DirectoryError;
    EXPECT_TRUE(bPlanted);
    EXPECT_TRUE(bLog);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--report-elevation") == 0)
    {
        return IsProcessElevated() ? Elevated : NotElevated;
    }
    if (argc == 3 && std::strcmp(argv[1], "--hold-lock") == 0)
    {
        return HoldLock(std::wstring(argv[2], argv[2] + std::strlen(argv[2])));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
