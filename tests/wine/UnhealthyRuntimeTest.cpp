// A runtime that is broken, or that a repair does not make healthy, as a
// caller sees it through QPLInstaller.exe under Wine with the real engine: the
// exit code is 0 only when the runtime works, the caller is registered only
// then, and no start removes and reinstalls the runtime for nothing or puts an
// older version in the place of a newer one. Each case runs in a fresh prefix.
#include "package/RuntimeIdentity.h"
#include "package/WinHandles.h"
#include "tests/wine/support/InstalledRuntime.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/StepDebugger.h"
#include "tests/wine/support/TestFiles.h"
#include "tests/wine/support/UniqueHkey.h"
#include "tests/wine/support/WineTestSupport.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
const std::wstring ProductA = L"0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const std::wstring ProductB = L"a0b1c2d3e4f5a6b7c8d9eaf0b1c2d3e4";
const std::wstring InstallFolder = L"C:\\Program Files (x86)\\Quorvel\\QPL\\";

FProcessResult Installer(const std::wstring& Arguments)
{
    return RunProcess(TestPathFromEnv("QPL_TEST_INSTALLER"), Arguments);
}

// Every elevated start secures each file of the machine's tree, the logs
// among them, one step each: the logs of the runs before go before each
// debugged run, so that a step has the same index in every run.
void RemoveMachineLogs()
{
    DeleteFilesIn(MachineInstallerFolder() + L"\\Logs", L"*.log");
}

void InstallForA()
{
    const FProcessResult Run = Installer(L"/install productid=" + ProductA + L" /quiet");
    ASSERT_EQ(Run.ExitCode, 0u) << Run.Output;
}

bool RuntimeHealthy()
{
    if (InstalledRelatedProductCodes().empty())
    {
        return false;
    }
    for (const wchar_t* File : {L"UserHelper", L"InstallHelper", L"UIHelper", L"MainService"})
    {
        if (!std::filesystem::exists(InstallFolder + File + L".dll"))
        {
            return false;
        }
    }
    return true;
}

void SetRecordString(const std::wstring& SubKey, const wchar_t* Name, const std::wstring& Text)
{
    FUniqueHkey Key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(ProductRecordPath) + L"\\" + SubKey).c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, Key.Receive(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(Key.Get(), Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Text.c_str()),
                             static_cast<DWORD>((Text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

std::wstring RecordString(const std::wstring& SubKey, const wchar_t* Name)
{
    FUniqueHkey Key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(ProductRecordPath) + L"\\" + SubKey).c_str(), 0,
                      KEY_READ | KEY_WOW64_32KEY, Key.Receive()) != ERROR_SUCCESS)
    {
        return L"";
    }
    wchar_t Text[64] = {};
    DWORD Size = sizeof(Text) - sizeof(wchar_t);
    DWORD Type = REG_NONE;
    if (RegQueryValueExW(Key.Get(), Name, nullptr, &Type, reinterpret_cast<BYTE*>(Text), &Size) != ERROR_SUCCESS ||
        Type != REG_SZ)
    {
        return L"";
    }
    return Text;
}

// A subkey that no package of the runtime writes, naming a file that nothing
// installs: counted as a component, it would make every start repair and
// still find the runtime broken.
TEST(UnhealthyRuntime, StaleSubkeyCallsForNoRepairAtAnyStart)
{
    InstallForA();
    SetRecordString(L"LegacyHelper", L"Path", InstallFolder + L"LegacyHelper.dll");
    for (int Start = 0; Start < 2; ++Start)
    {
        const FProcessResult Run = Installer(L"/install productid=" + ProductA + L" /quiet");
        const std::vector<std::string> Lines = LogMessages(Run.Output);
        EXPECT_EQ(Run.ExitCode, 0u) << Start << "\n" << Run.Output;
        // The stale file is still looked for, and its absence is seen.
        EXPECT_TRUE(HasLineStarting(Lines, "FWinApplication: File not found: ")) << Start << "\n" << Run.Output;
        EXPECT_TRUE(HasLine(Lines, "FApplication: BrokenInstallation: 0")) << Start << "\n" << Run.Output;
        EXPECT_TRUE(HasLine(Lines, "FApplication: No action is required")) << Start << "\n" << Run.Output;
        EXPECT_FALSE(HasLineStarting(Lines, "FWinApplication: Relaunching")) << Start << "\n" << Run.Output;
    }
    // One installation in all: the first one.
    EXPECT_EQ(LogFiles(L"MSI-Install-").size(), 1u);
    EXPECT_EQ(LogFiles(L"MSI-Uninstall-").size(), 0u);
    EXPECT_TRUE(RuntimeHealthy());
    EXPECT_EQ(RegisteredIds(), std::vector<std::wstring>{ProductA});
}

