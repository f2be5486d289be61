// The whole system as a caller sees it, against Wine's real Windows Installer
// engine: the exit code, the registration store, the installed runtime, the
// program logs and the Windows Installer's logs. Each scenario runs in a fresh
// prefix (one ctest entry each).
#include "tests/support/TestText.h"
#include "tests/wine/support/InstalledRuntime.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/WineTestSupport.h"

#include <gtest/gtest.h>

#include <msi.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
const std::wstring ProductA = L"0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const std::wstring ProductB = L"a0b1c2d3e4f5a6b7c8d9eaf0b1c2d3e4";

class Scenario : public ::testing::Test
{
protected:
    FProcessResult Installer(const std::wstring& Arguments)
    {
        return RunProcess(TestPathFromEnv("QPL_TEST_INSTALLER"), Arguments);
    }

    // Deletes the cached package and the source: the engine still knows the
    // product but can no longer remove or repair it.
    static void Orphan(const std::wstring& ProductCode, const std::wstring& Source)
    {
        const std::wstring Cached = CachedPackagePath(ProductCode);
        ASSERT_FALSE(Cached.empty());
        ASSERT_TRUE(DeleteFileW(Cached.c_str())) << Narrow(Cached);
        ASSERT_TRUE(DeleteFileW(Source.c_str())) << Narrow(Source);
    }

    // Installs a copy of a package directly through the engine, as another
    // tool would, and makes the installation an orphan.
    static void InstallOrphan(const char* PackageVariable, const std::wstring& ProductCode)
    {
        const std::wstring Source = CopyPackageToTemp(TestPathFromEnv(PackageVariable));
        ASSERT_FALSE(Source.empty());
        ASSERT_EQ(InstallPackage(Source), 0u);
        Orphan(ProductCode, Source);
    }

    static std::wstring StandinCode() { return TestValueFromEnv("QPL_TEST_STANDIN_PRODUCT_CODE"); }
    static std::wstring OlderCode() { return TestValueFromEnv("QPL_TEST_OLDER_PRODUCT_CODE"); }

    static void ExpectRuntime(const std::wstring& Version)
    {
        const std::vector<std::wstring> Related = InstalledRelatedProductCodes();
        if (Version.empty())
        {
            EXPECT_TRUE(Related.empty()) << "the runtime is still installed";
            EXPECT_FALSE(std::filesystem::exists(L"C:\\Program Files (x86)\\Quorvel\\QPL\\MainService.dll"));
            return;
        }
        ASSERT_EQ(Related.size(), 1u);
        EXPECT_EQ(InstalledRuntimeVersion(Related[0]), Version);
        for (const wchar_t* File : {L"UserHelper", L"InstallHelper", L"UIHelper", L"MainService"})
        {
            EXPECT_TRUE(std::filesystem::exists(std::wstring(L"C:\\Program Files (x86)\\Quorvel\\QPL\\") + File +
                                                L".dll"))
                << Narrow(File);
        }
    }

    static void ExpectRegistered(std::vector<std::wstring> Ids)
    {
        std::sort(Ids.begin(), Ids.end());
        EXPECT_EQ(RegisteredIds(), Ids);
    }

    void TearDown() override
    {
        EXPECT_TRUE(LeftoverRunDirectories().empty()) << "a per-run directory was left behind";
    }
};

