// Several bootstrappers at once, against Wine's real Windows Installer engine,
// which does not serialise installations itself: the machine-wide lock must.
// Every scenario ends with the same checks: each install that ended with 0
// left its product registered and the runtime installed, each uninstall that
// ended with 0 left its id unregistered, the runtime is gone only when no
// registered product remains, and no run repaired a healthy installation.
#include "tests/support/LogCapture.h"
#include "tests/wine/support/InstalledRuntime.h"
#include "tests/wine/support/LockHolder.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/SecuredTreeRun.h"
#include "tests/wine/support/StepDebugger.h"
#include "tests/wine/support/TestFiles.h"
#include "tests/wine/support/UniqueHkey.h"
#include "tests/wine/support/UnixLink.h"
#include "tests/wine/support/WineTestSupport.h"

#include "log/LogLine.h"
#include "package/RuntimeIdentity.h"
#include "tests/support/TestText.h"
#include "win/FWinApplication.h"
#include "win/IMsiApi.h"
#include "win/MachineLock.h"

#include <gtest/gtest.h>

#include <msi.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
const std::wstring ProductA = L"0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const std::wstring ProductB = L"a0b1c2d3e4f5a6b7c8d9eaf0b1c2d3e4";

std::wstring Installer()
{
    return TestPathFromEnv("QPL_TEST_INSTALLER");
}

bool IsRegistered(const std::wstring& Id)
{
    const std::vector<std::wstring> Ids = RegisteredIds();
    return std::find(Ids.begin(), Ids.end(), Id) != Ids.end();
}

// One bootstrapper of a concurrent scenario: started DelayMs after the others.
struct FRun
{
    std::wstring Arguments;
    std::wstring Id;   // the product it installs or uninstalls; empty for a repair
    bool bInstall = true;
    int DelayMs = 0;
    FProcessResult Result{};
};

void RunTogether(std::vector<FRun>& Runs)
{
    std::vector<std::thread> Threads;
    const std::wstring Program = Installer();
    for (FRun& Run : Runs)
    {
        Threads.emplace_back([&Run, &Program] {
            std::this_thread::sleep_for(std::chrono::milliseconds(Run.DelayMs));
            Run.Result = RunProcess(Program, Run.Arguments);
        });
    }
    for (std::thread& Thread : Threads)
    {
        Thread.join();
    }
}

// The four promises of the file's header, after a scenario's runs ended.
void ExpectConsistentMachine(const std::vector<FRun>& Runs, const char* Scenario)
{
    const bool bRuntime = RuntimeInstalled();
    for (const FRun& Run : Runs)
    {
        const std::vector<std::string> Lines = LogMessages(Run.Result.Output);
        EXPECT_EQ(Run.Result.ExitCode, 0u) << Scenario << ": " << Narrow(Run.Arguments) << "\n" << Run.Result.Output;
        if (!Run.Id.empty() && Run.Result.ExitCode == 0)
        {
            EXPECT_EQ(IsRegistered(Run.Id), Run.bInstall) << Scenario << ": " << Narrow(Run.Arguments);
            if (Run.bInstall)
            {
                EXPECT_TRUE(bRuntime) << Scenario << ": " << Narrow(Run.Arguments) << " ended 0 without the runtime";
            }
        }
        if (!Run.Id.empty())
        {
            EXPECT_FALSE(HasLineStarting(Lines, "FWinApplication: Relaunching with /repair"))
                << Scenario << ": a healthy installation was repaired\n" << Run.Result.Output;
            EXPECT_FALSE(HasLine(Lines, "FApplication: BrokenInstallation: 1"))
                << Scenario << ": a run saw a partial installation\n" << Run.Result.Output;
        }
    }
    if (!RegisteredIds().empty())
    {
        EXPECT_TRUE(bRuntime) << Scenario << ": the runtime is gone while products remain registered";
    }
    EXPECT_TRUE(LeftoverRunDirectories().empty()) << Scenario << ": a per-run directory was left behind";
}

class MachineLock : public ::testing::Test
{
};

