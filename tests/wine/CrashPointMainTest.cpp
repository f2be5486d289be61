// A run killed at any step that changes the machine, and the next run. Each
// mode's run is stopped under the debugger (support/StepDebugger.h) before
// and after every such step of its own, ended with TerminateProcess, and then
// one follow-up runs: the same command again, or an install by another
// product. Whatever the kill left, the follow-up must end 0 and leave the
// machine consistent: the products the runs registered are registered with
// the runtime installed, an uninstalled product is not, the runtime is gone
// only when no product remains, no run directory and no repair's placeholder
// id is left, the lock is free, and the follow-up repaired at most once.
// Kill points that leave the same machine behind share one follow-up. Every
// kill point runs on the machine the mode set up; it is set up again only
// where what the kill and its follow-up left cannot be brought back to it,
// whole, by removing through the program the products registered since and
// doing the mode's damage again.
//
// A run starts as the caller does: elevated, or as a standard user, whose
// start hands the work to an elevated copy of itself; that copy is the
// process killed, and its parent lives on. A standard user's start can hand
// its work on only where "runas" elevates a standard user's process (Wine 10,
// Windows); elsewhere those cases are skipped, and say why. A standard
// user's follow-up that finds nothing to do stays unelevated and so cannot
// remove what a dead run left that only an administrator can remove; that is
// allowed only after a run that installs the runtime for its own product (a
// fresh install, or an upgrade of a product registered before it), killed
// after the last change a next start would redo and before the removal of its
// run directory at its end, and the next elevated run must then remove it.
#include "package/ProcessElevation.h"
#include "package/RuntimeIdentity.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestText.h"
#include "tests/wine/support/InstalledRuntime.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/StandardUserToken.h"
#include "tests/wine/support/StepDebugger.h"
#include "tests/wine/support/TestFiles.h"
#include "tests/wine/support/UniqueHkey.h"
#include "tests/wine/support/WineTestSupport.h"
#include "win/MachineLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace
{
const std::wstring ProductA = L"0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const std::wstring ProductB = L"a0b1c2d3e4f5a6b7c8d9eaf0b1c2d3e4";
const std::wstring ProductC = L"c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9";

std::wstring Installer()
{
    return TestPathFromEnv("QPL_TEST_INSTALLER");
}

std::wstring Install(const std::wstring& Id)
{
    return L"/install productid=" + Id + L" /quiet";
}

std::wstring Uninstall(const std::wstring& Id)
{
    return L"/uninstall productid=" + Id + L" /quiet";
}

bool IsRegistered(const std::wstring& Id)
{
    const std::vector<std::wstring> Ids = RegisteredIds();
    return std::find(Ids.begin(), Ids.end(), Id) != Ids.end();
}

bool LockIsFree()
{
    FMachineLock Lock(0);
    EInstallResult Failure = Success;
    return Lock.Acquire(Failure);
}

// The machine after a kill, as far as the promises go: the product record
// (registrations, placeholders), the runtime's files, which related products
// the engine reports installed and at which version, and what the run
// directories hold, their random names made alike. The engine's own
// registration is left out: it names the cached package at random.
std::string MachineKey()
{
    std::string Key;
    for (const REGSAM View : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
    {
        Key += RegistrySnapshot(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorvel Studios", View);
    }
    Key += FileSnapshot(L"C:\\Program Files (x86)\\Quorvel");
    for (const std::wstring& Code : InstalledRelatedProductCodes())
    {
        Key += Narrow(Code) + " " + Narrow(InstalledRuntimeVersion(Code)) + "\n";
    }
    for (const std::wstring& Directory : LeftoverRunDirectories())
    {
        Key += "<run>\n" + FileSnapshot(MachineInstallerFolder() + L"\\" + Directory);
    }
    return Key;
}

// The UTF-16 bytes of Text as a registry snapshot shows them.
std::string SnapshotBytes(const std::string& Text)
{
    std::string Bytes;
    for (const char Character : Text)
    {
        char Hex[8];
        std::snprintf(Hex, sizeof(Hex), " %02x 00", static_cast<unsigned char>(Character));
        Bytes += Hex;
    }
    return Bytes;
}

// The machine whole: what MachineKey leaves out as well (the engine's
// registration, its cached packages), with the random names in it made
// alike: those the engine gives its cached packages (a repair caches the
// package again under a new name), and those of the run directories the
// engine keeps as the package's source (each run installs from its own, and
// removes it at its end; one left on disk is in the snapshot's files). Where
// it is what it was right after the mode's machine was set up, a next run
// finds the machine that set-up made.
std::string WholeMachine()
{
    std::string Text = MachineSnapshot();
    for (const REGSAM View : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
    {
        Text += RegistrySnapshot(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", View);
        Text += RegistrySnapshot(HKEY_LOCAL_MACHINE,
                                 L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes", View);
    }
    const std::wstring Cache = L"C:\\windows\\Installer";
    Text += FileSnapshot(Cache);
    for (const std::wstring& Package : NamesIn(Cache, L"*.msi"))
    {
        for (const std::string& Name : {Narrow(Package), SnapshotBytes(Narrow(Package))})
        {
            for (std::size_t At = Text.find(Name); At != std::string::npos; At = Text.find(Name, At))
            {
                Text.replace(At, Name.size(), "<cached package>");
            }
        }
    }
    static const std::regex RunDirectory(SnapshotBytes("QPLInstaller\\") + "(?: [0-9a-f]{2} 00){32}");
    return std::regex_replace(Text, RunDirectory, "<run directory>");
}

std::string Describe()
{
    std::string Text = "registered {";
    for (const std::wstring& Id : RegisteredIds())
    {
        Text += " " + Narrow(Id).substr(0, 4);
    }
    Text += " }, runtime " + std::string(RuntimeInstalled() ? "installed" : "absent");
    const INSTALLSTATE State = MsiQueryProductStateW(TestValueFromEnv("QPL_TEST_STANDIN_PRODUCT_CODE").c_str());
    if (State != INSTALLSTATE_DEFAULT && State != INSTALLSTATE_UNKNOWN)
    {
        Text += " (engine state " + std::to_string(static_cast<int>(State)) + ")";
    }
    Text += ", run directories " + std::to_string(LeftoverRunDirectories().size());
    return Text;
}


enum class EFollowUp
{
    SameCommand,
    OtherProductInstall,
};

// What is done to the installed runtime after Setup.
enum class EDamage
{
    None,
    MissingFile,   // a runtime file deleted: the run must repair the installation first
    MissingCache,  // the engine's cached package deleted: the runtime can no longer be removed, only forgotten
};

struct FMode
{
    const char* Name;
    bool bOlderRuntimeFirst = false; // the older runtime installed by the engine before Setup
    std::vector<std::wstring> Setup; // commands that must end 0 first
    std::wstring Command;            // the run that is killed
    std::wstring Id;                 // the product it installs or uninstalls; empty for a repair
    bool bInstall = true;
    EDamage Damage = EDamage::None;
};

enum class EStart
{
    Elevated,
    StandardUser,
};

struct FCase
{
    FMode Mode;
    EFollowUp FollowUp;
    EStart Start = EStart::Elevated;
};

void PrintTo(const FCase& Case, std::ostream* Stream)
{
    *Stream << Case.Mode.Name;
}

// The exit codes of this program started with --report-elevation.
constexpr int Elevated = 10;
constexpr int NotElevated = 11;

std::wstring SelfPath()
{
    wchar_t Path[MAX_PATH];
    GetModuleFileNameW(nullptr, Path, MAX_PATH);
    return Path;
}

// Whether "runas" gives a standard user's process administrator rights here:
// a standard user's start of QplRunElevated (which relaunches with "runas")
// runs this program, which reports its own elevation.
bool RunasElevatesAStandardUser(HANDLE StandardUser)
{
    const FProcessResult Probe =
        RunProcess(TestPathFromEnv("QPL_RUN_ELEVATED"), L"\"" + SelfPath() + L"\" --report-elevation", StandardUser);
    return Probe.ExitCode == static_cast<DWORD>(Elevated);
}

// The lines of the elevated runs' logs written since Before was listed: what
// a standard user's start handed to its elevated copies, which it does not
// show itself.
std::string MachineLogsSince(const std::vector<std::wstring>& Before)
{
    std::string Text;
    for (const std::wstring& Name : LogFiles(L"QPLInstaller-"))
    {
        if (std::find(Before.begin(), Before.end(), Name) == Before.end())
        {
            Text += ReadWholeFile(MachineInstallerFolder() + L"\\Logs\\" + Name);
        }
    }
    return Text;
}

// A start that Wine ended inside its own start-up is made again by the
// debugger (support/StepDebugger.h); the entry says so, so that it is seen.
void ReportLostStarts(const FDebuggedRun& Run, std::size_t Index)
{
    if (Run.StartsLostInStartUp != 0)
    {
        std::printf("kill point %zu: %zu start(s) ended inside Wine's start-up and were made again\n", Index,
                    Run.StartsLostInStartUp);
    }
}

std::string CaseName(const ::testing::TestParamInfo<FCase>& Info)
{
    return std::string(Info.param.Mode.Name) +
           (Info.param.FollowUp == EFollowUp::SameCommand ? "_SameCommandAgain" : "_OtherProductInstalls");
}

const std::wstring StandinCode()
{
    return TestValueFromEnv("QPL_TEST_STANDIN_PRODUCT_CODE");
}

// Removes the logs of the runs before, the machine's and the caller's. Every
// elevated start puts the tree's security on each file below the product data
// directory, the logs among them, each one a step: a run started among the
// logs of the runs before it would make more steps than the undisturbed run
// that numbered them, and a mode's hundred and more runs would make each later
// start slower than the one before (at the last kill points of the install
// over a broken runtime, a killed run took 1,100 ms instead of 800). No run
// depends on the logs of the runs before it, and the comparisons of machines
// leave them out.
void RemoveProgramLogs()
{
    DeleteFilesIn(MachineInstallerFolder() + L"\\Logs", L"*.log");
    DeleteFilesIn(UserLogFolder(), L"*.log");
}

// Brings the machine back to no product and no runtime, through the product.
void Reset()
{
    for (const std::wstring& Id : RegisteredIds())
    {
        RunProcess(Installer(), Uninstall(Id));
    }
    if (RuntimeInstalled() || !RegisteredIds().empty() || !LeftoverRunDirectories().empty())
    {
        RunProcess(Installer(), L"/uninstall /force /quiet");
    }
    ASSERT_TRUE(RegisteredIds().empty()) << Describe();
    ASSERT_FALSE(RuntimeInstalled()) << Describe();
    ASSERT_TRUE(LeftoverRunDirectories().empty()) << Describe();
}

class CrashPoints : public ::testing::TestWithParam<FCase>
{
protected:
    void SetUpMode()
    {
        if (GetParam().Mode.bOlderRuntimeFirst)
        {
            ASSERT_EQ(InstallPackage(TestPathFromEnv("QPL_TEST_OLDER_PACKAGE")), 0u);
        }
        for (const std::wstring& Command : GetParam().Mode.Setup)
        {
            const FProcessResult Result = RunProcess(Installer(), Command);
            ASSERT_EQ(Result.ExitCode, 0u) << Narrow(Command) << "\n" << Result.Output;
        }
        ASSERT_TRUE(Damage()) << Describe();
    }

    // Does the mode's damage to the installed runtime; false when there was
    // nothing there to damage.
    bool Damage() const
    {
        switch (GetParam().Mode.Damage)
        {
        case EDamage::None:
            return true;
        case EDamage::MissingFile:
            return DeleteFileW(L"C:\\Program Files (x86)\\Quorvel\\QPL\\UIHelper.dll") != FALSE;
        case EDamage::MissingCache:
        {
            const std::wstring Cached = CachedPackagePath(StandinCode());
            return !Cached.empty() && DeleteFileW(Cached.c_str()) != FALSE;
        }
        }
        return false;
    }

    // Takes the machine back to the one the mode set up where that needs no
    // more than the products registered since removed through the program
    // and the damage done again; true when the whole machine is then that
    // one (SetUpMachine). Otherwise it is left for Reset, which would have
    // removed those products too. SetUpIds: sorted.
    bool BackToSetUpMachine(const std::string& SetUpMachine, const std::vector<std::wstring>& SetUpIds) const
    {
        for (const std::wstring& Id : RegisteredIds())
        {
            if (!std::binary_search(SetUpIds.begin(), SetUpIds.end(), Id))
            {
                RunProcess(Installer(), Uninstall(Id));
            }
        }
        if (RegisteredIds() != SetUpIds)
        {
            return false;
        }
        Damage();
        return WholeMachine() == SetUpMachine;
    }

    // Runs the command as the case's caller: elevated, or as a standard user
    // with the lines of the elevated copies it started added to its own.
    // Sets bFollowUpElevated: whether any of the run was elevated.
    FProcessResult RunAsCaller(const std::wstring& Command)
    {
        const std::vector<std::wstring> Before = LogFiles(L"QPLInstaller-");
        FProcessResult Result = RunProcess(Installer(), Command, StandardUser.Get());
        bFollowUpElevated = true;
        if (StandardUser.IsValid())
        {
            const std::string ElevatedLines = MachineLogsSince(Before);
            bFollowUpElevated = !ElevatedLines.empty();
            Result.Output += ElevatedLines;
        }
        return Result;
    }

    bool bFollowUpElevated = true;

    FUniqueHandle StandardUser; // the token of the case's runs; empty for an elevated start

    // The promises of the file's header after the follow-up ended.
    // What dead runs left that only an elevated run can remove: their run
    // directories, and ids registered by no product (a repair's placeholder,
    // or its "Manual").
    static bool DeadRunsLeftSomething(const std::vector<std::wstring>& KnownIds)
    {
        const std::vector<std::wstring> Ids = RegisteredIds();
        return !LeftoverRunDirectories().empty() || std::any_of(Ids.begin(), Ids.end(), [&](const std::wstring& Id) {
                   return std::find(KnownIds.begin(), KnownIds.end(), Id) == KnownIds.end();
               });
    }

    // The promises of the file's header after the follow-up ended. A
    // standard user's run that finds nothing to do does not ask for
    // administrator rights, so it cannot remove what dead runs left in the
    // machine's tree and store (bDeadRunsMayRemain); the next elevated run
    // removes it before it decides anything, which the caller then shows.
    void ExpectHealed(const FProcessResult& FollowUp, const std::wstring& FollowUpId, bool bFollowUpInstalls,
                      const std::vector<std::wstring>& KnownIds, const std::string& Point, bool bDeadRunsMayRemain)
    {
        const std::vector<std::string> Lines = LogMessages(FollowUp.Output);
        EXPECT_EQ(FollowUp.ExitCode, 0u) << Point << "\n" << FollowUp.Output;
        if (FollowUp.ExitCode == 0 && !FollowUpId.empty())
        {
            EXPECT_EQ(IsRegistered(FollowUpId), bFollowUpInstalls) << Point;
        }
        const std::vector<std::wstring> Ids = RegisteredIds();
        EXPECT_EQ(RuntimeInstalled(), !Ids.empty()) << Point << ": " << Describe() << "\n" << FollowUp.Output;
        if (!bDeadRunsMayRemain)
        {
            for (const std::wstring& Id : Ids)
            {
                EXPECT_NE(std::find(KnownIds.begin(), KnownIds.end(), Id), KnownIds.end())
                    << Point << ": an id no product registered is left: " << Narrow(Id);
            }
            EXPECT_TRUE(LeftoverRunDirectories().empty()) << Point << ": a run directory was left";
        }
        EXPECT_TRUE(LockIsFree()) << Point << ": the lock is still held";
        const auto Repairs = std::count_if(Lines.begin(), Lines.end(), [](const std::string& Line) {
            return Line.rfind("FWinApplication: Relaunching with /repair", 0) == 0;
        });
        EXPECT_LE(Repairs, 1) << Point << "\n" << FollowUp.Output;
    }
};

TEST_P(CrashPoints, EveryKillPointIsHealedByOneFollowUp)
{
    const FMode& Mode = GetParam().Mode;
    const bool bSame = GetParam().FollowUp == EFollowUp::SameCommand;
    if (GetParam().Start == EStart::StandardUser)
    {
        StandardUser = StandardUserToken();
        ASSERT_TRUE(StandardUser.IsValid()) << "this elevated test has no standard user's token to start with";
        if (!RunasElevatesAStandardUser(StandardUser.Get()))
        {
            GTEST_SKIP() << "\"runas\" gives a standard user's process no administrator rights on this platform: "
                            "a standard user's start cannot hand its work to an elevated copy";
        }
    }

    // The steps of an undisturbed run, which also shows that the debugger
    // sees them: a run with no step counted would kill nowhere. The run
    // before it makes the folders only a machine's first run makes, so that
    // it counts the steps every later run makes.
    SetUpMode();
    ASSERT_FALSE(HasFatalFailure());
    const FDebuggedRun First = RunUnderDebugger(Installer(), Mode.Command, EKillAt::Never, 0, StandardUser.Get());
    ASSERT_EQ(First.ExitCode, 0u) << First.Failure;
    Reset();
    ASSERT_FALSE(HasFatalFailure());
    SetUpMode();
    ASSERT_FALSE(HasFatalFailure());
    const std::string SetUp = WholeMachine();
    RemoveProgramLogs();
    const FDebuggedRun Whole = RunUnderDebugger(Installer(), Mode.Command, EKillAt::Never, 0, StandardUser.Get());
    const std::string AfterWhole = WholeMachine();
    ASSERT_TRUE(Whole.Failure.empty()) << Whole.Failure;
    ASSERT_EQ(Whole.ExitCode, 0u);
    ASSERT_FALSE(Whole.bKilled);
    ASSERT_FALSE(Whole.Steps.empty());
    if (StandardUser.IsValid())
    {
        ASSERT_TRUE(std::any_of(Whole.Steps.begin(), Whole.Steps.end(),
                                [](const FStep& Step) { return Step.rfind("child ", 0) == 0; }))
            << "a standard user's start made no step in an elevated copy";
    }
    std::string Steps;
    for (std::size_t Index = 0; Index < Whole.Steps.size(); ++Index)
    {
        Steps += "  " + std::to_string(Index) + " " + Whole.Steps[Index] + "\n";
    }
    std::printf("%s: %zu steps\n%s", Mode.Name, Whole.Steps.size(), Steps.c_str());
    Reset();
    ASSERT_FALSE(HasFatalFailure());
    // A kill point runs on the machine set up for one before it only where
    // WholeMachine() shows that machine: it must see the change the
    // undisturbed run made, or the one Reset made.
    ASSERT_TRUE(AfterWhole != SetUp || WholeMachine() != SetUp) << "the whole machine's snapshot shows no change";

    std::vector<std::wstring> SetUpIds;
    for (const std::wstring& Command : Mode.Setup)
    {
        SetUpIds.push_back(Command.substr(Command.find(L'=') + 1, 32));
    }
    std::vector<std::wstring> KnownIds = SetUpIds;
    std::sort(SetUpIds.begin(), SetUpIds.end());
    // Only a run that installs the runtime from its own run directory and
    // registers its product can be killed after its last change that a next
    // start would redo (the registration, or for a product registered before
    // it the engine's return), with its run directory still there.
    const bool bInstallsFromItsRunDirectory = Mode.bInstall && !Mode.Id.empty() && Mode.Damage == EDamage::None;
    if (!Mode.Id.empty())
    {
        KnownIds.push_back(Mode.Id);
    }
    KnownIds.push_back(ProductC);

    // Each kill point is the Index-th step of the run it kills, until a run
    // has no such step.
    std::map<std::string, std::string> Healed; // machine left -> the point whose follow-up ran on it
    std::string SetUpMachine;                  // WholeMachine() right after the mode's machine was last set up
    bool bOnSetUpMachine = false;              // the machine is still that one
    std::size_t KillPoints = 0;
    std::size_t OnKeptMachine = 0;
    bool bStepsLeft = true;
    for (std::size_t Index = 0; bStepsLeft; ++Index)
    {
        for (const EKillAt KillAt : {EKillAt::BeforeStep, EKillAt::AfterStep})
        {
            const bool bKept = bOnSetUpMachine;
            if (!bKept)
            {
                SetUpMode();
                ASSERT_FALSE(HasFatalFailure()) << Mode.Name << " " << Index;
                SetUpMachine = WholeMachine();
            }
            RemoveProgramLogs();
            const FDebuggedRun Killed =
                RunUnderDebugger(Installer(), Mode.Command, KillAt, Index, StandardUser.Get());
            ReportLostStarts(Killed, Index);
            ASSERT_TRUE(Killed.Failure.empty()) << Index << ": " << Killed.Failure;
            if (!Killed.bKilled)
            {
                // Past the last step: the run ended by itself, having made every one.
                ASSERT_EQ(Killed.ExitCode, 0u) << Mode.Name << " " << Index;
                ASSERT_LE(Killed.Steps.size(), Index) << Mode.Name;
                ASSERT_EQ(Index, Whole.Steps.size()) << Mode.Name << ": not every step of the undisturbed run was a kill point";
                bStepsLeft = false;
                Reset();
                break;
            }
            const std::string Point = std::string(Mode.Name) + (KillAt == EKillAt::BeforeStep ? " before " : " after ") +
                                      std::to_string(Index) + " " + Killed.Steps.back();
            ++KillPoints;
            OnKeptMachine += bKept ? 1 : 0;
            const std::string Left = Describe();
            const std::string Key = MachineKey();
            const auto Same = Healed.find(Key);
            if (Same != Healed.end())
            {
                std::printf("%s | left %s | same machine as %s\n", Point.c_str(), Left.c_str(), Same->second.c_str());
            }
            else
            {
                Healed[Key] = Point;
                const std::wstring FollowUpId = bSame ? Mode.Id : ProductC;
                const bool bFollowUpInstalls = bSame ? Mode.bInstall : true;
                const FProcessResult FollowUp =
                    RunAsCaller(bSame ? Mode.Command : Install(ProductC));
                std::printf("%s | left %s | follow-up ended %lu%s, %s\n", Point.c_str(), Left.c_str(),
                            static_cast<unsigned long>(FollowUp.ExitCode), bFollowUpElevated ? "" : " unelevated",
                            Describe().c_str());
                ExpectHealed(FollowUp, FollowUpId, bFollowUpInstalls, KnownIds, Point,
                             !bFollowUpElevated && bInstallsFromItsRunDirectory);
                if (!bFollowUpElevated && DeadRunsLeftSomething(KnownIds))
                {
                    const FProcessResult Next = RunProcess(Installer(), bSame ? Mode.Command : Install(ProductC));
                    std::printf("%s | the next elevated run ended %lu, %s\n", Point.c_str(),
                                static_cast<unsigned long>(Next.ExitCode), Describe().c_str());
                    ExpectHealed(Next, FollowUpId, bFollowUpInstalls, KnownIds, Point + ", next elevated run", false);
                }
                if (bSame && Mode.bOlderRuntimeFirst && FollowUp.ExitCode == 0)
                {
                    const std::vector<std::wstring> Codes = InstalledRelatedProductCodes();
                    EXPECT_TRUE(std::any_of(Codes.begin(), Codes.end(), [](const std::wstring& Code) {
                        return InstalledRuntimeVersion(Code) == CarriedVersionText;
                    })) << Point << ": the upgrade did not install the carried version";
                }
            }
            bOnSetUpMachine = BackToSetUpMachine(SetUpMachine, SetUpIds);
            if (!bOnSetUpMachine)
            {
                Reset();
                if (HasFatalFailure())
                {
                    return;
                }
            }
        }
    }
    std::printf("%s: %zu kill points, %zu of them on the machine set up for one before them\n", Mode.Name,
                KillPoints, OnKeptMachine);
    // Every step of the mode was a kill point, each with a follow-up or the
    // same machine as one that had it.
    EXPECT_FALSE(Healed.empty());
}

const FMode FreshInstall{"FreshInstall", false, {}, Install(ProductA), ProductA, true};
const FMode UpgradeOlder{"UpgradeOlder", true, {Install(ProductA)},
                         L"/upgrade productid=" + ProductA + L" minversion=" + CarriedVersionText + L" /quiet", ProductA,
                         true};
const FMode Repair{"Repair", false, {Install(ProductA)}, L"/repair /quiet", L"", true};
const FMode InstallOverBroken{"InstallOverBroken", false, {Install(ProductA)}, Install(ProductB), ProductB, true,
                              EDamage::MissingFile};
const FMode UninstallLast{"UninstallLast", false, {Install(ProductA)}, Uninstall(ProductA), ProductA, false};
const FMode UninstallWithOther{
    "UninstallWithOther", false, {Install(ProductA), Install(ProductB)}, Uninstall(ProductA), ProductA, false};
const FMode UninstallOrphaned{"UninstallOrphaned", false, {Install(ProductA)}, Uninstall(ProductA), ProductA, false,
                              EDamage::MissingCache};

const FMode Modes[] = {FreshInstall,  UninstallLast,      UninstallWithOther, UninstallOrphaned,
                       UpgradeOlder, Repair, InstallOverBroken};

// Every mode with both follow-ups, or with one.
std::vector<FCase> Cases(EStart Start, std::initializer_list<EFollowUp> FollowUps)
{
    std::vector<FCase> Result;
    for (const FMode& Mode : Modes)
    {
        for (const EFollowUp FollowUp : FollowUps)
        {
            Result.push_back({Mode, FollowUp, Start});
        }
    }
    return Result;
}

INSTANTIATE_TEST_SUITE_P(ElevatedStart, CrashPoints,
                         ::testing::ValuesIn(Cases(EStart::Elevated,
                                                   {EFollowUp::SameCommand, EFollowUp::OtherProductInstall})),
                         CaseName);

// A standard user's start leaves, at each step of its elevated copy, the
// machine an elevated start leaves at the same step: the copy is the same
// program with the same request, and the parent only waits for it and hands
// its exit code back. What differs is the caller's next start, which must
// hand its work on too: the same command again shows it. Another product's
// install on the machines those kills leave is the elevated cases' to show.
INSTANTIATE_TEST_SUITE_P(StandardUserStart, CrashPoints,
                         ::testing::ValuesIn(Cases(EStart::StandardUser, {EFollowUp::SameCommand})), CaseName);

// A repair killed while it removes the installed products leaves "Manual"
// registered with its record. A standard user's start that names "Manual"
// must not take that for its own registration: it hands its work to an
// elevated copy, which takes the dead repair's away and registers the
// caller's, so that a later elevated run leaves it registered.
TEST(DeadRepairsManual, IsNoStandardUsersRegistration)
{
    const FUniqueHandle StandardUser = StandardUserToken();
    ASSERT_TRUE(StandardUser.IsValid());
    if (!RunasElevatesAStandardUser(StandardUser.Get()))
    {
        GTEST_SKIP() << "\"runas\" gives a standard user's process no administrator rights on this platform";
    }
    ASSERT_EQ(RunProcess(Installer(), Install(ProductA)).ExitCode, 0u);
    {
        FUniqueHkey Store;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, RegistrationStorePath, 0, nullptr, 0,
                                  KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, Store.Receive(), nullptr),
                  ERROR_SUCCESS);
        const DWORD One = 1;
        ASSERT_EQ(RegSetValueExW(Store.Get(), L"Manual", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&One),
                                 sizeof(One)),
                  ERROR_SUCCESS);
        // An owner that is gone: no process has this id.
        FUniqueHkey Records;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(ProductRecordPath) + L"\\RepairPlaceholders").c_str(),
                                  0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, Records.Receive(), nullptr),
                  ERROR_SUCCESS);
        const BYTE DeadOwner[12] = {0xFC, 0xFF, 0xFF, 0x7F};
        ASSERT_EQ(RegSetValueExW(Records.Get(), L"Manual", 0, REG_BINARY, DeadOwner, sizeof(DeadOwner)),
                  ERROR_SUCCESS);
    }

    const std::vector<std::wstring> Before = LogFiles(L"QPLInstaller-");
    const FProcessResult Run = RunProcess(Installer(), Install(L"Manual"), StandardUser.Get());
    const std::string ElevatedLines = MachineLogsSince(Before);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output << ElevatedLines;
    EXPECT_FALSE(ElevatedLines.empty()) << "the start did not hand its work on\n" << Run.Output;
    EXPECT_TRUE(IsRegistered(L"Manual")) << Describe();
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, std::wstring(ProductRecordPath) + L"\\RepairPlaceholders", L"Manual",
                             KEY_WOW64_32KEY));

    const FProcessResult Next = RunProcess(Installer(), Install(ProductB));
    EXPECT_EQ(Next.ExitCode, 0u) << Next.Output;
    EXPECT_TRUE(IsRegistered(L"Manual")) << Describe();
}