TEST_F(Scenario, TypicalRequestOnCleanMachine)
{
    const FProcessResult Run =
        Installer(L"/upgrade productid=" + ProductA + L" minversion=" + std::wstring(CarriedVersionText) + L" /quiet");
    const std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    ExpectRuntime(CarriedVersionText);
    const auto Store = ReadRegistrationStore();
    ASSERT_EQ(Store.count(ProductA), 1u);
    EXPECT_EQ(Store.at(ProductA).Type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(Store.at(ProductA).Dword(), 1u);
    EXPECT_TRUE(HasLine(Lines, "FApplication: Running fresh installation using bundled MSI")) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: MSI completed with Success (0)")) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Registered " + Narrow(ProductA))) << Run.Output;
    // The run's directory goes once, when the run has ended: one "Cleaned"
    // line, after the registration and the closing line.
    ASSERT_GE(Lines.size(), 4u);
    EXPECT_EQ(Lines[Lines.size() - 4], "FApplication: Registered " + Narrow(ProductA)) << Run.Output;
    EXPECT_EQ(Lines[Lines.size() - 3], "FApplication: Run completed with Success (0)") << Run.Output;
    EXPECT_EQ(Lines[Lines.size() - 2].rfind("FApplication: Cleaned ", 0), 0u) << Run.Output;
    EXPECT_NE(Lines[Lines.size() - 2].find(" system:0"), std::string::npos) << Run.Output;
    EXPECT_EQ(std::count_if(Lines.begin(), Lines.end(),
                            [](const std::string& Line) { return Line.rfind("FApplication: Cleaned ", 0) == 0; }),
              1)
        << Run.Output;
    EXPECT_EQ(LogFiles(L"MSI-Install-").size(), 1u);
    const std::vector<std::wstring> ProgramLogs = LogFiles(L"QPLInstaller-");
    ASSERT_EQ(ProgramLogs.size(), 1u);
    const std::string LogFile = ReadWholeFile(MachineInstallerFolder() + L"\\Logs\\" + ProgramLogs[0]);
    const std::vector<std::string> FileLines = LogMessages(LogFile);
    ASSERT_GE(FileLines.size(), 3u);
    EXPECT_EQ(FileLines.front(), "Log file opened.");
    EXPECT_EQ(FileLines[FileLines.size() - 3], "FApplication: Run completed with Success (0)") << LogFile;
    EXPECT_EQ(FileLines[FileLines.size() - 2], Lines[Lines.size() - 2]) << LogFile;
    EXPECT_EQ(FileLines.back(), "Log file closed.");
}

TEST_F(Scenario, TypicalRequestRelaunchedElevated)
{
    const std::wstring Arguments =
        L"/upgrade productid=" + ProductA + L" minversion=" + std::wstring(CarriedVersionText) + L" /quiet";
    const FProcessResult Run = RunProcess(TestPathFromEnv("QPL_TEST_UNELEVATED_INSTALLER"), Arguments);
    const std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Elevation required")) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FWinApplication: Relaunching with " + Narrow(Arguments) + " /selfelevated"))
        << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FWinApplication: Completed with Success")) << Run.Output;
    EXPECT_FALSE(HasLine(Lines, "FApplication: Running fresh installation using bundled MSI"))
        << "the first process must leave the work to the elevated one\n" << Run.Output;
    ExpectRuntime(CarriedVersionText);
    ExpectRegistered({ProductA});
    // Each process keeps its own program log.
    EXPECT_EQ(LogFiles(L"QPLInstaller-").size(), 2u);
}

