// What a standard user can do to the elevated runs, on a platform that starts
// programs as a standard user (Wine 10): take names in the kernel's object
// namespace, make or hold the machine-wide lock's folder and file, and write
// where the elevated runs keep their files. Names change nothing on any
// platform, since the lock has none; Windows refuses the rest (only
// administrators may create below Common Files, the lock's file opens for
// SYSTEM and the Administrators alone, the machine tree's access list); Wine
// 10 enforces no file access list against its standard user, and these cases
// assert what it does, so that a Wine that starts enforcing them is noticed
// (docs/windows-and-wine.md). Elevated processes come from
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

#include "log/LogLine.h"
#include "package/ProcessElevation.h"
#include "package/RuntimeIdentity.h"
#include "package/WinHandles.h"
#include "tests/support/TestText.h"
#include "win/MachineLock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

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
    // Wine lets it open the lock's file and wait (1618 at the end of the
    // wait), where Windows refuses the open (InstallerInitFailed).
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
    // Wine lets a standard user make the lock's folder and file first and
    // hold the lock: the elevated run then waits for it and ends with 1618.
    // On Windows a standard user may not create below Common Files, and could
    // not open a file made there by an elevated run.
    EXPECT_TRUE(bHeld) << Holder.Output;
    EXPECT_EQ(Holder.ExitCode, static_cast<DWORD>(Held)) << Holder.Output;
    EXPECT_EQ(Raised.ExitCode, static_cast<DWORD>(TimedOut)) << Raised.Output;
}

// Objects of every type the kernel's namespace holds, made by the standard
// user under the names a lock of the runtime's family would be known by, in
// the global and the session namespace, and held: the lock has no such name,
// so two elevated installs at once still take it one after the other, on
// Windows as here.
TEST(StandardUser, NamesOfAnyTypeTakenFirstChangeNothing)
{
    SKIP_WITHOUT_A_STANDARD_USER();
    const std::wstring Family = std::wstring(L"QuorvelPlatformInstaller-RuntimeFamily-") + RuntimeFamilyUpgradeCode;
    std::vector<FUniqueHandle> Held;
    const std::wstring Global = L"Global\\" + Family;
    const std::wstring Local = L"Local\\" + Family;
    Held.emplace_back(CreateEventW(nullptr, TRUE, FALSE, Global.c_str()));
    Held.emplace_back(CreateMutexW(nullptr, TRUE, Local.c_str()));
    Held.emplace_back(CreateSemaphoreW(nullptr, 0, 1, (Global + L"-lock").c_str()));
    Held.emplace_back(CreateWaitableTimerW(nullptr, TRUE, (Local + L"-lock").c_str()));
    Held.emplace_back(CreateJobObjectW(nullptr, (Global + L"-job").c_str()));
    Held.emplace_back(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                         (Local + L"-section").c_str()));
    for (const FUniqueHandle& Object : Held)
    {
        ASSERT_TRUE(Object.IsValid());
    }
    const std::wstring Installer = TestPathFromEnv("QPL_TEST_INSTALLER");
    const std::wstring Ids[] = {L"0f1e2d3c4b5a69788796a5b4c3d2e1f0", L"a0b1c2d3e4f5a6b7c8d9eaf0b1c2d3e4"};
    FProcessResult Runs[2];
    std::thread Second([&] { Runs[1] = RunElevated(Installer, L"/install productid=" + Ids[1] + L" /quiet"); });
    Runs[0] = RunElevated(Installer, L"/install productid=" + Ids[0] + L" /quiet");
    Second.join();
    for (const FProcessResult& Run : Runs)
    {
        EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
        EXPECT_FALSE(HasLineStarting(LogMessages(Run.Output), "FWinApplication: Could not")) << Run.Output;
    }
    const std::vector<std::wstring> Registered = RegisteredIds();
    EXPECT_EQ(Registered.size(), 2u);
    EXPECT_EQ(LogFiles(L"MSI-Install-").size(), 1u) << "both runs installed the runtime: they did not take turns";
}

// The lock's folder and file made first by the standard user, without the
// lock's access list: the file is readable by others, so the elevated run
// does not use it and ends with 1, naming it. On Windows the standard user
// may not create below Common Files, so the run never meets such a file.
TEST(StandardUser, LockFilePlantedByAStandardUser)
{
    SKIP_WITHOUT_A_STANDARD_USER();
    std::wstring Folder;
    std::wstring File;
    ASSERT_TRUE(MachineLockFolder(Folder) && MachineLockFile(File));
    ASSERT_TRUE(CreateDirectoryW(Folder.c_str(), nullptr)) << GetLastError();
    ASSERT_TRUE(MakeFile(File)) << GetLastError();
    const FProcessResult Run =
        RunElevated(TestPathFromEnv("QPL_TEST_INSTALLER"), L"/install productid=0f1e2d3c4b5a69788796a5b4c3d2e1f0 /quiet");
    EXPECT_EQ(Run.ExitCode, 1u) << Run.Output;
    EXPECT_TRUE(HasLineStarting(LogMessages(Run.Output),
                                "FWinApplication: Not using the installation lock " + Narrow(QuotedPath(File)) +
                                    ": S-1-1-0 may open it"))
        << Run.Output;
    EXPECT_TRUE(RegisteredIds().empty());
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