// The program log of the run's own process: the file its step
// "CreateFileW(...\Logs\QPLInstaller-<time>.log)" made, read whole; the
// relaunched copies' steps are marked "child " and their logs are not it.
std::string CallerLog(const FDebuggedRun& Run)
{
    const std::string Call = "CreateFileW(";
    const std::string Created = Call + Narrow(MachineInstallerFolder()) + "\\Logs\\QPLInstaller-";
    for (const FStep& Step : Run.Steps)
    {
        if (Step.rfind(Created, 0) == 0 && Step.back() == ')')
        {
            // The folder's path is plain ASCII, as the label holds it.
            const std::string Path = Step.substr(Call.size(), Step.size() - Call.size() - 1);
            return ReadWholeFile(std::wstring(Path.begin(), Path.end()));
        }
    }
    return "";
}

// The repair of a broken installation is killed at two points, each a step
// of the step debugger (support/StepDebugger.h); its parent reports 0, and
// registers its caller, only when the runtime works afterwards. The kill
// gives exit code 0, so a parent that trusted it would report success.
TEST(UnhealthyRuntime, KilledRepairSucceedsOnlyOverAHealthyRuntime)
{
    struct Case
    {
        const char* Name;
        // The kill step: the first whose label starts so. A relaunched
        // copy's steps are marked "child ": the repair's first is the first
        // of them, and its reinstall (a copy the repair starts) is the copy
        // that installs.
        std::string StepPrefix;
        EKillAt KillAt;
        DWORD ExitCode;
        bool bPlaceholderLeft; // the dead repair left its reinstall's id for the caller to take away
    };
    const Case Cases[] = {
        {"before it removes anything", "child ", EKillAt::BeforeStep, 6u, false},
        // The repair's reinstall holds the machine-wide lock then, so the
        // caller takes it back only when the reinstall has ended. The
        // reinstall goes on alone, and registers a placeholder that the
        // caller, finding its repair dead, takes away.
        {"while its reinstall installs", "child MsiInstallProductW(", EKillAt::ItsStarterBeforeStep, 0u, true},
    };
    const std::wstring Program = TestPathFromEnv("QPL_TEST_INSTALLER");
    const std::wstring Command = L"/install productid=" + ProductB + L" /quiet";
    // Removes what a run left: the runtime and every registration.
    const auto CleanUp = [](const char* Name) {
        ASSERT_EQ(Installer(L"/uninstall /force /quiet").ExitCode, 0u) << Name;
        for (const std::wstring& Id : RegisteredIds())
        {
            ASSERT_EQ(Installer(L"/uninstall productid=" + Id + L" /quiet").ExitCode, 0u) << Name;
        }
    };

    // The steps of an undisturbed run give each case's kill step.
    InstallForA();
    ASSERT_TRUE(DeleteFileW((InstallFolder + L"UIHelper.dll").c_str()));
    RemoveMachineLogs();
    const FDebuggedRun Whole = RunUnderDebugger(Program, Command);
    ASSERT_TRUE(Whole.Failure.empty()) << Whole.Failure;
    ASSERT_EQ(Whole.ExitCode, 0u) << CallerLog(Whole);
    std::string Steps;
    for (std::size_t Index = 0; Index < Whole.Steps.size(); ++Index)
    {
        Steps += "  " + std::to_string(Index) + " " + Whole.Steps[Index] + "\n";
    }
    std::printf("%zu steps\n%s", Whole.Steps.size(), Steps.c_str());
    CleanUp("undisturbed");

    for (const Case& C : Cases)
    {
        const auto KillStep = std::find_if(Whole.Steps.begin(), Whole.Steps.end(), [&C](const FStep& Step) {
            return Step.rfind(C.StepPrefix, 0) == 0;
        });
        ASSERT_NE(KillStep, Whole.Steps.end()) << C.Name << ": no such step";
        const std::size_t KillIndex = static_cast<std::size_t>(KillStep - Whole.Steps.begin());
        InstallForA();
        ASSERT_TRUE(DeleteFileW((InstallFolder + L"UIHelper.dll").c_str()));
        RemoveMachineLogs();
        const FDebuggedRun Run = RunUnderDebugger(Program, Command, C.KillAt, KillIndex, nullptr, 0);
        const std::string Log = CallerLog(Run);
        const std::vector<std::string> Lines = LogMessages(Log);
        ASSERT_TRUE(Run.Failure.empty()) << C.Name << ": " << Run.Failure;
        ASSERT_TRUE(Run.bKilled) << C.Name << "\n" << Log;
        // The same step as in the undisturbed run (names made at random,
        // the placeholder id, differ from run to run).
        EXPECT_EQ(Run.Steps.size(), KillIndex + 1) << C.Name;
        EXPECT_EQ(Run.Steps.back().rfind(C.StepPrefix, 0), 0u) << C.Name << ": killed at " << Run.Steps.back();
        // Killed at its first step, the repair is past its launch, also
        // where the platform's "runas" waits for the new process (Wine 10):
        // the caller sees the kill's 0 and must not trust it.
        EXPECT_EQ(Run.ExitCode, C.ExitCode) << C.Name << "\n" << Log;
        EXPECT_EQ(HasLine(Lines, "FApplication: The installation is still broken after the repair"), C.ExitCode != 0)
            << C.Name << "\n" << Log;
        EXPECT_EQ(RuntimeHealthy(), C.ExitCode == 0) << C.Name;
        EXPECT_EQ(HasLine(Lines, "FApplication: Registered " + Narrow(ProductB)), C.ExitCode == 0)
            << C.Name << "\n" << Log;
        EXPECT_EQ(HasLineStarting(Lines, "FWinApplication: Unregistering the placeholder productid of a repair that "
                                         "did not finish "),
                  C.bPlaceholderLeft)
            << C.Name << "\n" << Log;
        // The runtime stayed for A whatever happened.
        EXPECT_FALSE(InstalledRelatedProductCodes().empty()) << C.Name;
        ASSERT_EQ(Installer(L"/upgrade productid=" + ProductA + L" /quiet").ExitCode, 0u) << C.Name;
        std::vector<std::wstring> Expected{ProductA};
        if (C.ExitCode == 0)
        {
            Expected = {ProductA, ProductB};
        }
        EXPECT_EQ(RegisteredIds(), Expected) << C.Name;
        EXPECT_TRUE(RuntimeHealthy()) << C.Name;
        CleanUp(C.Name);
    }
}