class TwoProducts : public Scenario
{
protected:
    void Uninstall(const std::wstring& First, const std::wstring& Second)
    {
        ASSERT_EQ(Installer(L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u);
        ExpectRuntime(CarriedVersionText);
        ExpectRegistered({ProductA});
        EXPECT_EQ(MsiQueryProductStateW(StandinCode().c_str()), INSTALLSTATE_DEFAULT);
        const FProcessResult Register = Installer(L"/install productid=" + ProductB + L" /quiet");
        EXPECT_EQ(Register.ExitCode, 0u) << Register.Output;
        EXPECT_FALSE(HasLine(LogMessages(Register.Output), "FApplication: Running fresh installation using bundled MSI"))
            << Register.Output;
        EXPECT_TRUE(HasLine(LogMessages(Register.Output), "FApplication: Registered " + Narrow(ProductB)))
            << Register.Output;
        ExpectRegistered({ProductA, ProductB});
        EXPECT_EQ(LogFiles(L"MSI-Install-").size(), 1u) << "the second product only registers";

        const FProcessResult UninstallFirst = Installer(L"/uninstall productid=" + First + L" /quiet");
        EXPECT_EQ(UninstallFirst.ExitCode, 0u) << UninstallFirst.Output;
        EXPECT_FALSE(HasLine(LogMessages(UninstallFirst.Output), "FApplication: MSI code will be executed"))
            << UninstallFirst.Output;
        ExpectRuntime(CarriedVersionText);
        ExpectRegistered({Second});
        EXPECT_TRUE(LogFiles(L"MSI-Uninstall-").empty()) << "the runtime stays for the other product";

        const FProcessResult UninstallSecond = Installer(L"/uninstall productid=" + Second + L" /quiet");
        EXPECT_EQ(UninstallSecond.ExitCode, 0u) << UninstallSecond.Output;
        EXPECT_TRUE(HasLine(LogMessages(UninstallSecond.Output), "FApplication: MSI code will be executed"))
            << UninstallSecond.Output;
        ExpectRuntime(L"");
        ExpectRegistered({});
        EXPECT_EQ(MsiQueryProductStateW(StandinCode().c_str()), INSTALLSTATE_UNKNOWN);
        EXPECT_EQ(LogFiles(L"MSI-Uninstall-").size(), 1u);
    }
};

TEST_F(TwoProducts, UninstallFirstInFirstOut)
{
    Uninstall(ProductA, ProductB);
}

TEST_F(TwoProducts, UninstallReverse)
{
    Uninstall(ProductB, ProductA);
}

TEST_F(Scenario, UpgradeFromOlderRuntime)
{
    ASSERT_EQ(InstallPackage(TestPathFromEnv("QPL_TEST_OLDER_PACKAGE")), 0u);
    ExpectRuntime(L"5.7.9");
    const FProcessResult Install = Installer(L"/install productid=" + ProductA + L" /quiet");
    EXPECT_EQ(Install.ExitCode, 0u) << Install.Output;
    ExpectRuntime(L"5.7.9"); // install mode only registers over an older runtime
    const FProcessResult Upgrade = Installer(L"/upgrade productid=" + ProductA + L" /quiet");
    const std::vector<std::string> Lines = LogMessages(Upgrade.Output);
    EXPECT_EQ(Upgrade.ExitCode, 0u) << Upgrade.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Installed QPLH version: 5.7.9")) << Upgrade.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: IsOutOfDate: 1")) << Upgrade.Output;
    ExpectRuntime(CarriedVersionText);
    EXPECT_EQ(InstalledRelatedProductCodes(), std::vector<std::wstring>{StandinCode()});
    ExpectRegistered({ProductA});
}