// The runs of a day on a busy machine: the first takes the lock, the second
// waits, the first ends (and with it the handles of the run that made the
// lock's objects), a third arrives while the second holds it. The third must
// find the same lock, wait, and take it once the second gives it up.
TEST_F(MachineLock, OneLockAfterTheRunThatMadeItEnds)
{
    auto First = std::make_unique<FLockHolder>();
    ASSERT_TRUE(First->bHeld);
    const FUniqueHandle SecondTaken(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const FUniqueHandle SecondDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    bool bSecondHeld = false;
    std::thread Second([&] {
        FMachineLock Lock(30000);
        EInstallResult Failure = Success;
        bSecondHeld = Lock.Acquire(Failure);
        SetEvent(SecondTaken.Get());
        WaitForSingleObject(SecondDone.Get(), INFINITE);
    });
    EXPECT_EQ(WaitForSingleObject(SecondTaken.Get(), 500), static_cast<DWORD>(WAIT_TIMEOUT)) << "taken while the first held";
    First.reset();
    ASSERT_EQ(WaitForSingleObject(SecondTaken.Get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(bSecondHeld);

    EInstallResult ThirdFailure = Success;
    bool bThirdTaken = false;
    {
        FMachineLock Third(300);
        bThirdTaken = Third.Acquire(ThirdFailure);
    }
    EXPECT_FALSE(bThirdTaken) << "a second lock while the second run held the first";
    EXPECT_EQ(static_cast<int>(ThirdFailure), 1618);

    SetEvent(SecondDone.Get());
    Second.join();
    FMachineLock Fourth(5000);
    EInstallResult FourthFailure = Success;
    EXPECT_TRUE(Fourth.Acquire(FourthFailure)) << static_cast<int>(FourthFailure);
}

// The time a program log line was written, in milliseconds of its day, from
// its prefix [YYYY.MM.DD-HH.MM.SS:mmm]; -1 when the output has no such line.
long long LineTime(const std::string& Output, const std::string& Message)
{
    for (std::size_t At = Output.find(Message); At != std::string::npos; At = Output.find(Message, At + 1))
    {
        const std::size_t Start = Output.rfind('[', Output.rfind("][---]", At));
        int Hours = 0;
        int Minutes = 0;
        int Seconds = 0;
        int Milliseconds = 0;
        if (Start != std::string::npos &&
            std::sscanf(Output.c_str() + Start, "[%*4d.%*2d.%*2d-%2d.%2d.%2d:%3d]", &Hours, &Minutes, &Seconds,
                        &Milliseconds) == 4)
        {
            return ((Hours * 60LL + Minutes) * 60 + Seconds) * 1000 + Milliseconds;
        }
    }
    return -1;
}

// Two elevated runs started while another run holds the lock: both wait for
// it, and then run one after the other: the second looks at the machine only
// after the first has ended.
void ExpectTwoRunsOneAfterTheOther(const char* Scenario)
{
    std::vector<FRun> Runs{{L"/install productid=" + ProductA + L" /quiet", ProductA},
                           {L"/install productid=" + ProductB + L" /quiet", ProductB}};
    {
        FLockHolder Holder;
        ASSERT_TRUE(Holder.bHeld) << Scenario;
        std::vector<std::thread> Threads;
        for (FRun& Run : Runs)
        {
            Threads.emplace_back([&Run] { Run.Result = RunProcess(Installer(), Run.Arguments); });
        }
        Sleep(2500);
        Holder.Release();
        for (std::thread& Thread : Threads)
        {
            Thread.join();
        }
    }
    ExpectConsistentMachine(Runs, Scenario);
    for (const FRun& Run : Runs)
    {
        EXPECT_TRUE(HasLine(LogMessages(Run.Result.Output),
                            "FWinApplication: Another installation is in progress; waiting for it to finish"))
            << Scenario << ": the run did not meet the lock\n" << Run.Result.Output;
    }
    const long long FirstEnds[] = {LineTime(Runs[0].Result.Output, "FApplication: Run completed with"),
                                   LineTime(Runs[1].Result.Output, "FApplication: Run completed with")};
    const long long SecondLooks[] = {LineTime(Runs[1].Result.Output, "FApplication: AlreadyInstalled:"),
                                     LineTime(Runs[0].Result.Output, "FApplication: AlreadyInstalled:")};
    EXPECT_TRUE(FirstEnds[0] <= SecondLooks[0] || FirstEnds[1] <= SecondLooks[1])
        << Scenario << ": the two runs overlapped\n" << Runs[0].Result.Output << Runs[1].Result.Output;
}

// Any user may take a name in the kernel's object namespace first, with an
// object of any type, and hold it. The lock has no such name: objects planted
// under the names a lock of this family would be looked for by (the family's
// name in the global and the session namespace, with and without a suffix of
// the kind a published name would have) change nothing. One type a round,
// since a name holds one object.
TEST_F(MachineLock, ObjectsOfAnyTypeUnderTheFamilysNamesChangeNothing)
{
    const std::wstring Family = std::wstring(L"QuorvelPlatformInstaller-RuntimeFamily-") + RuntimeFamilyUpgradeCode;
    const std::wstring Names[] = {L"Global\\" + Family, L"Local\\" + Family,
                                  L"Global\\" + Family + L"-{6d1c1f2e-5a4b-4c3d-9e8f-7a6b5c4d3e2f}"};
    struct Kind
    {
        const char* Name;
        HANDLE (*Plant)(const std::wstring& Name);
    };
    const Kind Kinds[] = {
        {"event", [](const std::wstring& Name) { return CreateEventW(nullptr, TRUE, FALSE, Name.c_str()); }},
        {"semaphore", [](const std::wstring& Name) { return CreateSemaphoreW(nullptr, 0, 1, Name.c_str()); }},
        {"mutex", [](const std::wstring& Name) { return CreateMutexW(nullptr, TRUE, Name.c_str()); }},
    };
    for (const Kind& Each : Kinds)
    {
        std::vector<FUniqueHandle> Planted;
        for (const std::wstring& Name : Names)
        {
            Planted.emplace_back(Each.Plant(Name));
            ASSERT_TRUE(Planted.back().IsValid()) << Each.Name << " " << Narrow(Name) << ": " << GetLastError();
        }
        ExpectTwoRunsOneAfterTheOther(Each.Name);
        for (const std::wstring& Id : {ProductA, ProductB})
        {
            ASSERT_EQ(RunProcess(Installer(), L"/uninstall productid=" + Id + L" /quiet").ExitCode, 0u);
        }
        ASSERT_FALSE(RuntimeInstalled()) << Each.Name;
    }
}

// Makes Path a file of 8 bytes of someone's data, with the lock's own
// access list, so that only what it holds tells it from a lock's file.
bool MakeDataFile(const std::wstring& Path)
{
    FLocalMemory Descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)", SDDL_REVISION_1,
                                                              Descriptor.ReceiveAs<void>(), nullptr))
    {
        return false;
    }
    SECURITY_ATTRIBUTES Attributes{sizeof(Attributes), Descriptor.Get(), FALSE};
    const FUniqueHandle Made(CreateFileW(Path.c_str(), GENERIC_WRITE, 0, &Attributes, CREATE_NEW, 0, nullptr));
    DWORD Written = 0;
    return Made.IsValid() && WriteFile(Made.Get(), "precious", 8, &Written, nullptr) && Written == 8;
}

