// A run killed at any step that changes the machine, and the next run. Each
// mode's run is stopped under the debugger (support/StepDebugger.h) before
// and after every such step of its own, ended with TerminateProcess, and then
// one follow-up runs: the same command again, or an install by another
// product. Whatever the kill left, the follow-up must end 0 and leave the
// machine consistent: the products the runs registered are registered with
// the runtime installed, an uninstalled product is not, the runtime is gone
// only when no product remains, no run directory and no repair's placeholder
// id is left, the lock is free, and the follow-up repaired at most once.
// Kill points that leave the same machine behind share one follow-up.
#include "support/InstalledRuntime.h"
#include "support/MachineState.h"
#include "support/StepDebugger.h"
#include "support/WineTestSupport.h"
#include "tests/support/LogCapture.h"
#include "package/RuntimeIdentity.h"
#include "tests/support/TestText.h"
#include "win/MachineLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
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

bool RuntimeInstalled()
{
    return !InstalledRelatedProductCodes().empty() &&
           std::filesystem::exists(L"C:\\Program Files (x86)\\Quorvel\\QPL\\MainService.dll");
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

std::string Describe()
{
    std::string Text = "registered {";
    for (const std::wstring& Id : RegisteredIds())
    {
        Text += " " + Narrow(Id).substr(0, 4);
    }
    Text += " }, runtime " + std::string(RuntimeInstalled() ? "installed" : "absent");
    Text += ", run directories " + std::to_string(LeftoverRunDirectories().size());
    return Text;
}

enum class EFollowUp
{
    SameCommand,
    OtherProductInstall,
};

struct FMode
{
    const char* Name;
    bool bOlderRuntimeFirst = false; // the older runtime installed by the engine before Setup
    std::vector<std::wstring> Setup; // commands that must end 0 first
    std::wstring Command;            // the run that is killed
    std::wstring Id;                 // the product it installs or uninstalls; empty for a repair
    bool bInstall = true;
    bool bBreakRuntime = false; // a runtime file deleted after Setup: the run must repair it
};

struct FCase
{
    FMode Mode;
    EFollowUp FollowUp;
};

void PrintTo(const FCase& Case, std::ostream* Stream)
{
    *Stream << Case.Mode.Name;
}

std::string CaseName(const ::testing::TestParamInfo<FCase>& Info)
{
    return std::string(Info.param.Mode.Name) +
           (Info.param.FollowUp == EFollowUp::SameCommand ? "_SameCommandAgain" : "_OtherProductInstalls");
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
        if (GetParam().Mode.bBreakRuntime)
        {
            ASSERT_TRUE(DeleteFileW(L"C:\\Program Files (x86)\\Quorvel\\QPL\\UIHelper.dll"));
        }
    }

    // The promises of the file's header after the follow-up ended.
    void ExpectHealed(const FProcessResult& FollowUp, const std::wstring& FollowUpId, bool bFollowUpInstalls,
                      const std::vector<std::wstring>& KnownIds, const std::string& Point)
    {
        const std::vector<std::string> Lines = LogMessages(FollowUp.Output);
        EXPECT_EQ(FollowUp.ExitCode, 0u) << Point << "\n" << FollowUp.Output;
        if (FollowUp.ExitCode == 0 && !FollowUpId.empty())
        {
            EXPECT_EQ(IsRegistered(FollowUpId), bFollowUpInstalls) << Point;
        }
        const std::vector<std::wstring> Ids = RegisteredIds();
        EXPECT_EQ(RuntimeInstalled(), !Ids.empty()) << Point << ": " << Describe();
        for (const std::wstring& Id : Ids)
        {
            EXPECT_NE(std::find(KnownIds.begin(), KnownIds.end(), Id), KnownIds.end())
                << Point << ": an id no product registered is left: " << Narrow(Id);
        }
        EXPECT_TRUE(LeftoverRunDirectories().empty()) << Point << ": a run directory was left";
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

    // The steps of an undisturbed run, which also shows that the debugger
    // sees them: a run with no step counted would kill nowhere.
    SetUpMode();
    ASSERT_FALSE(HasFatalFailure());
    const FDebuggedRun Whole = RunUnderDebugger(Installer(), Mode.Command);
    ASSERT_TRUE(Whole.Failure.empty()) << Whole.Failure;
    ASSERT_EQ(Whole.ExitCode, 0u);
    ASSERT_FALSE(Whole.bKilled);
    ASSERT_FALSE(Whole.Steps.empty());
    std::string Steps;
    for (std::size_t Index = 0; Index < Whole.Steps.size(); ++Index)
    {
        Steps += "  " + std::to_string(Index) + " " + Whole.Steps[Index] + "\n";
    }
    std::printf("%s: %zu steps\n%s", Mode.Name, Whole.Steps.size(), Steps.c_str());
    Reset();
    ASSERT_FALSE(HasFatalFailure());

    std::vector<std::wstring> KnownIds;
    for (const std::wstring& Command : Mode.Setup)
    {
        KnownIds.push_back(Command.substr(Command.find(L'=') + 1, 32));
    }
    if (!Mode.Id.empty())
    {
        KnownIds.push_back(Mode.Id);
    }
    KnownIds.push_back(ProductC);

    // The steps of a later run differ from the first one's: the product's
    // data folders exist by then. So each kill point is the Index-th step of
    // the run it kills, until a run has no such step.
    std::map<std::string, std::string> Healed; // machine left -> the point whose follow-up ran on it
    bool bStepsLeft = true;
    for (std::size_t Index = 0; bStepsLeft; ++Index)
    {
        for (const EKillAt KillAt : {EKillAt::BeforeStep, EKillAt::AfterStep})
        {
            SetUpMode();
            ASSERT_FALSE(HasFatalFailure()) << Mode.Name << " " << Index;
            const FDebuggedRun Killed = RunUnderDebugger(Installer(), Mode.Command, KillAt, Index);
            ASSERT_TRUE(Killed.Failure.empty()) << Index << ": " << Killed.Failure;
            if (!Killed.bKilled)
            {
                // Past the last step: the run ended by itself, having made every one.
                ASSERT_EQ(Killed.ExitCode, 0u) << Mode.Name << " " << Index;
                ASSERT_LE(Killed.Steps.size(), Index) << Mode.Name;
                ASSERT_GE(Index + 6, Whole.Steps.size()) << Mode.Name << ": fewer steps than the first run's";
                bStepsLeft = false;
                Reset();
                break;
            }
            const std::string Point = std::string(Mode.Name) + (KillAt == EKillAt::BeforeStep ? " before " : " after ") +
                                      std::to_string(Index) + " " + Killed.Steps.back();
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
                    RunProcess(Installer(), bSame ? Mode.Command : Install(ProductC));
                std::printf("%s | left %s | follow-up ended %lu, %s\n", Point.c_str(), Left.c_str(),
                            static_cast<unsigned long>(FollowUp.ExitCode), Describe().c_str());
                ExpectHealed(FollowUp, FollowUpId, bFollowUpInstalls, KnownIds, Point);
                if (bSame && Mode.bOlderRuntimeFirst && FollowUp.ExitCode == 0)
                {
                    const std::vector<std::wstring> Codes = InstalledRelatedProductCodes();
                    EXPECT_TRUE(std::any_of(Codes.begin(), Codes.end(), [](const std::wstring& Code) {
                        return InstalledRuntimeVersion(Code) == CarriedVersionText;
                    })) << Point << ": the upgrade did not install the carried version";
                }
            }
            Reset();
            if (HasFatalFailure())
            {
                return;
            }
        }
    }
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
                              true};