TEST_F(Scenario, MinimumVersions)
{
    ASSERT_EQ(InstallPackage(TestPathFromEnv("QPL_TEST_OLDER_PACKAGE")), 0u);
    ASSERT_EQ(Installer(L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u);
    struct Case
    {
        const wchar_t* MinVersion;
        bool bInstalls;
        const wchar_t* RuntimeAfter;
    };
    const Case Cases[] = {
        {L"5.7.0", false, L"5.7.9"}, // below the installed version
        {L"5.7.9", false, L"5.7.9"}, // equal
        {L"5.8.0", true, CarriedVersionText},  // above: the carried version replaces 5.7.9
        {L"9.0.0", false, CarriedVersionText}, // above the carried version: asks for no more than it
    };
    for (const Case& C : Cases)
    {
        const FProcessResult Run =
            Installer(L"/upgrade productid=" + ProductA + L" minversion=" + C.MinVersion + L" /quiet");
        const std::vector<std::string> Lines = LogMessages(Run.Output);
        EXPECT_EQ(Run.ExitCode, 0u) << Narrow(C.MinVersion) << "\n" << Run.Output;
        EXPECT_EQ(HasLine(Lines, "FApplication: Running fresh installation using bundled MSI"), C.bInstalls)
            << Narrow(C.MinVersion) << "\n" << Run.Output;
        EXPECT_EQ(HasLine(Lines, "FApplication: No action is required"), !C.bInstalls) << Narrow(C.MinVersion);
        ExpectRuntime(C.RuntimeAfter);
        ExpectRegistered({ProductA});
    }
}

class BrokenInstallation : public Scenario
{
protected:
    void RepairAfter(void (*Break)())
    {
        ASSERT_EQ(Installer(L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u);
        Break();
        const FProcessResult Run = Installer(L"/install productid=" + ProductB + L" /quiet");
        const std::vector<std::string> Lines = LogMessages(Run.Output);
        EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
        EXPECT_TRUE(HasLine(Lines, "FWinApplication: Full repair needed.")) << Run.Output;
        EXPECT_TRUE(HasLine(Lines, "FWinApplication: Relaunching with /repair /quiet")) << Run.Output;
        EXPECT_TRUE(HasLine(Lines, "FApplication: Registered " + Narrow(ProductB))) << Run.Output;
        ExpectRuntime(CarriedVersionText);
        // The placeholder id of the repair came and went; the earlier registration stays.
        ExpectRegistered({ProductA, ProductB});
        // Four program logs: the first installation, this run, the repair and
        // the repair's reinstallation.
        EXPECT_EQ(LogFiles(L"QPLInstaller-").size(), 4u);
        bool bPlaceholderLine = false;
        for (const std::wstring& Name : LogFiles(L"QPLInstaller-"))
        {
            const std::vector<std::string> FileLines =
                LogMessages(ReadWholeFile(MachineInstallerFolder() + L"\\Logs\\" + Name));
            bPlaceholderLine = bPlaceholderLine ||
                               HasLineStarting(FileLines, "FApplication: Unregistered placeholder productid ");
        }
        EXPECT_TRUE(bPlaceholderLine);
    }
};

TEST_F(BrokenInstallation, MissingFile)
{
    RepairAfter([] { ASSERT_TRUE(DeleteFileW(L"C:\\Program Files (x86)\\Quorvel\\QPL\\UIHelper.dll")); });
}

// The product record without its component keys; the registration store in
// the same key stays, and with it the earlier registrations.
TEST_F(BrokenInstallation, MissingComponentKeys)
{
    RepairAfter([] {
        for (const wchar_t* Component : {L"UserHelper", L"InstallHelper", L"UIHelper", L"MainService"})
        {
            const std::wstring Path = std::wstring(ProductRecordPath) + L"\\" + Component;
            ASSERT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, Path.c_str(), KEY_WOW64_32KEY, 0), ERROR_SUCCESS);
        }
    });
}

TEST_F(Scenario, RepairHealthy)
{
    ASSERT_EQ(Installer(L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u);
    const FProcessResult Run = Installer(L"/repair /quiet");
    const std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Running forceful reinstall to repair")) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FWinApplication: Forceful removal of " + Narrow(StandinCode()) +
                                   " completed with Success (0)"))
        << Run.Output;
    EXPECT_TRUE(HasLineStarting(Lines, "FApplication: Unregistered placeholder productid ")) << Run.Output;
    ExpectRuntime(CarriedVersionText);
    ExpectRegistered({ProductA});
}

// The older runtime can be neither removed nor repaired: its cached package
// and its source are gone. The repair forgets it and reinstalls.
//
// What Wine does: its MsiEnumRelatedProductsW also reads the upgrade code's
// entry under CurrentVersion\Installer\UpgradeCodes, which Wine writes besides
// the one under Classes\Installer and which forgetting does not touch. The
// reinstalling process therefore still finds the forgotten product as related,
// but with state -1, which detection does not count as installed: the carried
// version is installed, as on Windows, where the forgotten product is no longer listed.
TEST_F(Scenario, RepairOrphaned)
{
    InstallOrphan("QPL_TEST_OLDER_PACKAGE", OlderCode());
    const FProcessResult Run = Installer(L"/repair /quiet");
    const std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FWinApplication: Normal removal of " + Narrow(OlderCode()) +
                                   " failed; forgetting it if orphaned"))
        << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FWinApplication: Post-unregister state for " + Narrow(OlderCode()) +
                                   " = -1 forgotten=1"))
        << Run.Output;
    EXPECT_TRUE(HasLineStarting(Lines, "FWinApplication: Relaunching with /install productid=")) << Run.Output;
    EXPECT_EQ(MsiQueryProductStateW(OlderCode().c_str()), INSTALLSTATE_UNKNOWN);
    ExpectRuntime(CarriedVersionText);
    ExpectRegistered({});
}

