// The Windows Installer engine and every DLL the elevated installer loads come
// from System32 alone: DLLs planted beside a copy of the installer are never
// loaded, and an engine missing from System32, or damaged there, ends the run
// with InstallerInitFailed rather than with a copy found elsewhere. Several
// cases damage the machine on purpose; each runs in a prefix of its own.
#include "tests/support/LogCapture.h"
#include "tests/support/TestText.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/TestFiles.h"
#include "tests/wine/support/UniqueHkey.h"
#include "tests/wine/support/WineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
// Tells Wine how a program chooses between its builtin DLLs and files of the
// same name: the per-program DllOverrides key, which Wine reads when the
// program starts ("native,builtin" searches as Windows does for a DLL that is
// not a KnownDLL; "native" takes the file or nothing).
void SetDllOverrides(const std::wstring& Program, const std::vector<std::wstring>& Dlls, const wchar_t* Order)
{
    FUniqueHkey Key;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (L"Software\\Wine\\AppDefaults\\" + Program + L"\\DllOverrides").c_str(),
                              0, nullptr, 0, KEY_SET_VALUE, nullptr, Key.Receive(), nullptr),
              ERROR_SUCCESS);
    for (const std::wstring& Dll : Dlls)
    {
        RegSetValueExW(Key.Get(), Dll.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(Order),
                       static_cast<DWORD>((wcslen(Order) + 1) * sizeof(wchar_t)));
    }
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
        ASSERT_TRUE(PathExists(Path + L".loaded")) << Narrow(Name) << " left no marker when loaded by its path";
        ASSERT_TRUE(DeleteFileW((Path + L".loaded").c_str()));
    }
    const FProcessResult Run =
        RunInstallerCopy(Folder, L"/install productid=Manual /quiet", {L"msi", L"cabinet", L"uxtheme"}, L"native,builtin");
    for (const wchar_t* Name : Names)
    {
        EXPECT_FALSE(PathExists(Folder + L"\\" + Name + L".loaded")) << Narrow(Name) << " was loaded";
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
    EXPECT_TRUE(HasLine(Lines, C.ExpectedLine)) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Run completed with InstallerInitFailed (1)")) << Run.Output;
}

INSTANTIATE_TEST_SUITE_P(, HardeningEngine, ::testing::Values(0, 1));
} // namespace