// A folder or file at the lock's names that is not the machine's own is not
// used: the run ends with 1 and says which object and why, having changed
// nothing, not even the file's length. On Windows only administrators may
// create below Common Files; what Wine lets the test plant here: a file made
// without the lock's access list (which Wine reports as readable by
// Everyone), a file holding data, a link at the file's name to a file
// elsewhere (which Wine opens, and so is told by where the handle lies; on
// Windows the link itself is opened and seen), a link at the folder's name.
// A second name of the lock's file made elsewhere gives nobody any access,
// all names sharing one descriptor, and is not refused. The same run with
// nothing planted takes the lock, so the check tells the cases apart.
TEST_F(MachineLock, AFolderOrFileThatIsNotTheMachinesOwnIsNotUsed)
{
    std::wstring Folder;
    std::wstring File;
    ASSERT_TRUE(MachineLockFolder(Folder) && MachineLockFile(File));
    const std::wstring Elsewhere = L"C:\\elsewhere";
    const std::wstring Data = Elsewhere + L"\\data";
    ASSERT_TRUE(CreateDirectoryW(Elsewhere.c_str(), nullptr));
    ASSERT_TRUE(MakeDataFile(Data));
    const auto MakeLockFile = [&] {
        FMachineLock Made(0);
        EInstallResult Ignored = Success;
        return Made.Acquire(Ignored);
    };
    struct Case
    {
        const char* Name;
        std::function<bool()> Plant;
        bool bFolderRefused;
        // The line's reason; "*" for any (Windows sees the link itself, Wine
        // where it leads); empty: the lock is taken.
        std::string Reason;
    };
    const Case Cases[] = {
        {"nothing planted", [] { return true; }, false, ""},
        {"a file open to everyone",
         [&] {
             return CreateDirectoryW(Folder.c_str(), nullptr) &&
                    FUniqueHandle(CreateFileW(File.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr))
                        .IsValid();
         },
         false, "S-1-1-0 may open it"},
        {"a file holding data", [&] { return CreateDirectoryW(Folder.c_str(), nullptr) && MakeDataFile(File); },
         false, "it holds 8 bytes, more than a lock's"},
        {"a link at the file's name",
         [&] { return CreateDirectoryW(Folder.c_str(), nullptr) && MakeUnixSymlinkOfAnyKind(Data, File); }, false,
         "*"},
        {"a second name of the file elsewhere",
         [&] { return MakeLockFile() && CreateHardLinkW((Elsewhere + L"\\second").c_str(), File.c_str(), nullptr); },
         false, ""},
        // Last: Wine cannot remove a Unix link to a folder by its name.
        {"a link at the folder's name", [&] { return MakeUnixSymlink(Elsewhere, Folder); }, true,
         "a link stands at its name"},
    };
    for (const Case& Each : Cases)
    {
        ASSERT_TRUE(RemoveUnixLink(File)) << Each.Name;
        RemoveDirectoryW(Folder.c_str());
        DeleteFileW((Elsewhere + L"\\second").c_str());
        ASSERT_TRUE(Each.Plant()) << Each.Name << ": " << GetLastError();
        const std::string Before = MachineSnapshot();
        const FProcessResult Run = RunProcess(Installer(), L"/install productid=" + ProductA + L" /quiet");
        const std::vector<std::string> Lines = LogMessages(Run.Output);
        EXPECT_EQ(ReadWholeFile(Data), "precious") << Each.Name << ": the other file was changed";
        if (Each.Reason.empty())
        {
            EXPECT_EQ(Run.ExitCode, 0u) << Each.Name << "\n" << Run.Output;
            EXPECT_FALSE(HasLineStarting(Lines, "FWinApplication: Not using the installation lock")) << Run.Output;
            ASSERT_EQ(RunProcess(Installer(), L"/uninstall productid=" + ProductA + L" /quiet").ExitCode, 0u);
            continue;
        }
        const std::string Refused = "FWinApplication: Not using the installation lock " +
                                    Narrow(QuotedPath(Each.bFolderRefused ? Folder : File)) + ": ";
        EXPECT_EQ(Run.ExitCode, 1u) << Each.Name << "\n" << Run.Output;
        EXPECT_TRUE(Each.Reason == "*" ? HasLineStarting(Lines, Refused) : HasLine(Lines, Refused + Each.Reason))
            << Each.Name << ": " << Refused << Each.Reason << "\n" << Run.Output;
        EXPECT_FALSE(HasLineStarting(Lines, "FApplication: AlreadyInstalled")) << Each.Name << ": detected";
        EXPECT_EQ(MachineSnapshot(), Before) << Each.Name;
    }
}