class OrphanedUninstall : public Scenario
{
protected:
    // The runtime is installed through the engine from a copy of the package,
    // as another tool would, and the product registers; then the cached package
    // and the source are deleted.
    void OrphanInstalledByAnotherTool()
    {
        const std::wstring Source = CopyPackageToTemp(TestPathFromEnv("QPL_TEST_STANDIN_PACKAGE"));
        ASSERT_EQ(InstallPackage(Source), 0u);
        ASSERT_EQ(Installer(L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u);
        Orphan(StandinCode(), Source);
    }

    // The runtime installed by the program itself leaves no source behind (the
    // run's directory is removed); with the engine's cached package deleted
    // too, the installation is orphaned.
    void OrphanInstalledByTheProgram()
    {
        ASSERT_EQ(Installer(L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u);
        const std::wstring Cached = CachedPackagePath(StandinCode());
        ASSERT_FALSE(Cached.empty());
        ASSERT_TRUE(DeleteFileW(Cached.c_str())) << Narrow(Cached);
    }

    // Uninstalls the orphan; returns the run's log lines.
    std::vector<std::string> Run(const std::wstring& Arguments)
    {
        const FProcessResult Uninstall = Installer(Arguments);
        const std::vector<std::string> Lines = LogMessages(Uninstall.Output);
        EXPECT_EQ(Uninstall.ExitCode, 0u) << Uninstall.Output;
        EXPECT_TRUE(HasLineStarting(Lines, "FApplication: MSI uninstall failed with ")) << Uninstall.Output;
        EXPECT_TRUE(HasLine(Lines, "FApplication: Orphaned product registration forgotten; treating uninstall as "
                                   "successful"))
            << Uninstall.Output;
        EXPECT_EQ(MsiQueryProductStateW(StandinCode().c_str()), INSTALLSTATE_UNKNOWN)
            << "the engine still knows the orphan";
        return Lines;
    }

    // /force without an id removes the runtime under the id Manual; the
    // product's own registration is not its to remove.
    void ExpectForcedUninstall(const std::vector<std::string>& Lines)
    {
        EXPECT_TRUE(HasLine(Lines, "FWinApplication: Post-unregister state for " + Narrow(StandinCode()) +
                                       " = -1 forgotten=1"));
        EXPECT_TRUE(HasLine(Lines, "FApplication: Unregistered Manual"));
        ExpectRegistered({ProductA});
    }
};

TEST_F(OrphanedUninstall, WithProductId)
{
    OrphanInstalledByAnotherTool();
    Run(L"/uninstall productid=" + ProductA + L" /quiet");
    ExpectRegistered({});
}

TEST_F(OrphanedUninstall, Force)
{
    OrphanInstalledByAnotherTool();
    ExpectForcedUninstall(Run(L"/uninstall /force /quiet"));
}

TEST_F(OrphanedUninstall, ForceAfterTheProgramsOwnInstallation)
{
    OrphanInstalledByTheProgram();
    ExpectForcedUninstall(Run(L"/uninstall /force"));
}

// The installed older runtime is orphaned, so removing it during the upgrade
// fails and the installation ends with 1603; the single retry skips the
// removal and succeeds, and the orphan is forgotten afterwards.
//
// What Wine does: its RemoveExistingProducts ignores a failed removal of the
// older version, so the carried stand-in would simply install. The test build
// QPLInstallerRetryFixture carries a variant of it whose launch condition
// fails the installation where Windows' removal would (runtime/retry-fixture).
TEST_F(Scenario, UpgradeRetryOverOrphanedOlderRuntime)
{
    InstallOrphan("QPL_TEST_OLDER_PACKAGE", OlderCode());
    const FProcessResult Run =
        RunProcess(TestPathFromEnv("QPL_TEST_RETRY_FIXTURE_INSTALLER"), L"/upgrade productid=" + ProductA + L" /quiet");
    const std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: MSI completed with MsiErrorInstallFailure (1603)")) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Install failed with MsiErrorInstallFailure; retrying once with "
                               "RemoveExistingProducts skipped"))
        << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: MSI retry completed with Success (0)")) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Best-effort cleanup of orphaned product registration completed: 1"))
        << Run.Output;
    EXPECT_EQ(MsiQueryProductStateW(OlderCode().c_str()), INSTALLSTATE_UNKNOWN);
    ExpectRuntime(CarriedVersionText);
    ExpectRegistered({ProductA});
}