// A repair killed after it started its reinstall, before the reinstall takes
// the machine-wide lock that the repair gave up for it. Held at its first
// step, the reinstall waits while another run takes the lock: that run finds
// the repair dead and its placeholder not registered, but must keep the
// record, since the reinstall registers the id once it has the lock, and an
// id registered without a record would be taken for a product and keep the
// runtime for good. The next run takes it away.
TEST(UnhealthyRuntime, RepairKilledBeforeItsReinstallTakesTheLockIsHealedByTheNextRun)
{
    InstallForA();
    const std::wstring Program = TestPathFromEnv("QPL_TEST_INSTALLER");
    const std::wstring Command = L"/repair /quiet";
    RemoveMachineLogs();
    const FDebuggedRun Whole = RunUnderDebugger(Program, Command);
    ASSERT_TRUE(Whole.Failure.empty()) << Whole.Failure;
    ASSERT_EQ(Whole.ExitCode, 0u);
    // The repair is the debugged program: only its reinstall's steps are
    // marked, and the first of them comes before the reinstall's lock.
    const auto KillStep = std::find_if(Whole.Steps.begin(), Whole.Steps.end(),
                                       [](const FStep& Step) { return Step.rfind("child ", 0) == 0; });
    ASSERT_NE(KillStep, Whole.Steps.end());
    ASSERT_EQ(RegisteredIds(), std::vector<std::wstring>{ProductA});

    FProcessResult Other;
    std::vector<std::wstring> RecordsAfterOther;
    RemoveMachineLogs();
    const FDebuggedRun Run = RunUnderDebugger(
        Program, Command, EKillAt::ItsStarterBeforeStep, static_cast<std::size_t>(KillStep - Whole.Steps.begin()),
        nullptr, 0xDEAD, nullptr, [&] {
            Other = Installer(L"/install productid=" + ProductB + L" /quiet");
            RecordsAfterOther = PlaceholderRecordNames();
        });
    ASSERT_TRUE(Run.Failure.empty()) << Run.Failure;
    ASSERT_TRUE(Run.bKilled);
    const std::vector<std::string> OtherLines = LogMessages(Other.Output);
    // The other run installed the runtime the repair had removed.
    EXPECT_EQ(Other.ExitCode, 0u) << Other.Output;
    EXPECT_TRUE(HasLine(OtherLines, "FApplication: Running fresh installation using bundled MSI")) << Other.Output;
    ASSERT_EQ(RecordsAfterOther.size(), 1u) << Other.Output;
    const std::wstring Placeholder = RecordsAfterOther.front();
    EXPECT_TRUE(HasLine(OtherLines, "FWinApplication: Keeping the placeholder record " + Narrow(Placeholder) +
                                        ": the repair that did not finish started a process that still runs"))
        << Other.Output;
    // The reinstall went on alone, found the runtime and registered its id.
    std::vector<std::wstring> Expected{ProductA, ProductB, Placeholder};
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(RegisteredIds(), Expected);
    EXPECT_EQ(PlaceholderRecordNames(), std::vector<std::wstring>{Placeholder});
    EXPECT_TRUE(RuntimeHealthy());

    const FProcessResult Next = Installer(L"/install productid=" + ProductA + L" /quiet");
    EXPECT_EQ(Next.ExitCode, 0u) << Next.Output;
    EXPECT_TRUE(HasLine(LogMessages(Next.Output),
                        "FWinApplication: Unregistering the placeholder productid of a repair that did not finish " +
                            Narrow(Placeholder)))
        << Next.Output;
    Expected = {ProductA, ProductB};
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(RegisteredIds(), Expected);
    EXPECT_TRUE(PlaceholderRecordNames().empty());
    EXPECT_TRUE(RuntimeHealthy());
}