// Every run holds the lock's folder and file open so that neither can be
// renamed or replaced while it uses them: renamed by another elevated
// process while a run holds the lock, each stays (and so no second run could
// make a second folder and file and take a second lock beside the first);
// with nobody holding it, the same rename succeeds.
TEST_F(MachineLock, NeitherTheFolderNorTheFileIsRenamedWhileARunHoldsThem)
{
    std::wstring Folder;
    std::wstring File;
    ASSERT_TRUE(MachineLockFolder(Folder) && MachineLockFile(File));
    {
        FMachineLock Made(0);
        EInstallResult Ignored = Success;
        ASSERT_TRUE(Made.Acquire(Ignored));
    }
    for (const std::wstring& Path : {File, Folder})
    {
        const std::wstring Moved = Path + L".moved";
        ASSERT_TRUE(MoveFileExW(Path.c_str(), Moved.c_str(), 0)) << Narrow(Path) << " unheld: " << GetLastError();
        ASSERT_TRUE(MoveFileExW(Moved.c_str(), Path.c_str(), 0)) << Narrow(Path) << ": " << GetLastError();
        FLockHolder Holder;
        ASSERT_TRUE(Holder.bHeld) << Narrow(Path);
        const bool bMoved = MoveFileExW(Path.c_str(), Moved.c_str(), 0) != 0;
        const DWORD MoveError = GetLastError();
        Holder.Release();
        if (bMoved)
        {
            MoveFileExW(Moved.c_str(), Path.c_str(), 0);
        }
        EXPECT_FALSE(bMoved) << Narrow(Path) << " was renamed while a run held it";
        EXPECT_EQ(MoveError, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << Narrow(Path);
    }
}

// The lock's folder is Windows' Common Files folder's child whatever the
// run's environment (its starter's) or the user's own shell-folder values
// say.
TEST_F(MachineLock, TheFolderFollowsNeitherTheEnvironmentNorTheUsersShellFolders)
{
    std::wstring Before;
    ASSERT_TRUE(MachineLockFolder(Before));
    const wchar_t* Elsewhere = L"C:\\users\\Public\\elsewhere";
    const std::function<bool()> Changes[] = {
        [&] { return SetEnvironmentVariableW(L"CommonProgramFiles", Elsewhere) != 0; },
        [&] { return SetEnvironmentVariableW(L"ProgramFiles", Elsewhere) != 0; },
        [&] {
            FUniqueHkey Key;
            const DWORD Size = static_cast<DWORD>((wcslen(Elsewhere) + 1) * sizeof(wchar_t));
            return RegCreateKeyExW(HKEY_CURRENT_USER,
                                   L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", 0,
                                   nullptr, 0, KEY_SET_VALUE, nullptr, Key.Receive(), nullptr) == ERROR_SUCCESS &&
                   RegSetValueExW(Key.Get(), L"{F7F1ED05-9F6D-47A2-AAAE-29D317C6F066}", 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(Elsewhere), Size) == ERROR_SUCCESS &&
                   RegSetValueExW(Key.Get(), L"CommonFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(Elsewhere),
                                  Size) == ERROR_SUCCESS;
        },
    };
    for (const auto& Change : Changes)
    {
        ASSERT_TRUE(Change());
        std::wstring After;
        ASSERT_TRUE(MachineLockFolder(After));
        EXPECT_EQ(Narrow(After), Narrow(Before));
    }
}

// A run killed at each step of taking and giving up the lock: the folder
// made, the file made, the lock marked taken, and at its end marked given
// up. Whatever it left, the next two runs at once both take the lock, one
// after the other, without waiting out the bound, and a holder killed with
// the lock marked taken is reported by the run that takes it next.
TEST_F(MachineLock, AKillAtEachStepOfTheLockStallsNobody)
{
    std::wstring Folder;
    std::wstring File;
    ASSERT_TRUE(MachineLockFolder(Folder) && MachineLockFile(File));
    const std::wstring Command = L"/install productid=" + ProductA + L" /quiet";
    // Every kill point starts from the machine the undisturbed run started
    // from: the product's tree and store made by an earlier install and
    // uninstall, no runtime, and no lock folder, so that the killed run makes
    // the same steps.
    ASSERT_EQ(RunProcess(Installer(), Command).ExitCode, 0u);
    ASSERT_EQ(RunProcess(Installer(), L"/uninstall productid=" + ProductA + L" /quiet").ExitCode, 0u);
    ASSERT_TRUE(DeleteFileW(File.c_str()) && RemoveDirectoryW(Folder.c_str()));
    // Every elevated start secures each file of the machine's tree, the logs
    // among them, one step each: the logs of the runs before go before each
    // debugged run, so that a step has the same index in every run.
    const auto RemoveMachineLogs = [] { DeleteFilesIn(MachineInstallerFolder() + L"\\Logs", L"*.log"); };
    RemoveMachineLogs();
    const FDebuggedRun Undisturbed = RunUnderDebugger(Installer(), Command);
    ASSERT_TRUE(Undisturbed.Failure.empty()) << Undisturbed.Failure;
    ASSERT_EQ(Undisturbed.ExitCode, 0u);
    // The lock's steps: its folder and file opened for writing or made, and
    // its length set: 1 when taken (the first change after the file's last
    // opening), 0 when given up (the run's last change).
    std::vector<std::size_t> LockSteps;
    const std::string FolderStep = "CreateDirectoryW(" + Narrow(Folder) + ")";
    const std::string FileStep = "CreateFileW(" + Narrow(File) + ")";
    const std::string LengthStep = "SetFileInformationByHandle(" + std::to_string(FileEndOfFileInfo) + ")";
    std::size_t Taken = 0;
    std::size_t GivenUp = 0;
    for (std::size_t Index = 0; Index < Undisturbed.Steps.size(); ++Index)
    {
        const FStep& Step = Undisturbed.Steps[Index];
        if (Step == FolderStep || Step == FileStep)
        {
            LockSteps.push_back(Index);
            Taken = 0;
        }
        if (Step == LengthStep)
        {
            Taken = Taken == 0 && !LockSteps.empty() ? Index : Taken;
            GivenUp = Index;
        }
    }
    ASSERT_GE(LockSteps.size(), 2u) << "the lock's folder and file were not made";
    ASSERT_NE(Taken, 0u) << "the lock was not marked taken";
    ASSERT_NE(GivenUp, Taken) << "the lock was not marked given up";
    LockSteps.push_back(Taken);
    LockSteps.push_back(GivenUp);
    ASSERT_TRUE(RunProcess(Installer(), L"/uninstall productid=" + ProductA + L" /quiet").ExitCode == 0);

    for (const std::size_t Step : LockSteps)
    {
        for (const EKillAt KillAt : {EKillAt::BeforeStep, EKillAt::AfterStep})
        {
            const std::string Point = Undisturbed.Steps[Step] + (KillAt == EKillAt::BeforeStep ? " before" : " after");
            // The folder is made only by the first run that finds none.
            DeleteFileW(File.c_str());
            RemoveDirectoryW(Folder.c_str());
            RemoveMachineLogs();
            const FDebuggedRun Killed = RunUnderDebugger(Installer(), Command, KillAt, Step);
            ASSERT_TRUE(Killed.bKilled) << Point << ": " << Killed.Failure;
            std::vector<FRun> Runs{{Command, ProductA}, {L"/install productid=" + ProductB + L" /quiet", ProductB}};
            const auto Start = std::chrono::steady_clock::now();
            RunTogether(Runs);
            EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(60)) << Point;
            ExpectConsistentMachine(Runs, Point.c_str());
            // Killed while the file's length said the lock was taken.
            const bool bMarked = (Step == Taken && KillAt == EKillAt::AfterStep) ||
                                 (Step == GivenUp && KillAt == EKillAt::BeforeStep);
            const char* TakenOver =
                "FWinApplication: The previous installation ended without releasing its lock; taking it over";
            EXPECT_EQ(HasLine(LogMessages(Runs[0].Result.Output), TakenOver) ||
                          HasLine(LogMessages(Runs[1].Result.Output), TakenOver),
                      bMarked)
                << Point << "\n" << Runs[0].Result.Output << Runs[1].Result.Output;
            for (const std::wstring& Id : {ProductA, ProductB})
            {
                ASSERT_EQ(RunProcess(Installer(), L"/uninstall productid=" + Id + L" /quiet").ExitCode, 0u) << Point;
            }
        }
    }
}

