// The elevated installer against a standard user of the machine: DLLs planted
// beside it, links planted in the per-machine tree, the package file changed
// while the engine installs it, and text that would forge log lines. Each case
// runs in a prefix of its own, since several damage the machine on purpose.
#include "support/FScriptedMsiApi.h"
#include "support/InstalledRuntime.h"
#include "support/MachineState.h"
#include "support/UnixLink.h"
#include "support/WineTestSupport.h"
#include "tests/support/LogCapture.h"

#include "log/FLogFile.h"
#include "package/FPlatformServices.h"
#include "tests/support/TestText.h"
#include "win/FWinApplication.h"
#include "win/FWinPlatformServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace
{
const std::wstring DataDirectory = L"C:\\ProgramData\\Quorvel\\QuorvelPlatform";
// Where a standard user's links point: a folder of that user's own.
const std::wstring UserFolder = L"C:\\users\\Public\\planted";

bool Exists(const std::wstring& Path)
{
    return GetFileAttributesW(Path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Names of everything below Directory, recursively; empty when it is empty or missing.
std::string Listing(const std::wstring& Directory)
{
    std::string Names;
    std::error_code Error;
    for (std::filesystem::recursive_directory_iterator It(Directory, Error), End; !Error && It != End;
         It.increment(Error))
    {
        Names += It->path().string() + "\n";
    }
    return Names;
}

bool ContainsLine(const std::vector<std::string>& Lines, const std::string& Expected)
{
    for (const std::string& Line : Lines)
    {
        if (Line == Expected)
        {
            return true;
        }
    }
    return false;
}

// Tells Wine how a program chooses between its builtin DLLs and files of the
// same name: the per-program DllOverrides key, which Wine reads when the
// program starts ("native,builtin" searches as Windows does for a DLL that is
// not a KnownDLL; "native" takes the file or nothing).
void SetDllOverrides(const std::wstring& Program, const std::vector<std::wstring>& Dlls, const wchar_t* Order)
{
    HKEY Key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (L"Software\\Wine\\AppDefaults\\" + Program + L"\\DllOverrides").c_str(),
                              0, nullptr, 0, KEY_SET_VALUE, nullptr, &Key, nullptr),
              ERROR_SUCCESS);
    for (const std::wstring& Dll : Dlls)
    {
        RegSetValueExW(Key, Dll.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(Order),
                       static_cast<DWORD>((wcslen(Order) + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(Key);
}

// Runs a copy of the installer from a folder of the user's (as from
// Downloads), with Wine's choice between builtin DLLs and files set as above.
FProcessResult RunInstallerCopy(const std::wstring& Folder, const std::wstring& Arguments,
                                const std::vector<std::wstring>& Dlls, const wchar_t* Order)
{
    CreateDirectoryW(Folder.c_str(), nullptr);
    const std::wstring Copy = Folder + L"\\QPLInstaller.exe";
    EXPECT_TRUE(CopyFileW(TestPathFromEnv("QPL_TEST_INSTALLER").c_str(), Copy.c_str(), FALSE));
    SetDllOverrides(L"QPLInstaller.exe", Dlls, Order);
    return RunProcess(Copy, Arguments);
}

// msi.dll is not a KnownDLL: Windows looks for it beside the program first,
// which Wine does with "msi=n,b". cabinet.dll is a DLL the engine imports, and
// uxtheme.dll one loaded by name after the engine, during the installation
// (found with WINEDEBUG=+loaddll).
TEST(HardeningDll, PlantedDllsAreNeverLoaded)
{
    const std::wstring Folder = L"C:\\users\\Public\\Downloads";
    CreateDirectoryW(Folder.c_str(), nullptr);
    const std::wstring Planted = TestPathFromEnv("QPL_TEST_PLANTED_DLL");
    const wchar_t* Names[] = {L"msi.dll", L"cabinet.dll", L"uxtheme.dll"};
    for (const wchar_t* Name : Names)
    {
        const std::wstring Path = Folder + L"\\" + Name;
        ASSERT_TRUE(CopyFileW(Planted.c_str(), Path.c_str(), FALSE)) << Narrow(Name);
    }
    // The control: each planted file is a DLL that leaves its marker when a
    // process loads it by its full path (rundll32 does, with the same choice
    // of DLLs as the installer's); the markers go again before the installer runs.
    SetDllOverrides(L"rundll32.exe", {L"msi", L"cabinet", L"uxtheme"}, L"native,builtin");
    for (const wchar_t* Name : Names)
    {
        const std::wstring Path = Folder + L"\\" + Name;
        RunProcess(L"C:\\windows\\system32\\rundll32.exe", Path + L",Probe");
        ASSERT_TRUE(Exists(Path + L".loaded")) << Narrow(Name) << " left no marker when loaded by its path";
        ASSERT_TRUE(DeleteFileW((Path + L".loaded").c_str()));
    }
    const FProcessResult Run =
        RunInstallerCopy(Folder, L"/install productid=Manual /quiet", {L"msi", L"cabinet", L"uxtheme"}, L"native,builtin");
    for (const wchar_t* Name : Names)
    {
        EXPECT_FALSE(Exists(Folder + L"\\" + Name + L".loaded")) << Narrow(Name) << " was loaded";
    }
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_FALSE(RelatedProductCodes().empty()) << "the runtime was not installed";
}

// With "msi=n" Wine takes msi.dll from System32 as a file or not at all, as
// Windows does: a missing or damaged engine is what the program then meets.
struct FEngineCase
{
    const char* Name;
    const char* Content; // nullptr: no file at all
    const char* ExpectedLine;
};

const FEngineCase EngineCases[] = {
    {"missing", nullptr,
     "FWinApplication: Could not load the Windows Installer \"C:\\\\windows\\\\system32\\\\msi.dll\" system:126"},
    {"broken", "MZ this is not an image",
     "FWinApplication: Could not load the Windows Installer \"C:\\\\windows\\\\system32\\\\msi.dll\" system:193"},
};

class HardeningEngine : public ::testing::TestWithParam<int>
{
};

TEST_P(HardeningEngine, EndsWithInstallerInitFailed)
{
    const FEngineCase& C = EngineCases[GetParam()];
    SCOPED_TRACE(C.Name);
    const std::wstring Engine = L"C:\\windows\\system32\\msi.dll";
    // This test process has its engine loaded already; the file goes aside.
    ASSERT_TRUE(MoveFileExW(Engine.c_str(), (Engine + L".aside").c_str(), MOVEFILE_REPLACE_EXISTING));
    if (C.Content != nullptr)
    {
        std::FILE* File = _wfopen(Engine.c_str(), L"wb");
        ASSERT_NE(File, nullptr);
        std::fputs(C.Content, File);
        std::fclose(File);
    }
    const FProcessResult Run = RunInstallerCopy(L"C:\\users\\Public\\Downloads", L"/install productid=Manual /quiet",
                                                {L"msi"}, L"native");
    const std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 1u) << Run.Output;
    EXPECT_TRUE(ContainsLine(Lines, C.ExpectedLine)) << Run.Output;
    EXPECT_TRUE(ContainsLine(Lines, "FApplication: Run completed with InstallerInitFailed (1)")) << Run.Output;
}

INSTANTIATE_TEST_SUITE_P(, HardeningEngine, ::testing::Values(0, 1));

// A standard user's link where the elevated run would write: the run refuses
// with FileSystemError, and nothing at all lands in the link's target.
struct FTreeLinkCase
{
    const char* Name;
    std::wstring Link;
    const char* ExpectedError; // tree not secured, or a link on the way
};

const FTreeLinkCase TreeLinkCases[] = {
    {"at the product data directory", DataDirectory, " system:5"},
    {"at QPLInstaller", DataDirectory + L"\\QPLInstaller", " system:4395"},
};

class HardeningTreeLink : public ::testing::TestWithParam<int>
{
};

TEST_P(HardeningTreeLink, RunIsRefused)
{
    const FTreeLinkCase& C = TreeLinkCases[GetParam()];
    SCOPED_TRACE(C.Name);
    ASSERT_TRUE(CreateDirectoryW(UserFolder.c_str(), nullptr));
    CreateDirectoryW(L"C:\\ProgramData\\Quorvel", nullptr);
    if (C.Link != DataDirectory)
    {
        CreateDirectoryW(DataDirectory.c_str(), nullptr);
    }
    ASSERT_TRUE(MakeUnixSymlink(UserFolder, C.Link));
    const FProcessResult Run = RunProcess(TestPathFromEnv("QPL_TEST_INSTALLER"), L"/install productid=Manual /quiet");
    EXPECT_EQ(Run.ExitCode, 3u) << Run.Output;
    EXPECT_EQ(Listing(UserFolder), "") << Run.Output;
    const std::string Expected = "FApplication: Could not create temp directory "
                                 "\"C:\\\\ProgramData\\\\Quorvel\\\\QuorvelPlatform\\\\QPLInstaller\\\\";
    bool bLine = false;
    for (const std::string& Line : LogMessages(Run.Output))
    {
        bLine = bLine || (Line.rfind(Expected, 0) == 0 && Line.size() > std::string(C.ExpectedError).size() &&
                          Line.compare(Line.size() - std::string(C.ExpectedError).size(), std::string::npos,
                                       C.ExpectedError) == 0);
    }
    EXPECT_TRUE(bLine) << Run.Output;
    EXPECT_TRUE(RelatedProductCodes().empty());
}

INSTANTIATE_TEST_SUITE_P(, HardeningTreeLink, ::testing::Values(0, 1));

// A link at the run's own directory. The secured tree is prepared as the
// product's start-up does. (A link at the package's own name cannot be shown
// here: Wine 8 does not report a Unix link to a file as a reparse point.)
TEST(HardeningRunLink, PackageIsNotWritten)
{
    {
        const FLogFile MachineLog(true);
    }
    const std::wstring Installer = DataDirectory + L"\\QPLInstaller";
    ASSERT_TRUE(CreateDirectoryW(UserFolder.c_str(), nullptr));
    struct Case
    {
        const char* Name;
        std::wstring Link;
        std::wstring LinkTarget;
        std::wstring TempDirectory;
        std::string ExpectedLine;
    };
    const std::wstring RunA = Installer + L"\\AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    const Case Cases[] = {
        {"the run directory", RunA, UserFolder, RunA,
         "FApplication: Could not create temp directory \"C:\\\\ProgramData\\\\Quorvel\\\\QuorvelPlatform\\\\"
         "QPLInstaller\\\\AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\" system:4395"},
    };
    // The user's own file, which a package written through the link would replace.
    {
        std::FILE* Victim = _wfopen((UserFolder + L"\\victim.msi").c_str(), L"wb");
        ASSERT_NE(Victim, nullptr);
        std::fputs("the user's own file", Victim);
        std::fclose(Victim);
    }
    const std::string Before = Listing(UserFolder);
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        ASSERT_TRUE(MakeUnixSymlink(C.LinkTarget, C.Link));
        FLogCapture Log;
        {
            FWinApplication Application(L"");
            Application.TempDirectory = C.TempDirectory;
            Application.MsiPath = C.TempDirectory + L"\\QuorvelPlatform.msi";
            EXPECT_FALSE(Application.BuildMsi());
        }
        EXPECT_TRUE(ContainsLine(Log.Messages(), C.ExpectedLine));
        EXPECT_EQ(Listing(UserFolder), Before);
        EXPECT_EQ(ReadWholeFile(UserFolder + L"\\victim.msi"), "the user's own file");
    }
}

// While the engine installs, nobody else can open the package for writing,
// delete it or rename it; the engine itself opens it and installs.
TEST(HardeningPackage, CannotBeChangedWhileTheEngineInstallsIt)
{
    {
        const FLogFile MachineLog(true);
    }
    auto Msi = std::make_unique<FScriptedMsiApi>();
    DWORD WriteOpenError = 0;
    BOOL bDeleted = TRUE;
    BOOL bMoved = TRUE;
    bool bStillThereAfterOtherProcess = false;
    Msi->OnInstallProduct = [&](const std::wstring& PackagePath) -> UINT
    {
        HANDLE Writer = CreateFileW(PackagePath.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
        WriteOpenError = Writer == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (Writer != INVALID_HANDLE_VALUE)
        {
            CloseHandle(Writer);
        }
        bDeleted = DeleteFileW(PackagePath.c_str());
        bMoved = MoveFileW(PackagePath.c_str(), (PackagePath + L".moved").c_str());
        // A second process tries the same.
        RunProcess(L"C:\\windows\\system32\\cmd.exe", L"/c del /f /q \"" + PackagePath + L"\"");
        bStillThereAfterOtherProcess = Exists(PackagePath);
        return InstallPackage(PackagePath);
    };
    FWinApplication Application(L"/install productid=Manual /quiet", std::move(Msi));
    Application.Initialize();
    EXPECT_EQ(Application.Run(), Success);
    EXPECT_EQ(WriteOpenError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(bDeleted);
    EXPECT_FALSE(bMoved);
    EXPECT_TRUE(bStillThereAfterOtherProcess);
    EXPECT_FALSE(RelatedProductCodes().empty());
}

// A CR LF in the command line would end the version line early and make the
// rest a line of its own, in the protected log and on standard output.
TEST(HardeningLog, LineBreaksInTheCommandLineForgeNoLine)
{
    const FProcessResult Run = RunProcess(
        TestPathFromEnv("QPL_TEST_INSTALLER"),
        L"/install productid=Manual\r\n[2026.12.15-12.39.02:181][---]FApplication: Run completed with Success (0)\r\n/x");
    const std::string Expected = "FApplication: Version " + std::string(CarriedVersionNarrowText) +
                                 " ran with /install productid=Manual??"
                                 "[2026.12.15-12.39.02:181][---]FApplication: Run completed with Success (0)?" "?/x";
    const std::vector<std::wstring> Logs = LogFiles(L"QPLInstaller");
    ASSERT_EQ(Logs.size(), 1u);
    const std::string File = ReadWholeFile(MachineInstallerFolder() + L"\\Logs\\" + Logs[0]);
    for (const std::string& Output : {Run.Output, File})
    {
        const std::vector<std::string> Lines = LogMessages(Output);
        EXPECT_TRUE(ContainsLine(Lines, Expected)) << Output;
        EXPECT_FALSE(ContainsLine(Lines, "FApplication: Run completed with Success (0)")) << Output;
    }
}

// The program logs, as lines without prefixes. The test build without
// administrator rights logs where Wine's token sends it: every Wine process
// is elevated.
std::vector<std::vector<std::string>> ProgramLogs()
{
    std::vector<std::vector<std::string>> Logs;
    for (const std::wstring& Name : LogFiles(L"QPLInstaller-"))
    {
        Logs.push_back(LogMessages(ReadWholeFile(MachineInstallerFolder() + L"\\Logs\\" + Name)));
    }
    return Logs;
}

// Starts Program with the argument text and waits at most TimeoutSeconds for
// it; its exit code, or 0xFFFFFFFF after killing it when it did not end.
DWORD RunWithTimeout(const std::wstring& Program, const std::wstring& Arguments, DWORD TimeoutSeconds)
{
    std::wstring CommandLine = L"\"" + Program + L"\" " + Arguments;
    STARTUPINFOW Startup{};
    Startup.cb = sizeof(Startup);
    PROCESS_INFORMATION Process{};
    if (!CreateProcessW(Program.c_str(), CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup,
                        &Process))
    {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        return 0xFFFFFFFF;
    }
    DWORD ExitCode = 0xFFFFFFFF;
    if (WaitForSingleObject(Process.hProcess, TimeoutSeconds * 1000) == WAIT_OBJECT_0)
    {
        GetExitCodeProcess(Process.hProcess, &ExitCode);
    }
    else
    {
        TerminateProcess(Process.hProcess, 0xFFFFFFFF);
    }
    CloseHandle(Process.hThread);
    CloseHandle(Process.hProcess);
    return ExitCode;
}

// A standard user whose elevation prompt is turned off: "runas" starts the
// program again without administrator rights. The relaunch hands on the whole
// request with "/selfelevated" at its end, or starts nothing when that would
// not fit in a command line (32,767 characters with the NUL); the relaunched
// process, still without rights, never relaunches again. Each process leaves
// one program log, so the logs count the processes.
struct FRelaunchCase
{
    const char* Name;
    std::size_t RelaunchLength; // the relaunch's whole command line, without the NUL
    std::size_t Processes;
    const char* ParentLine;
    const char* ChildLine;
};

const FRelaunchCase RelaunchCases[] = {
    {"fits exactly", 32766, 2, "FWinApplication: Completed with InsufficientPrivileges",
     "FApplication: Elevation attempt failed, did not gain admin access"},
    {"one character too long", 32767, 1,
     "FWinApplication: Could not relaunch: the command line would have 32767 characters, more than the 32766 a "
     "process accepts",
     nullptr},
};

class HardeningRelaunch : public ::testing::TestWithParam<int>
{
};

TEST_P(HardeningRelaunch, HandsOnTheWholeRequestOrStartsNothing)
{
    const FRelaunchCase& C = RelaunchCases[GetParam()];
    SCOPED_TRACE(C.Name);
    const std::wstring Program = TestPathFromEnv("QPL_TEST_UNELEVATED_INSTALLER");
    const std::wstring Marker = L" /selfelevated";
    const std::wstring Request = L"/install productid=0f1e2d3c4b5a69788796a5b4c3d2e1f0 /quiet PADDING=";
    // The relaunch's command line is the quoted path, a space, the request and the marker.
    const std::size_t Fixed = Program.size() + 3 + Request.size() + Marker.size();
    ASSERT_LT(Fixed, C.RelaunchLength);
    const std::wstring Arguments = Request + std::wstring(C.RelaunchLength - Fixed, L'x');
    SetEnvironmentVariableW(L"QPL_TEST_ELEVATION", L"denied");
    const DWORD ExitCode = RunWithTimeout(Program, Arguments, 60);
    SetEnvironmentVariableW(L"QPL_TEST_ELEVATION", nullptr);
    // A chain of relaunches would outlive the wait and leave many logs.
    EXPECT_EQ(ExitCode, static_cast<DWORD>(InsufficientPrivileges));
    const std::vector<std::vector<std::string>> Logs = ProgramLogs();
    ASSERT_EQ(Logs.size(), C.Processes);
    // The names do not tell the order (a run in the same second gets "(0)"):
    // the parent is the run that needed elevation, any other is its child.
    std::size_t Parents = 0;
    for (const std::vector<std::string>& Lines : Logs)
    {
        if (ContainsLine(Lines, "FApplication: Elevation required"))
        {
            ++Parents;
            EXPECT_TRUE(ContainsLine(Lines, C.ParentLine));
        }
        else
        {
            EXPECT_TRUE(C.ChildLine != nullptr && ContainsLine(Lines, C.ChildLine));
        }
        EXPECT_TRUE(ContainsLine(Lines, "FApplication: Run completed with InsufficientPrivileges (4)"));
    }
    EXPECT_EQ(Parents, 1u);
}

INSTANTIATE_TEST_SUITE_P(, HardeningRelaunch, ::testing::Values(0, 1));

std::vector<std::wstring> NamesIn(const std::wstring& Directory)
{
    std::vector<std::wstring> Names;
    std::error_code Error;
    for (const auto& Entry : std::filesystem::directory_iterator(Directory, Error))
    {
        Names.push_back(Entry.path().filename().wstring());
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

// The Windows Installer takes no path over 259 characters. The package lies
// 90 characters below the common application data folder
// (\Quorvel\QuorvelPlatform\QPLInstaller\<32 digits>\QuorvelPlatform.msi), an
// uninstall's log 80 (\Quorvel\QuorvelPlatform\QPLInstaller\Logs\MSI-Uninstall-<time>.log).
struct FLongPathCase
{
    const char* Name;
    std::size_t DataLength;
    bool bInstalledBefore;
    const wchar_t* Arguments;
    DWORD ExitCode;
    const char* LineStart;
    bool bInstalledAfter;
};

const FLongPathCase LongPathCases[] = {
    {"package path of 259", 169, false, L"/install productid=Manual /quiet", 0,
     "FApplication: MSI completed with Success (0)", true},
    {"package path of 260", 170, false, L"/install productid=Manual /quiet", 3, "FApplication: Could not create MSI file \"C:\\\\dd", false},
    {"uninstall log path of 260", 180, true, L"/uninstall /force /quiet", 0,
     "FWinApplication: Running the Windows Installer without a log: \"C:\\\\dd", false},
};

class HardeningLongPath : public ::testing::TestWithParam<int>
{
};

TEST_P(HardeningLongPath, NothingLongerThanTheEngineTakesIsHandedToIt)
{
    const FLongPathCase& C = LongPathCases[GetParam()];
    SCOPED_TRACE(C.Name);
    if (C.bInstalledBefore)
    {
        ASSERT_EQ(InstallPackage(TestPathFromEnv("QPL_TEST_PACKAGE")), static_cast<UINT>(ERROR_SUCCESS));
    }
    const std::wstring Data = MoveProgramDataTo(C.DataLength);
    const std::wstring Installer = Data + L"\\Quorvel\\QuorvelPlatform\\QPLInstaller";
    const FProcessResult Run = RunProcess(TestPathFromEnv("QPL_TEST_INSTALLER"), C.Arguments);
    const std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Output;
    EXPECT_TRUE(HasLineStarting(Lines, C.LineStart)) << Run.Output;
    EXPECT_EQ(!InstalledRelatedProductCodes().empty(), C.bInstalledAfter);
    // The program's tree is in the moved folder (its program log is there),
    // and no run directory, package or engine log stayed beside it.
    std::size_t ProgramLogs = 0;
    std::size_t EngineLogs = 0;
    for (const std::wstring& Name : NamesIn(Installer + L"\\Logs"))
    {
        ProgramLogs += Name.rfind(L"QPLInstaller-", 0) == 0 ? 1 : 0;
        EngineLogs += Name.rfind(L"MSI-", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(ProgramLogs, 1u) << Listing(Installer);
    EXPECT_EQ(EngineLogs, C.bInstalledAfter ? 1u : 0u) << Listing(Installer);
    EXPECT_EQ(NamesIn(Installer), std::vector<std::wstring>{L"Logs"}) << Listing(Installer);
}

INSTANTIATE_TEST_SUITE_P(, HardeningLongPath, ::testing::Values(0, 1, 2));
} // namespace