std::size_t IndexOf(const std::vector<std::string>& Lines, const std::string& Prefix, std::size_t From = 0)
{
    for (std::size_t Index = From; Index < Lines.size(); ++Index)
    {
        if (Lines[Index].rfind(Prefix, 0) == 0)
        {
            return Index;
        }
    }
    return Lines.size();
}

// After the repair of a broken installation, detection logs again only after
// the line that says so; after a repair's own reinstall, only once its
// placeholder is gone, to see that the runtime is there.
TEST(UnhealthyRuntime, DetectionAfterARelaunchFollowsItsIntroduction)
{
    const std::string Found = "FWinApplication: Found installed product ";
    InstallForA();
    ASSERT_TRUE(DeleteFileW((InstallFolder + L"UIHelper.dll").c_str()));
    FProcessResult Run = Installer(L"/install productid=" + ProductB + L" /quiet");
    std::vector<std::string> Lines = LogMessages(Run.Output);
    ASSERT_EQ(Run.ExitCode, 0u) << Run.Output;
    const std::size_t Completed = IndexOf(Lines, "FWinApplication: Completed with ");
    const std::size_t Again = IndexOf(Lines, "FApplication: Evaluating the installed state again after the repair");
    ASSERT_LT(Again, Lines.size()) << Run.Output;
    EXPECT_LT(IndexOf(Lines, Found), Completed) << Run.Output;
    EXPECT_EQ(IndexOf(Lines, Found, Completed), Again + 1) << Run.Output;

    Run = Installer(L"/repair /quiet");
    Lines = LogMessages(Run.Output);
    ASSERT_EQ(Run.ExitCode, 0u) << Run.Output;
    const std::size_t Relaunch = IndexOf(Lines, "FWinApplication: Relaunching with /install productid=");
    ASSERT_LT(Relaunch, Lines.size()) << Run.Output;
    EXPECT_LT(IndexOf(Lines, Found), Relaunch) << "the probe sees detection before the relaunch\n" << Run.Output;
    const std::size_t Unregistered = IndexOf(Lines, "FApplication: Unregistered placeholder productid ", Relaunch);
    ASSERT_LT(Unregistered, Lines.size()) << Run.Output;
    EXPECT_EQ(IndexOf(Lines, Found, Relaunch), Unregistered + 1) << Run.Output;
}