TEST_F(MachineLock, TimeoutEndsWith1618AndChangesNothing)
{
    FLockHolder Holder;
    ASSERT_TRUE(Holder.bHeld);
    const std::string Before = MachineSnapshot();
    EInstallResult Result = Success;
    std::vector<std::string> Lines;
    const auto Start = std::chrono::steady_clock::now();
    {
        FLogCapture Capture;
        {
            FWinApplication Application(L"/install productid=" + ProductA + L" /quiet", nullptr, nullptr, 300);
            Application.Initialize();
            Result = Application.Run();
        }
        Lines = Capture.Messages();
    }
    const auto Waited = std::chrono::steady_clock::now() - Start;
    std::string Log;
    for (const std::string& Line : Lines)
    {
        Log += Line + "\n";
    }
    EXPECT_EQ(static_cast<int>(Result), 1618) << Log;
    EXPECT_TRUE(HasLine(Lines, "FWinApplication: Another installation is in progress; waiting for it to finish"))
        << Log;
    EXPECT_TRUE(HasLine(Lines, "FWinApplication: Another installation is still in progress; giving up")) << Log;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Run completed with MSIError1618 (1618)")) << Log;
    EXPECT_FALSE(HasLineStarting(Lines, "FApplication: AlreadyInstalled")) << "detected without the lock\n" << Log;
    EXPECT_GE(Waited, std::chrono::milliseconds(250));
    EXPECT_LT(Waited, std::chrono::seconds(20));
    EXPECT_EQ(MachineSnapshot(), Before);
    EXPECT_TRUE(RegisteredIds().empty());
}

