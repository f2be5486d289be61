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
#include "tests/wine/support/UniqueHkey.h"
#include "tests/wine/support/UnixLink.h"
#include "tests/wine/support/WineTestSupport.h"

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

// The owner part of a security descriptor naming this process's own user,
// who is not SYSTEM and not the Administrators group.
std::wstring OwnUserOwner()
{
    FUniqueHandle Token;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, Token.Receive());
    BYTE Buffer[256];
    DWORD Size = 0;
    GetTokenInformation(Token.Get(), TokenUser, Buffer, sizeof(Buffer), &Size);
    FLocalMemory Text;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(Buffer)->User.Sid, Text.ReceiveAs<wchar_t>());
    return std::wstring(L"O:") + static_cast<const wchar_t*>(Text.Get());
}

// Objects found under the lock's names are used only when SYSTEM or the
// Administrators own them: one made by someone else is refused, whether it is
// the section or the mutex it names. The last case plants the same objects
// with the Administrators as owner and shows they are used.
TEST_F(MachineLock, ObjectsMadeByAnotherOwnerAreNotUsed)
{
    const std::wstring User = OwnUserOwner();
    const std::wstring Open = L"D:(A;;GA;;;WD)";
    struct Case
    {
        const char* Name;
        std::wstring SectionOwner;
        std::wstring MutexOwner; // empty: no mutex is planted
        bool bTaken;
    };
    const Case Cases[] = {
        {"section of another owner", User, L"", false},
        {"mutex of another owner", L"O:BA", User, false},
        {"both the Administrators'", L"O:BA", L"O:BA", true},
    };
    const wchar_t* Suffix = L"{6d1c1f2e-5a4b-4c3d-9e8f-7a6b5c4d3e2f}";
    for (const Case& Each : Cases)
    {
        FLocalMemory SectionDescriptor;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
            (Each.SectionOwner + Open).c_str(), SDDL_REVISION_1, SectionDescriptor.ReceiveAs<void>(), nullptr))
            << Each.Name;
        SECURITY_ATTRIBUTES SectionAttributes{sizeof(SECURITY_ATTRIBUTES), SectionDescriptor.Get(), FALSE};
        FUniqueHandle Section(CreateFileMappingW(INVALID_HANDLE_VALUE, &SectionAttributes, PAGE_READWRITE, 0, 4096,
                                                 MachineLockSectionName().c_str()));
        ASSERT_TRUE(Section.IsValid()) << Each.Name << ": " << GetLastError();
        ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << Each.Name;
        // What the run that made the section publishes: a flag, then the rest
        // of the mutex's name.
        FUniqueMappedView View(MapViewOfFile(Section.Get(), FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_TRUE(View.IsValid()) << Each.Name;
        wcscpy(reinterpret_cast<wchar_t*>(static_cast<BYTE*>(View.Get()) + sizeof(LONG)), Suffix);
        InterlockedExchange(static_cast<volatile LONG*>(View.Get()), 1);

        FUniqueHandle Planted;
        FLocalMemory MutexDescriptor;
        if (!Each.MutexOwner.empty())
        {
            ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
                (Each.MutexOwner + Open).c_str(), SDDL_REVISION_1, MutexDescriptor.ReceiveAs<void>(), nullptr));
            SECURITY_ATTRIBUTES MutexAttributes{sizeof(SECURITY_ATTRIBUTES), MutexDescriptor.Get(), FALSE};
            *Planted.Receive() =
                CreateMutexW(&MutexAttributes, FALSE, (MachineLockSectionName() + L"-" + Suffix).c_str());
            ASSERT_TRUE(Planted.IsValid()) << Each.Name;
        }

        EInstallResult Failure = Success;
        bool bTaken = false;
        std::vector<std::string> Lines;
        {
            FLogCapture Capture;
            FMachineLock Lock(2000);
            bTaken = Lock.Acquire(Failure);
            Lines = Capture.Messages();
        }
        EXPECT_EQ(bTaken, Each.bTaken) << Each.Name;
        EXPECT_EQ(HasLine(Lines, "FWinApplication: The installation lock was made by neither SYSTEM nor the "
                                 "Administrators; not using it"),
                  !Each.bTaken)
            << Each.Name;
        if (!Each.bTaken)
        {
            EXPECT_EQ(Failure, InstallerInitFailed) << Each.Name;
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