// A run over a newer broken runtime (5.9.0): it sees the version, starts no
// repair and ends with 6.
void ExpectNewerRuntimeLeftAlone(const FProcessResult& Run, const std::string& Label)
{
    const std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 6u) << Label << "\n" << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Installed QPLH version: 5.9.0")) << Label << "\n" << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: The installed runtime is newer than the carried version; it is "
                               "not replaced"))
        << Label << "\n" << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Run completed with InstallationStillBroken (6)")) << Label;
    EXPECT_FALSE(HasLineStarting(Lines, "FWinApplication: Relaunching")) << Label << "\n" << Run.Output;
}

// A newer runtime (as its record says: 5.9.0) is installed and broken. A
// bootstrapper carrying an older version neither repairs it down nor
// registers its caller over it; it says so and ends with 6. An uninstall still
// removes it when no other product uses it. (A /repair is asked for, and
// replaces it: see below.)
// Whichever file is missing: the versioned component's own too, whose version
// the record still holds.
class NewerBrokenRuntime : public testing::TestWithParam<const wchar_t*>
{
};

TEST_P(NewerBrokenRuntime, IsNeverReplacedByAnOlderOne)
{
    InstallForA();
    SetRecordString(L"MainService", L"Version", L"5.9.0");
    ASSERT_TRUE(DeleteFileW((InstallFolder + GetParam()).c_str()));
    const std::vector<std::wstring> Before = InstalledRelatedProductCodes();
    ASSERT_EQ(Before.size(), 1u);

    for (const std::wstring& Arguments : {L"/install productid=" + ProductB + L" /quiet",
                                          L"/upgrade productid=" + ProductA + L" minversion=5.9.0 /quiet"})
    {
        ExpectNewerRuntimeLeftAlone(Installer(Arguments), Narrow(Arguments));
        EXPECT_EQ(InstalledRelatedProductCodes(), Before) << Narrow(Arguments);
        EXPECT_EQ(RegisteredIds(), std::vector<std::wstring>{ProductA}) << Narrow(Arguments);
    }
    EXPECT_EQ(LogFiles(L"MSI-Install-").size(), 1u) << "installed again";

    const FProcessResult Run = Installer(L"/uninstall productid=" + ProductA + L" /quiet");
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(InstalledRelatedProductCodes().empty());
    EXPECT_TRUE(RegisteredIds().empty());
}
INSTANTIATE_TEST_SUITE_P(MissingFile, NewerBrokenRuntime, testing::Values(L"UIHelper.dll", L"MainService.dll"),
                         [](const testing::TestParamInfo<const wchar_t*>& Info) {
                             return Narrow(std::wstring(Info.param).substr(0, std::wcslen(Info.param) - 4));
                         });