TEST_F(MachineLock, WaiterGoesOnOnceReleasedAndNoActionRunNeverWaits)
{
    ASSERT_EQ(RunProcess(Installer(), L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u);
    FLockHolder Holder;
    ASSERT_TRUE(Holder.bHeld);

    // A launcher's everyday start without administrator rights and with
    // nothing to do takes no lock, so it ends while another run holds it.
    const auto Start = std::chrono::steady_clock::now();
    const FProcessResult NoAction =
        RunProcess(TestPathFromEnv("QPL_TEST_UNELEVATED_INSTALLER"), L"/install productid=" + ProductA + L" /quiet");
    EXPECT_EQ(NoAction.ExitCode, 0u) << NoAction.Output;
    EXPECT_TRUE(HasLine(LogMessages(NoAction.Output), "FApplication: No action is required")) << NoAction.Output;
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(20));

    // An elevated run waits, and goes on once the lock is given up.
    FRun Waiter{L"/install productid=" + ProductB + L" /quiet", ProductB, true};
    const std::size_t LogsBefore = LogFiles(L"QPLInstaller-").size();
    std::thread Thread([&Waiter] { Waiter.Result = RunProcess(Installer(), Waiter.Arguments); });
    // The waiter opens its program log before it makes the application object,
    // whose first step is the wait.
    for (int Attempt = 0; Attempt < 600 && LogFiles(L"QPLInstaller-").size() == LogsBefore; ++Attempt)
    {
        Sleep(50);
    }
    Sleep(1500);
    EXPECT_FALSE(IsRegistered(ProductB)) << "registered while another run held the lock";
    Holder.Release();
    Thread.join();
    const std::vector<std::string> Lines = LogMessages(Waiter.Result.Output);
    EXPECT_TRUE(HasLine(Lines, "FWinApplication: Another installation is in progress; waiting for it to finish"))
        << Waiter.Result.Output;
    ExpectConsistentMachine({Waiter}, "waiter");
    EXPECT_TRUE(IsRegistered(ProductA));
}

TEST_F(MachineLock, AbandonedLockIsTakenOver)
{
    {
        FLockHolder Abandoned(true);
        ASSERT_TRUE(Abandoned.bHeld);
    }
    FRun Run{L"/install productid=" + ProductA + L" /quiet", ProductA, true};
    Run.Result = RunProcess(Installer(), Run.Arguments);
    EXPECT_TRUE(HasLine(LogMessages(Run.Result.Output),
                        "FWinApplication: The previous installation ended without releasing its lock; taking it over"))
        << Run.Result.Output;
    ExpectConsistentMachine({Run}, "abandoned");
}

TEST_F(MachineLock, DeadRunDirectoriesRemovedLinksNotFollowed)
{
    // What a killed run leaves: its directory with the package in it. A link
    // carrying a run's name and a link inside a dead run's directory both
    // point at a folder whose file must survive.
    const std::wstring Folder = MachineInstallerFolder();
    const std::wstring Dead = Folder + L"\\392AB6DC8DFE48349059E61C7F09407B";
    const std::wstring DeadNested = Folder + L"\\00000000000000000000000000000000\\sub";
    const std::wstring Outside = L"C:\\outside-target";
    ASSERT_TRUE(std::filesystem::create_directories(Dead));
    ASSERT_TRUE(std::filesystem::create_directories(DeadNested));
    ASSERT_TRUE(std::filesystem::create_directories(Outside));
    std::ofstream(std::filesystem::path(Dead + L"\\QuorvelPlatform.msi")) << "left by a killed run";
    std::ofstream(std::filesystem::path(DeadNested + L"\\file")) << "x";
    std::ofstream(std::filesystem::path(Outside + L"\\precious")) << "must stay";
    const std::wstring NamedLink = Folder + L"\\ABCDEF0123456789ABCDEF0123456789";
    // Not a run's name: a letter that is no hexadecimal digit, too short.
    const std::wstring Other = Folder + L"\\392AB6DC8DFE48349059E61C7F09407G";
    const std::wstring Short = Folder + L"\\392AB6DC";
    ASSERT_TRUE(std::filesystem::create_directories(Other));
    ASSERT_TRUE(std::filesystem::create_directories(Short));

    // The links appear once the tree is secured: one there before would keep
    // it from being secured at all.
    const FProcessResult Run = RunChangingTheSecuredTree(L"/install productid=" + ProductA + L" /quiet", [&] {
        return MakeUnixSymlink(Outside, NamedLink) && MakeUnixSymlink(Outside, Dead + L"\\inner-link");
    });
    const std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    const std::string Logged = "FWinApplication: Removed the directory of a run that did not finish "
                               "\"C:\\\\ProgramData\\\\Quorvel\\\\QuorvelPlatform\\\\QPLInstaller\\\\";
    // Windows removes the link inside the dead run's directory itself and then
    // the directory; Wine 8.0 refuses to remove a Unix link to a directory
    // that is not empty, so there the line carries that error and the
    // directory stays. Either way, what the link points to stays.
    struct Case
    {
        std::wstring Name;
        bool bRemovalLogged;
        bool bMustBeGone;
    };
    const Case Cases[] = {
        {L"392AB6DC8DFE48349059E61C7F09407B", true, false},
        {L"00000000000000000000000000000000", true, true},
        {L"392AB6DC8DFE48349059E61C7F09407G", false, false},
        {L"392AB6DC", false, false},
        {L"ABCDEF0123456789ABCDEF0123456789", false, false},
    };
    for (const Case& C : Cases)
    {
        const std::string Line = Logged + Narrow(C.Name) + "\" system:";
        EXPECT_EQ(HasLineStarting(Lines, Line), C.bRemovalLogged) << Line << "\n" << Run.Output;
        const bool bPresent = GetFileAttributesW((Folder + L"\\" + C.Name).c_str()) != INVALID_FILE_ATTRIBUTES;
        if (C.bMustBeGone || !C.bRemovalLogged)
        {
            EXPECT_EQ(bPresent, !C.bMustBeGone) << Narrow(C.Name);
        }
    }
    EXPECT_TRUE(HasLine(Lines, Logged + "00000000000000000000000000000000\" system:0")) << Run.Output;
    EXPECT_FALSE(std::filesystem::exists(Dead + L"\\QuorvelPlatform.msi")) << "the dead run's package stays";
    EXPECT_EQ(ReadWholeFile(Outside + L"\\precious"), "must stay");
    EXPECT_TRUE(IsRegistered(ProductA));
}