// The upgrade's retry skips the removal of an older runtime that is not
// orphaned, so both stay installed side by side. The uninstall that removes
// the runtime removes them both, whoever starts it, and its 0 means that
// none is left.
TEST_F(Scenario, LastUninstallRemovesEveryProductOfTheFamily)
{
    struct Case
    {
        const char* Name;
        const char* Program;
        std::wstring Arguments;
        std::vector<std::wstring> RegisteredAfter;
    };
    const Case Cases[] = {
        {"the last product", "QPL_TEST_INSTALLER", L"/uninstall productid=" + ProductA + L" /quiet", {}},
        {"forced", "QPL_TEST_INSTALLER", L"/uninstall /force /quiet", {ProductA}},
        {"the last product, relaunched elevated", "QPL_TEST_UNELEVATED_INSTALLER",
         L"/uninstall productid=" + ProductA + L" /quiet", {}},
    };
    for (const Case& C : Cases)
    {
        ASSERT_EQ(InstallPackage(TestPathFromEnv("QPL_TEST_OLDER_PACKAGE")), 0u) << C.Name;
        const FProcessResult Upgrade =
            RunProcess(TestPathFromEnv("QPL_TEST_RETRY_FIXTURE_INSTALLER"), L"/upgrade productid=" + ProductA + L" /quiet");
        ASSERT_EQ(Upgrade.ExitCode, 0u) << C.Name << "\n" << Upgrade.Output;
        ASSERT_TRUE(HasLine(LogMessages(Upgrade.Output), "FApplication: MSI retry completed with Success (0)"))
            << Upgrade.Output;
        std::vector<std::wstring> Both{OlderCode(), StandinCode()};
        std::sort(Both.begin(), Both.end());
        std::vector<std::wstring> Installed = InstalledRelatedProductCodes();
        std::sort(Installed.begin(), Installed.end());
        ASSERT_EQ(Installed, Both) << C.Name << ": the older runtime stays beside the new one";
        const std::size_t UninstallLogs = LogFiles(L"MSI-Uninstall-").size();

        const FProcessResult Run = RunProcess(TestPathFromEnv(C.Program), C.Arguments);
        const std::vector<std::string> Lines = LogMessages(Run.Output);
        EXPECT_EQ(Run.ExitCode, 0u) << C.Name << "\n" << Run.Output;
        EXPECT_TRUE(InstalledRelatedProductCodes().empty()) << C.Name << "\n" << Run.Output;
        EXPECT_EQ(MsiQueryProductStateW(OlderCode().c_str()), INSTALLSTATE_UNKNOWN) << C.Name;
        EXPECT_EQ(MsiQueryProductStateW(StandinCode().c_str()), INSTALLSTATE_UNKNOWN) << C.Name;
        ExpectRuntime(L"");
        ExpectRegistered(C.RegisteredAfter);
        // One engine log for each removal.
        EXPECT_EQ(LogFiles(L"MSI-Uninstall-").size(), UninstallLogs + 2) << C.Name;
        for (const std::wstring& Id : RegisteredIds())
        {
            ASSERT_EQ(Installer(L"/uninstall productid=" + Id + L" /quiet").ExitCode, 0u) << C.Name;
        }
    }
}