// A newer runtime installed for real (the 5.9.0 stand-in) whose record's
// version text does not read as a version: the engine's version of the
// product, 5.9.0, decides, so the broken runtime is neither repaired down to
// the carried version nor registered over; the run ends with 6.
TEST(UnhealthyRuntime, NewerRuntimeWhoseRecordNamesNoVersionIsNotReplaced)
{
    for (const wchar_t* RecordText : {L"v5.9.0", L" ", L"Version 5.9.0"})
    {
        ASSERT_EQ(InstallPackage(TestPathFromEnv("QPL_TEST_NEWER_PACKAGE")), static_cast<UINT>(ERROR_SUCCESS));
        const std::vector<std::wstring> Before = InstalledRelatedProductCodes();
        ASSERT_EQ(Before.size(), 1u);
        ASSERT_EQ(InstalledRuntimeVersion(Before[0]), L"5.9.0");
        SetRecordString(L"MainService", L"Version", RecordText);
        ASSERT_TRUE(DeleteFileW((InstallFolder + L"UIHelper.dll").c_str()));

        ExpectNewerRuntimeLeftAlone(Installer(L"/install productid=" + ProductB + L" /quiet"), Narrow(RecordText));
        EXPECT_EQ(InstalledRelatedProductCodes(), Before) << Narrow(RecordText);
        EXPECT_EQ(Narrow(RecordString(L"MainService", L"Version")), Narrow(RecordText));
        EXPECT_TRUE(RegisteredIds().empty()) << Narrow(RecordText);
        EXPECT_TRUE(LogFiles(L"MSI-Install-").empty()) << Narrow(RecordText) << ": installed";

        // The same runtime goes for the next case, through the program.
        const FProcessResult Removal = Installer(L"/uninstall /force /quiet");
        ASSERT_EQ(Removal.ExitCode, 0u) << Removal.Output;
        ASSERT_TRUE(InstalledRelatedProductCodes().empty()) << Narrow(RecordText);
    }
}

// A /repair is the caller's own request: over a runtime newer than the
// carried one (as its record says: 5.9.0), healthy or broken, it removes that
// runtime, installs the carried one and ends with 0; the products registered
// before stay.
TEST(UnhealthyRuntime, RepairAskedForOverANewerRuntimeInstallsTheCarriedOne)
{
    struct FCase
    {
        const char* Name;
        bool bBroken;
    };
    const FCase Cases[] = {{"healthy", false}, {"broken", true}};
    InstallForA();
    std::size_t Installs = 1;
    for (const FCase& Case : Cases)
    {
        SetRecordString(L"MainService", L"Version", L"5.9.0");
        if (Case.bBroken)
        {
            ASSERT_TRUE(DeleteFileW((InstallFolder + L"UIHelper.dll").c_str()));
        }
        ASSERT_EQ(RuntimeHealthy(), !Case.bBroken) << Case.Name;

        const FProcessResult Run = Installer(L"/repair /quiet");
        const std::vector<std::string> Lines = LogMessages(Run.Output);
        EXPECT_EQ(Run.ExitCode, 0u) << Case.Name << "\n" << Run.Output;
        EXPECT_TRUE(HasLine(Lines, "FApplication: Installed QPLH version: 5.9.0")) << Run.Output;
        EXPECT_TRUE(HasLine(Lines, "FApplication: Running forceful reinstall to repair")) << Run.Output;
        EXPECT_TRUE(HasLineStarting(Lines, "FWinApplication: Relaunching with /install productid=")) << Run.Output;
        EXPECT_FALSE(HasLine(Lines, "FApplication: The installed runtime is newer than the carried version; it is "
                                    "not replaced"))
            << Run.Output;
        EXPECT_TRUE(RuntimeHealthy()) << Case.Name;
        EXPECT_EQ(Narrow(RecordString(L"MainService", L"Version")), Narrow(CarriedVersionText)) << Case.Name;
        EXPECT_EQ(RegisteredIds(), std::vector<std::wstring>{ProductA}) << Case.Name;
        EXPECT_EQ(LogFiles(L"MSI-Install-").size(), ++Installs) << Case.Name << ": not installed again";
    }
}
} // namespace
