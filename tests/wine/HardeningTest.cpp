// The elevated installer against a standard user of the machine: DLLs planted
// beside it, links planted in the per-machine tree, the package file changed
// while the engine installs it, and text that would forge log lines. Each case
// runs in a prefix of its own, since several damage the machine on purpose.
#include "tests/support/LogCapture.h"
#include "tests/wine/support/FScriptedMsiApi.h"
#include "tests/wine/support/InstalledRuntime.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/UnixLink.h"
#include "tests/wine/support/WineTestSupport.h"

#include "log/FLogFile.h"
#include "package/FPlatformServices.h"
#include "tests/support/TestText.h"
#include "win/FWinApplication.h"
#include "win/FWinPlatformServices.h"

#include <gtest/gtest.h>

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

// Runs a copy of the installer from a folder of the user's (as from
// Downloads), with Wine told how to choose between its builtin DLLs and files
// of the same name: the per-program DllOverrides key, which Wine reads when the
// program starts ("native,builtin" searches as Windows does for a DLL that is
// not a KnownDLL; "native" takes the file or nothing).
FProcessResult RunInstallerCopy(const std::wstring& Folder, const std::wstring& Arguments,
                                const std::vector<std::wstring>& Dlls, const wchar_t* Order)
{
    CreateDirectoryW(Folder.c_str(), nullptr);
    const std::wstring Copy = Folder + L"\\QPLInstaller.exe";
    EXPECT_TRUE(CopyFileW(TestPathFromEnv("QPL_TEST_INSTALLER").c_str(), Copy.c_str(), FALSE));
    HKEY Key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\QPLInstaller.exe\\DllOverrides", 0,
                              nullptr, 0, KEY_SET_VALUE, nullptr, &Key, nullptr),
              ERROR_SUCCESS);
    for (const std::wstring& Dll : Dlls)
    {
        RegSetValueExW(Key, Dll.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(Order),
                       static_cast<DWORD>((wcslen(Order) + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(Key);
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
        ASSERT_TRUE(CopyFileW(Planted.c_str(), (Folder + L"\\" + Name).c_str(), FALSE)) << Narrow(Name);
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
} // namespace