// The lines of the program logs not among Seen, which then holds every log.
std::vector<std::string> NewProgramLogLines(std::vector<std::wstring>& Seen)
{
    std::vector<std::string> Lines;
    for (const std::wstring& Name : LogFiles(L"QPLInstaller-"))
    {
        if (std::find(Seen.begin(), Seen.end(), Name) != Seen.end())
        {
            continue;
        }
        Seen.push_back(Name);
        const std::vector<std::string> FileLines =
            LogMessages(ReadWholeFile(MachineInstallerFolder() + L"\\Logs\\" + Name));
        Lines.insert(Lines.end(), FileLines.begin(), FileLines.end());
    }
    return Lines;
}

// Windows' engine answers 1618 while another installation holds it (here the
// test build's engine does, QPLInstallerBusyEngine, whose waits last 3 s). A
// repair's reinstall that meets it waits for the engine as for the
// machine-wide lock: an engine free in time lets the repair end with 0. One
// busy past the wait ends the repair with 1618, which callers retry, and the
// repair says that it removed the runtime and could not put it back; the retry
// does.
TEST_F(Scenario, RepairWhoseReinstallMeetsABusyEngine)
{
    struct Case
    {
        const wchar_t* BusyInstalls;
        DWORD ExitCode;
    };
    const Case Cases[] = {{L"all", 1618}, {L"2", 0}};
    const std::string Waiting =
        "FWinApplication: The Windows Installer is busy with another installation; waiting for it to finish";
    const std::string GivingUp =
        "FWinApplication: The Windows Installer is still busy with another installation; giving up";
    const std::string Removed = "FApplication: The repair removed the runtime and its reinstall ended with "
                                "MSIError1618 (1618); no runtime is installed until a run installs it again";
    ASSERT_EQ(Installer(L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u);
    std::vector<std::wstring> SeenLogs = LogFiles(L"QPLInstaller-");
    for (const Case& C : Cases)
    {
        const std::string Name = Narrow(C.BusyInstalls);
        SetEnvironmentVariableW(L"QPL_TEST_BUSY_INSTALLS", C.BusyInstalls);
        const FProcessResult Run = RunProcess(TestPathFromEnv("QPL_TEST_BUSY_ENGINE_INSTALLER"), L"/repair /quiet");
        SetEnvironmentVariableW(L"QPL_TEST_BUSY_INSTALLS", nullptr);
        const std::vector<std::string> Lines = LogMessages(Run.Output);
        // The reinstall's lines are in its own program log.
        const std::vector<std::string> Logged = NewProgramLogLines(SeenLogs);
        const bool bGaveUp = C.ExitCode != 0;
        EXPECT_EQ(Run.ExitCode, C.ExitCode) << Name << "\n" << Run.Output;
        EXPECT_TRUE(HasLine(Lines, "FWinApplication: Forceful removal of " + Narrow(StandinCode()) +
                                       " completed with Success (0)"))
            << Run.Output;
        EXPECT_TRUE(HasLine(Logged, Waiting)) << Name;
        EXPECT_EQ(HasLine(Logged, GivingUp), bGaveUp) << Name;
        EXPECT_EQ(HasLine(Lines, Removed), bGaveUp) << Name << "\n" << Run.Output;
        EXPECT_EQ(RuntimeInstalled(), !bGaveUp) << Name;
        ExpectRegistered({ProductA});
        if (bGaveUp)
        {
            const FProcessResult Retry = Installer(L"/repair /quiet");
            EXPECT_EQ(Retry.ExitCode, 0u) << Retry.Output;
            ExpectRuntime(CarriedVersionText);
            ExpectRegistered({ProductA});
            NewProgramLogLines(SeenLogs);
        }
    }
}

TEST_F(Scenario, BadInputChangesNothing)
{
    ASSERT_EQ(Installer(L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u);
    struct Case
    {
        const wchar_t* Arguments;
        bool bUnelevated;
        DWORD ExitCode;
        const char* Line;
    };
    const Case Cases[] = {
        {L"/install /upgrade productid=0f1e2d3c4b5a69788796a5b4c3d2e1f0", false, 2,
         "FApplication: Must use one of /install, /uninstall, /repair, /upgrade"},
        {L"/install /quiet", false, 2, "FApplication: productid property is missing on the commandline"},
        {L"/uninstall productid=not-a-product /quiet", false, 2,
         "FApplication: productid=not-a-product does not provide a valid 32 hex character UUID"},
        {L"/install productid=0f1e2d3c4b5a69788796a5b4c3d2e1f0 /selfelevated", true, 4,
         "FApplication: Elevation attempt failed, did not gain admin access"},
    };
    SetEnvironmentVariableW(L"QPL_TEST_ELEVATION", L"denied");
    for (const Case& C : Cases)
    {
        const std::string Before = MachineSnapshot();
        const std::wstring Program = TestPathFromEnv(C.bUnelevated ? "QPL_TEST_UNELEVATED_INSTALLER"
                                                                   : "QPL_TEST_INSTALLER");
        const FProcessResult Run = RunProcess(Program, C.Arguments);
        const std::vector<std::string> Lines = LogMessages(Run.Output);
        EXPECT_EQ(Run.ExitCode, C.ExitCode) << Narrow(C.Arguments) << "\n" << Run.Output;
        EXPECT_TRUE(HasLine(Lines, C.Line)) << Narrow(C.Arguments) << "\n" << Run.Output;
        EXPECT_EQ(MachineSnapshot(), Before) << Narrow(C.Arguments);
    }
    SetEnvironmentVariableW(L"QPL_TEST_ELEVATION", nullptr);
}

// Runs two bootstrappers at the same moment and waits for both.
void RunAtOnce(const std::wstring& Program, const std::wstring (&Arguments)[2], FProcessResult (&Results)[2])
{
    std::thread Runs[2];
    for (int I = 0; I < 2; ++I)
    {
        Runs[I] = std::thread([&, I] { Results[I] = RunProcess(Program, Arguments[I]); });
    }
    for (std::thread& Run : Runs)
    {
        Run.join();
    }
}

// Two products start the bootstrapper at once, first on a clean machine (both
// want to install), then with the runtime there (both only register). Wine's
// engine does not serialise installations (Windows answers the second one with
// 1618), so only the machine-wide lock keeps the two apart: both end with 0,
// the runtime is installed once, and both ids are registered.
TEST_F(Scenario, TwoBootstrappersAtOnce)
{
    const std::wstring Program = TestPathFromEnv("QPL_TEST_INSTALLER");
    const std::wstring CleanMachine[2] = {L"/install productid=" + ProductA + L" /quiet",
                                          L"/install productid=" + ProductB + L" /quiet"};
    FProcessResult Results[2];
    RunAtOnce(Program, CleanMachine, Results);
    EXPECT_EQ(Results[0].ExitCode, 0u) << Results[0].Output;
    EXPECT_EQ(Results[1].ExitCode, 0u) << Results[1].Output;
    ExpectRegistered({ProductA, ProductB});
    ExpectRuntime(CarriedVersionText);
    EXPECT_EQ(LogFiles(L"MSI-Install-").size(), 1u) << "the second run must find the runtime installed";

    const std::wstring ProductC = L"c0c1c2c3c4c5c6c7c8c9cacbcccdcecf";
    const std::wstring ProductD = L"d0d1d2d3d4d5d6d7d8d9dadbdcdddedf";
    const std::wstring RuntimeThere[2] = {L"/install productid=" + ProductC + L" /quiet",
                                          L"/install productid=" + ProductD + L" /quiet"};
    RunAtOnce(Program, RuntimeThere, Results);
    EXPECT_EQ(Results[0].ExitCode, 0u) << Results[0].Output;
    EXPECT_EQ(Results[1].ExitCode, 0u) << Results[1].Output;
    ExpectRegistered({ProductA, ProductB, ProductC, ProductD});
    ExpectRuntime(CarriedVersionText);
}
} // namespace