// A copy that a run waited for, ended from outside while the engine installs:
// with 0 it hands back the code of success without the work done, and the run
// that waited must not pass it on; with any other code, that code is passed
// on. Either way the same command then does the work. The copy is a standard
// user's start's elevated copy, or a repair's reinstall.
class KilledCopy : public CrashPoints
{
};

TEST_P(KilledCopy, EndsZeroOnlyWhenTheMachineShowsTheWork)
{
    const FMode& Mode = GetParam().Mode;
    if (GetParam().Start == EStart::StandardUser)
    {
        StandardUser = StandardUserToken();
        ASSERT_TRUE(StandardUser.IsValid());
        if (!RunasElevatesAStandardUser(StandardUser.Get()))
        {
            GTEST_SKIP() << "\"runas\" gives a standard user's process no administrator rights on this platform";
        }
    }
    // The steps of an undisturbed run, after one that made the folders only
    // a machine's first run makes.
    FDebuggedRun Whole;
    for (int Pass = 0; Pass < 2; ++Pass)
    {
        SetUpMode();
        ASSERT_FALSE(HasFatalFailure());
        RemoveProgramLogs();
        Whole = RunUnderDebugger(Installer(), Mode.Command, EKillAt::Never, 0, StandardUser.Get());
        ASSERT_EQ(Whole.ExitCode, 0u) << Whole.Failure;
        Reset();
        ASSERT_FALSE(HasFatalFailure());
    }
    const auto Install = std::find_if(Whole.Steps.begin(), Whole.Steps.end(), [](const FStep& Step) {
        return Step.rfind("child MsiInstallProductW", 0) == 0;
    });
    ASSERT_NE(Install, Whole.Steps.end()) << "no copy installed";
    const std::size_t KillIndex = static_cast<std::size_t>(Install - Whole.Steps.begin());

    for (const DWORD KillCode : {0x0u, 0xDEADu})
    {
        SetUpMode();
        ASSERT_FALSE(HasFatalFailure());
        RemoveProgramLogs();
        const FDebuggedRun Killed =
            RunUnderDebugger(Installer(), Mode.Command, EKillAt::BeforeStep, KillIndex, StandardUser.Get(), KillCode);
        ASSERT_TRUE(Killed.bKilled) << Killed.Failure;
        // The same step (a repair's placeholder id differs from run to run).
        EXPECT_EQ(Killed.Steps.back().rfind("child MsiInstallProductW", 0), 0u) << Killed.Steps.back();
        const bool bDone = RuntimeInstalled() && (Mode.Id.empty() || IsRegistered(Mode.Id));
        ASSERT_FALSE(bDone) << "the kill left the work done: " << Describe();
        EXPECT_EQ(Killed.ExitCode, KillCode == 0 ? 1603u : KillCode) << Mode.Name << ": " << Describe();

        const FProcessResult Again = RunAsCaller(Mode.Command);
        EXPECT_EQ(Again.ExitCode, 0u) << Again.Output;
        EXPECT_TRUE(RuntimeInstalled()) << Describe();
        if (!Mode.Id.empty())
        {
            EXPECT_TRUE(IsRegistered(Mode.Id)) << Describe();
        }
        Reset();
        ASSERT_FALSE(HasFatalFailure());
    }
}

// The older runtime alone, no product registered: the upgrade's copy, killed
// before it installs, leaves the caller unregistered.
const FMode UpgradeOlderUnregistered{"UpgradeOlderUnregistered", true, {}, UpgradeOlder.Command, ProductA, true};

INSTANTIATE_TEST_SUITE_P(StandardUserStart, KilledCopy,
                         ::testing::Values(FCase{FreshInstall, EFollowUp::SameCommand, EStart::StandardUser},
                                           FCase{UpgradeOlderUnregistered, EFollowUp::SameCommand,
                                                 EStart::StandardUser},
                                           FCase{Repair, EFollowUp::SameCommand, EStart::StandardUser}),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(ElevatedStart, KilledCopy,
                         ::testing::Values(FCase{Repair, EFollowUp::SameCommand, EStart::Elevated}), CaseName);
} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--report-elevation") == 0)
    {
        return IsProcessElevated() ? Elevated : NotElevated;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