// A run killed while it holds the lock and its package directory exists (the
// package written, the engine at work), with another run waiting: the waiter
// takes over the abandoned lock, removes the directory and ends with the
// runtime installed and its product registered, whatever the killed run had
// done. (The lock object lives only as long as some process has it open: had
// nobody been waiting, the next run would find no lock at all and only the
// directory's removal would tell.)
TEST_F(MachineLock, KilledRunLeavesLockAndDirectoryToTheNextRun)
{
    const std::wstring Program = Installer();
    const FStartedProcess Started = StartProcess(Program, L"/install productid=" + ProductA + L" /quiet");
    ASSERT_TRUE(Started.Process.IsValid());
    std::wstring Killed;
    while (Killed.empty() && WaitForSingleObject(Started.Process.Get(), 1) == WAIT_TIMEOUT)
    {
        for (const std::wstring& Name : LeftoverRunDirectories())
        {
            if (Name.size() == 32)
            {
                Killed = Name;
            }
        }
    }
    // Frozen with the lock held until the waiter is seen waiting.
    SuspendThread(Started.Thread.Get());
    ASSERT_FALSE(Killed.empty()) << "the run ended before its directory was seen";
    FRun Waiter{L"/install productid=" + ProductB + L" /quiet", ProductB, true};
    std::thread Thread([&Waiter, &Program] { Waiter.Result = RunProcess(Program, Waiter.Arguments); });
    // The waiter opens its program log before it makes the application object,
    // whose first step is the wait; the run's log stays locked while it runs.
    bool bStarted = false;
    for (int Attempt = 0; Attempt < 600 && !bStarted; ++Attempt)
    {
        Sleep(50);
        bStarted = LogFiles(L"QPLInstaller-").size() == 2;
    }
    Sleep(1000);
    TerminateProcess(Started.Process.Get(), 1);
    WaitForSingleObject(Started.Process.Get(), INFINITE);
    Thread.join();
    ASSERT_TRUE(bStarted) << Waiter.Result.Output;

    const std::vector<std::string> Lines = LogMessages(Waiter.Result.Output);
    EXPECT_EQ(Waiter.Result.ExitCode, 0u) << Waiter.Result.Output;
    EXPECT_TRUE(
        HasLine(Lines, "FWinApplication: The previous installation ended without releasing its lock; taking it over"))
        << Waiter.Result.Output;
    EXPECT_TRUE(HasLine(Lines, "FWinApplication: Removed the directory of a run that did not finish "
                               "\"C:\\\\ProgramData\\\\Quorvel\\\\QuorvelPlatform\\\\QPLInstaller\\\\" +
                                   Narrow(Killed) + "\" system:0"))
        << Waiter.Result.Output;
    EXPECT_TRUE(LeftoverRunDirectories().empty());
    EXPECT_TRUE(RuntimeInstalled());
    EXPECT_TRUE(IsRegistered(ProductB));
}