const FMode UninstallLast{"UninstallLast", false, {Install(ProductA)}, Uninstall(ProductA), ProductA, false};
const FMode UninstallWithOther{
    "UninstallWithOther", false, {Install(ProductA), Install(ProductB)}, Uninstall(ProductA), ProductA, false};

INSTANTIATE_TEST_SUITE_P(Modes, CrashPoints,
                         ::testing::Values(FCase{FreshInstall, EFollowUp::SameCommand},
                                           FCase{FreshInstall, EFollowUp::OtherProductInstall},
                                           FCase{UpgradeOlder, EFollowUp::SameCommand},
                                           FCase{UpgradeOlder, EFollowUp::OtherProductInstall},
                                           FCase{Repair, EFollowUp::SameCommand},
                                           FCase{Repair, EFollowUp::OtherProductInstall},
                                           FCase{InstallOverBroken, EFollowUp::SameCommand},
                                           FCase{InstallOverBroken, EFollowUp::OtherProductInstall},
                                           FCase{UninstallLast, EFollowUp::SameCommand},
                                           FCase{UninstallLast, EFollowUp::OtherProductInstall},
                                           FCase{UninstallWithOther, EFollowUp::SameCommand},
                                           FCase{UninstallWithOther, EFollowUp::OtherProductInstall}),
                         CaseName);
} // namespace
