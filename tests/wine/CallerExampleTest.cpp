// The caller's example (examples/QPLLauncher.cpp) against the real product:
// it installs and uninstalls the runtime through a path with spaces, passes
// the command line on as written, and acts
// on the exit codes a caller meets. Codes the real product gives only after
// long waits or with other packages (1618 after 10 minutes of a held lock,
// 3010) are answered by a scripted installer standing in front of it, which
// then hands the run to the real product.
#include "package/RuntimeIdentity.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/WineTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
const std::wstring Product = L"0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// The launcher started with the installer's quoted path and its command line:
// the example as shipped, or built with pauses of milliseconds.
FProcessResult Launch(const std::wstring& Installer, const std::wstring& Arguments,
                      const char* Launcher = "QPL_TEST_LAUNCHER")
{
    return RunProcess(TestPathFromEnv(Launcher), L"\"" + Installer + L"\" " + Arguments);
}

// A folder whose name holds spaces, with the product in it.
std::wstring FolderWithProduct(const std::wstring& Name)
{
    const std::wstring Folder = L"C:\\" + Name + L"\\";
    std::filesystem::create_directories(Folder);
    std::filesystem::copy_file(TestPathFromEnv("QPL_TEST_INSTALLER"), Folder + L"QPLInstaller.exe",
                               std::filesystem::copy_options::overwrite_existing);
    return Folder;
}
} // namespace

TEST(CallerExample, InstallsAndUninstallsWithTheRealProduct)
{
    const std::wstring Installer = FolderWithProduct(L"My Product Folder") + L"QPLInstaller.exe";

    // Property text with a quoted value reaches the installer as written.
    const FProcessResult Install = Launch(Installer, L"/install productid=" + Product + L" /quiet QPLNOTE=\"two words\"");
    EXPECT_EQ(Install.ExitCode, 0u) << Install.Output;
    std::string ProgramLog;
    for (const std::wstring& Name : LogFiles(L"QPLInstaller-"))
    {
        ProgramLog += ReadWholeFile(MachineInstallerFolder() + L"\\Logs\\" + Name);
    }
    EXPECT_NE(ProgramLog.find(std::string("FApplication: Version ") + CarriedVersionNarrowText +
                              " ran with /install productid=0f1e2d3c4b5a69788796a5b4c3d2e1f0 /quiet QPLNOTE=\"two words\""),
              std::string::npos)
        << ProgramLog;
    EXPECT_NE(Install.Output.find("Done: the runtime is installed or removed as asked (0)"), std::string::npos) << Install.Output;
    EXPECT_TRUE(RuntimeInstalled());
    EXPECT_EQ(RegisteredIds(), std::vector<std::wstring>{Product});

    const FProcessResult Uninstall = Launch(Installer, L"/uninstall productid=" + Product + L" /quiet");
    EXPECT_EQ(Uninstall.ExitCode, 0u) << Uninstall.Output;
    EXPECT_FALSE(RuntimeInstalled());
    EXPECT_TRUE(RegisteredIds().empty());
}

TEST(CallerExample, ActsOnEachExitCode)
{
    const std::wstring Folder = FolderWithProduct(L"Scripted Installer");
    std::filesystem::copy_file(TestPathFromEnv("QPL_TEST_SCRIPTED_INSTALLER"), Folder + L"Scripted.exe",
                               std::filesystem::copy_options::overwrite_existing);
    struct Case
    {
        const char* Name;
        const char* Answers; // codes the scripted installer gives before the real product runs
        std::wstring Arguments;
        unsigned ExitCode;
        std::vector<std::string> Lines; // in the launcher's output
        const char* AnswersLeft;        // what the launcher did not use up
        bool bRuntimeAfter;
        const char* Launcher = "QPL_TEST_QUICK_LAUNCHER";
        double AtLeastSeconds = 0; // the pauses the launcher must have waited
    };
    const Case Cases[] = {
        {"busy twice, then installs",
         "1618 1618",
         L"/install productid=" + Product + L" /quiet",
         0,
         {"Another installation is in progress; trying again in 1 ms",
          "Another installation is in progress; trying again in 2 ms", "Done: the runtime is installed or removed as asked (0)"},
         "",
         true},
        {"busy once: the example as shipped pauses a second",
         "1618",
         L"/install productid=" + Product + L" /quiet",
         0,
         {"Another installation is in progress; trying again in 1 s", "Done: the runtime is installed or removed as asked (0)"},
         "",
         true,
         "QPL_TEST_LAUNCHER",
         1.0},
        {"restart needed", "3010", L"/install productid=" + Product + L" /quiet", 3010,
         {"The runtime was installed but needs a restart (3010): restart, then run again"}, "", true},
        {"busy for good: gives up after five attempts",
         "1618 1618 1618 1618 1618 1618 0",
         L"/uninstall productid=" + Product + L" /quiet",
         1618,
         {"trying again in 8 ms", "Another installation is still in progress (1618): try again when it has finished"},
         " 1618 0",
         true},
        {"uninstalls", "", L"/uninstall productid=" + Product + L" /quiet", 0, {"Done: the runtime is installed or removed as asked (0)"}, "", false},
    };
    for (const Case& Scenario : Cases)
    {
        std::ofstream(std::filesystem::path(Folder + L"answers.txt"), std::ios::trunc) << Scenario.Answers;
        const auto Start = std::chrono::steady_clock::now();
        const FProcessResult Result = Launch(Folder + L"Scripted.exe", Scenario.Arguments, Scenario.Launcher);
        const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
        EXPECT_EQ(Result.ExitCode, Scenario.ExitCode) << Scenario.Name << "\n" << Result.Output;
        EXPECT_GE(Took.count(), Scenario.AtLeastSeconds) << Scenario.Name;
        for (const std::string& Line : Scenario.Lines)
        {
            EXPECT_NE(Result.Output.find(Line), std::string::npos) << Scenario.Name << ": no \"" << Line << "\"\n"
                                                                     << Result.Output;
        }
        EXPECT_EQ(ReadWholeFile(Folder + L"answers.txt"), Scenario.AnswersLeft) << Scenario.Name;
        EXPECT_EQ(RuntimeInstalled(), Scenario.bRuntimeAfter) << Scenario.Name;
    }
}