// A run that waits for the lock shows in its program log, while it waits,
// what it did up to the wait; killed there, it leaves those lines behind.
TEST_F(MachineLock, WaitingAndKilledRunsShowTheirLinesInTheLog)
{
    const std::wstring Program = Installer();
    FLockHolder Holder;
    ASSERT_TRUE(Holder.bHeld);
    const std::size_t LogsBefore = LogFiles(L"QPLInstaller-").size();
    const FStartedProcess Started = StartProcess(Program, L"/install productid=" + ProductA + L" /quiet");
    ASSERT_TRUE(Started.Process.IsValid());
    std::vector<std::string> Lines;
    bool bWaitSeen = false;
    for (int Attempt = 0; Attempt < 300 && !bWaitSeen; ++Attempt)
    {
        Sleep(100);
        const std::vector<std::wstring> Logs = LogFiles(L"QPLInstaller-");
        if (Logs.size() > LogsBefore)
        {
            Lines = LogMessages(ReadWholeFile(MachineInstallerFolder() + L"\\Logs\\" + Logs.back()));
            bWaitSeen = HasLine(Lines, "FWinApplication: Another installation is in progress; waiting for it to finish");
        }
    }
    // Still waiting: the lines were written out before the wait, not at the end.
    EXPECT_EQ(WaitForSingleObject(Started.Process.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    TerminateProcess(Started.Process.Get(), 1);
    WaitForSingleObject(Started.Process.Get(), INFINITE);
    EXPECT_TRUE(bWaitSeen) << "the waiting run's log shows " << Lines.size() << " lines";
    EXPECT_TRUE(HasLine(Lines, "Log file opened.")) << Lines.size();
    const std::vector<std::wstring> Logs = LogFiles(L"QPLInstaller-");
    ASSERT_EQ(Logs.size(), LogsBefore + 1);
    Lines = LogMessages(ReadWholeFile(MachineInstallerFolder() + L"\\Logs\\" + Logs.back()));
    EXPECT_TRUE(HasLine(Lines, "FWinApplication: Another installation is in progress; waiting for it to finish"))
        << "lost when the run was killed";
    EXPECT_FALSE(HasLine(Lines, "Log file closed."));
    Holder.Release();
    EXPECT_TRUE(RegisteredIds().empty());
}

class Concurrent : public ::testing::Test
{
};

// The last registered product uninstalls while a new product installs, with
// several delays between the two starts; the roles of the two ids swap each
// round so that each round starts from one registered product.
TEST_F(Concurrent, LastUninstallWhileNewInstall)
{
    ASSERT_EQ(RunProcess(Installer(), L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u);
    const int Delays[] = {0, 150, 400};
    std::wstring Leaving = ProductA;
    std::wstring Coming = ProductB;
    for (const int Delay : Delays)
    {
        std::vector<FRun> Runs{{L"/uninstall productid=" + Leaving + L" /quiet", Leaving, false, 0},
                               {L"/install productid=" + Coming + L" /quiet", Coming, true, Delay}};
        RunTogether(Runs);
        const std::string Scenario = "delay " + std::to_string(Delay);
        ExpectConsistentMachine(Runs, Scenario.c_str());
        EXPECT_TRUE(RuntimeInstalled()) << Scenario;
        EXPECT_EQ(RegisteredIds(), std::vector<std::wstring>{Coming}) << Scenario;
        std::swap(Leaving, Coming);
    }
}

// Four installs at once, then four uninstalls at once, over a store of 500
// ids that must all survive.
TEST_F(Concurrent, ManyInstallsThenManyUninstallsOverLargeStore)
{
    std::vector<std::wstring> Others;
    FUniqueHkey Store;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, RegistrationStorePath, 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, Store.Receive(), nullptr),
              ERROR_SUCCESS);
    for (int Index = 0; Index < 500; ++Index)
    {
        wchar_t Id[40];
        swprintf(Id, 40, L"%032x", 0x10000 + Index);
        const DWORD One = 1;
        ASSERT_EQ(RegSetValueExW(Store.Get(), Id, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&One), sizeof(One)),
                  ERROR_SUCCESS);
        Others.push_back(Id);
    }
    Store.Reset();

    std::vector<FRun> Installs;
    std::vector<FRun> Uninstalls;
    for (int Index = 0; Index < 4; ++Index)
    {
        wchar_t Id[40];
        swprintf(Id, 40, L"%032x", 0xC0000 + Index);
        Installs.push_back({L"/install productid=" + std::wstring(Id) + L" /quiet", Id, true, 0});
        Uninstalls.push_back({L"/uninstall productid=" + std::wstring(Id) + L" /quiet", Id, false, 0});
    }
    RunTogether(Installs);
    ExpectConsistentMachine(Installs, "four installs on a clean machine");
    EXPECT_EQ(LogFiles(L"MSI-Install-").size(), 1u) << "the runtime was installed more than once";

    RunTogether(Uninstalls);
    ExpectConsistentMachine(Uninstalls, "four uninstalls");
    EXPECT_TRUE(RuntimeInstalled()) << "500 products still use the runtime";
    std::sort(Others.begin(), Others.end());
    EXPECT_EQ(RegisteredIds(), Others);
}

// An explicit repair while a product installs, with several delays between
// the two starts: both end with 0, the product is registered, the repair's
// placeholder id is gone and the runtime is there.
TEST_F(Concurrent, RepairWhileInstall)
{
    ASSERT_EQ(RunProcess(Installer(), L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u);
    std::vector<std::wstring> Expected{ProductA};
    const struct
    {
        std::wstring Id;
        int Delay;
    } Rounds[] = {{ProductB, 0}, {L"b1b1b1b1b1b1b1b1b1b1b1b1b1b1b1b1", 300}, {L"b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2", 700}};
    for (const auto& Round : Rounds)
    {
        std::vector<FRun> Runs{{L"/repair /quiet", L"", true, 0},
                               {L"/install productid=" + Round.Id + L" /quiet", Round.Id, true, Round.Delay}};
        RunTogether(Runs);
        const std::string Scenario = "repair while install, delay " + std::to_string(Round.Delay);
        ExpectConsistentMachine(Runs, Scenario.c_str());
        EXPECT_TRUE(RuntimeInstalled()) << Scenario;
        Expected.push_back(Round.Id);
        std::sort(Expected.begin(), Expected.end());
        EXPECT_EQ(RegisteredIds(), Expected) << Scenario << ": only the products stay registered, not a placeholder";
    }
}
} // namespace
