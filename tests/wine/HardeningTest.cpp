// The elevated installer against a standard user of the machine: DLLs planted
// beside it, links planted in the per-machine tree, the package file changed
// while the engine installs it, and text that would forge log lines. Each case
// runs in a prefix of its own, since several damage the machine on purpose.
#include "tests/support/LogCapture.h"
#include "tests/wine/support/FScriptedMsiApi.h"
#include "tests/wine/support/ImportPatch.h"
#include "tests/wine/support/InstalledRuntime.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/UnixLink.h"
#include "tests/wine/support/WineTestSupport.h"

#include "log/FLogFile.h"
#include "log/LogLine.h"
#include "log/LogPaths.h"
#include "package/FPlatformServices.h"
#include "tests/support/TestText.h"
#include "win/FWinApplication.h"
#include "win/FWinPlatformServices.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>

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

// A standard user's link in the per-machine tree, planted before the first
// run, and a user's folder behind it that holds what a dead run's directory
// would hold there, under a run's name. Whatever the elevated run does,
// nothing behind the link is written or deleted: a link that keeps the tree
// from being secured, or that stands on the way to the package, ends the run
// with FileSystemError; a link at Logs only costs the logs, and the
// installation goes on. A link whose target is missing (one the user can
// make appear later) gets nothing created through it.
enum class ELinkKind
{
    ToUsersFolder,
    Dangling,
};

struct FTreeLinkCase
{
    const char* Name;
    ELinkKind Kind;
    std::wstring Link;
    std::wstring InstallerFolderBehind; // the QPLInstaller folder as seen behind the link
    const wchar_t* Arguments;
    bool bInstalledBefore;
    DWORD ExpectedExitCode;
    std::vector<std::string> ExpectedLines; // each the start of a logged line
};

const std::string QuotedInstaller = "\"C:\\\\ProgramData\\\\Quorvel\\\\QuorvelPlatform\\\\QPLInstaller\"";
const std::string QuotedLogs = "\"C:\\\\ProgramData\\\\Quorvel\\\\QuorvelPlatform\\\\QPLInstaller\\\\Logs\"";
const std::string SweepRefused =
    "FWinApplication: Not removing the directories of runs that did not finish in " + QuotedInstaller;
const std::string LogRefused = "FWinApplication: Running the Windows Installer without a log; refused " + QuotedLogs;

const FTreeLinkCase TreeLinkCases[] = {
    {"at the company folder", ELinkKind::ToUsersFolder, L"C:\\ProgramData\\Quorvel", UserFolder + L"\\QuorvelPlatform\\QPLInstaller",
     L"/install productid=Manual /quiet", false, 3, {SweepRefused + " system:5"}},
    {"at the product data directory", ELinkKind::ToUsersFolder, DataDirectory, UserFolder + L"\\QPLInstaller",
     L"/install productid=Manual /quiet", false, 3, {SweepRefused + " system:5"}},
    {"at QPLInstaller", ELinkKind::ToUsersFolder, DataDirectory + L"\\QPLInstaller", UserFolder, L"/install productid=Manual /quiet", false, 3,
     {SweepRefused + " system:4395"}},
    {"at Logs", ELinkKind::ToUsersFolder, DataDirectory + L"\\QPLInstaller\\Logs", L"",
     L"/install productid=Manual /quiet", false, 0, {LogRefused + " system:4395"}},
    {"at the product data directory, uninstalling", ELinkKind::ToUsersFolder, DataDirectory, UserFolder + L"\\QPLInstaller",
     L"/uninstall /force /quiet", true, 0, {SweepRefused + " system:5", LogRefused + " system:5"}},
    // Wine cannot see a dangling link (the product data directory then
    // cannot be made, and Logs reads as a name taken: 183); Windows reports
    // the link itself (4395).
    {"dangling, at the product data directory", ELinkKind::Dangling, DataDirectory, L"",
     L"/install productid=Manual /quiet", false, 3, {SweepRefused + " system:5"}},
    {"dangling, at Logs", ELinkKind::Dangling, DataDirectory + L"\\QPLInstaller\\Logs", L"",
     L"/install productid=Manual /quiet", false, 0, {LogRefused}},
};

class HardeningTreeLink : public ::testing::TestWithParam<int>
{
};

TEST_P(HardeningTreeLink, NothingBehindTheLinkIsWrittenOrDeleted)
{
    const FTreeLinkCase& C = TreeLinkCases[GetParam()];
    SCOPED_TRACE(C.Name);
    if (C.bInstalledBefore)
    {
        ASSERT_EQ(InstallPackage(TestPathFromEnv("QPL_TEST_STANDIN_PACKAGE")), 0u);
        ASSERT_FALSE(RelatedProductCodes().empty());
    }
    ASSERT_TRUE(CreateDirectoryW(UserFolder.c_str(), nullptr));
    std::wstring Victim = UserFolder + L"\\victim.txt";
    if (!C.InstallerFolderBehind.empty())
    {
        const std::wstring DeadRun = C.InstallerFolderBehind + L"\\0123456789ABCDEF0123456789ABCDEF\\sub";
        ASSERT_EQ(SHCreateDirectoryExW(nullptr, DeadRun.c_str(), nullptr), ERROR_SUCCESS);
        Victim = DeadRun + L"\\victim.txt";
    }
    {
        std::FILE* File = _wfopen(Victim.c_str(), L"wb");
        ASSERT_NE(File, nullptr);
        std::fputs("the user's own file", File);
        std::fclose(File);
    }
    const std::wstring Parent = C.Link.substr(0, C.Link.find_last_of(L'\\'));
    ASSERT_TRUE(SHCreateDirectoryExW(nullptr, Parent.c_str(), nullptr) == ERROR_SUCCESS || Exists(Parent));
    if (C.Kind == ELinkKind::Dangling)
    {
        const std::wstring Later = UserFolder + L"\\later";
        ASSERT_TRUE(CreateDirectoryW(Later.c_str(), nullptr));
        ASSERT_TRUE(MakeUnixSymlink(Later, C.Link));
        ASSERT_TRUE(RemoveDirectoryW(Later.c_str()));
    }
    else
    {
        ASSERT_TRUE(MakeUnixSymlink(UserFolder, C.Link));
    }
    const std::string Before = Listing(UserFolder);
    ASSERT_NE(Before, "");
    const FProcessResult Run = RunProcess(TestPathFromEnv("QPL_TEST_INSTALLER"), C.Arguments);
    EXPECT_EQ(Run.ExitCode, C.ExpectedExitCode) << Run.Output;
    EXPECT_EQ(Listing(UserFolder), Before) << Run.Output;
    EXPECT_EQ(ReadWholeFile(Victim), "the user's own file");
    const std::vector<std::string> Lines = LogMessages(Run.Output);
    for (const std::string& Expected : C.ExpectedLines)
    {
        EXPECT_TRUE(HasLineStarting(Lines, Expected)) << Expected << "\n" << Run.Output;
    }
    // The run itself did what it was asked, where it could.
    EXPECT_EQ(RelatedProductCodes().empty(), C.bInstalledBefore || C.ExpectedExitCode != 0) << Run.Output;
}

INSTANTIATE_TEST_SUITE_P(, HardeningTreeLink, ::testing::Range(0, static_cast<int>(std::size(TreeLinkCases))));

// Links planted at the names the engine's log would get in the coming
// minute and a half, all pointing at a file of the user's: the engine logs
// into a file of the program's own making, and the user's file stays.
TEST(HardeningOperationLog, PlantedNamesAreNotWrittenThrough)
{
    const std::wstring Logs = MachineInstallerFolder() + L"\\Logs";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, Logs.c_str(), nullptr), ERROR_SUCCESS);
    ASSERT_TRUE(CreateDirectoryW(UserFolder.c_str(), nullptr));
    const std::wstring Victim = UserFolder + L"\\victim.txt";
    {
        std::FILE* File = _wfopen(Victim.c_str(), L"wb");
        ASSERT_NE(File, nullptr);
        std::fputs("the user's own file", File);
        std::fclose(File);
    }
    std::vector<std::wstring> Planted;
    const std::int64_t Now = CurrentTimeTicks();
    for (int Second = 0; Second < 90; ++Second)
    {
        Planted.push_back(Logs + L"\\" + MakeTimestampedName(L"MSI-Install", Now + Second * 10000000LL) + L".log");
    }
    ASSERT_TRUE(MakeUnixSymlinks(Victim, Planted));
    ASSERT_TRUE(Exists(Planted.front())) << "the planted name cannot be seen";
    const FProcessResult Run = RunProcess(TestPathFromEnv("QPL_TEST_INSTALLER"), L"/install productid=Manual /quiet");
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_EQ(ReadWholeFile(Victim), "the user's own file");
    // The engine's log went to a name of the program's own, next to a planted one.
    bool bLogged = false;
    for (const std::wstring& Name : LogFiles(L"MSI-Install-"))
    {
        if (Name.find(L"(0).log") != std::wstring::npos)
        {
            bLogged = ReadWholeFile(Logs + L"\\" + Name).size() > 1000;
        }
    }
    EXPECT_TRUE(bLogged) << Run.Output;
}

// An application made without the tree that the program log prepared, or
// with a tree that could not be secured, neither writes the package nor
// removes a run directory; given the secured tree, the same application does
// both.
TEST(HardeningGate, NoTreeMeansNothingWrittenOrRemoved)
{
    const std::wstring Installer = DataDirectory + L"\\QPLInstaller";
    const std::wstring NewRun = Installer + L"\\11111111111111111111111111111111";
    const std::wstring OldRun = Installer + L"\\22222222222222222222222222222222";
    const FMachineTree Secured = SecuredMachineTree();
    ASSERT_TRUE(Secured.IsSecured());
    struct Case
    {
        const char* Name;
        FMachineTree Tree;
        bool bWrites;
    };
    const Case Cases[] = {
        {"no tree given", FMachineTree(), false},
        {"a tree that was not secured", FMachineTree::Unsecured(DataDirectory), false},
        {"the secured tree", Secured, true},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        const int Made = SHCreateDirectoryExW(nullptr, (OldRun + L"\\sub").c_str(), nullptr);
        ASSERT_TRUE(Made == ERROR_SUCCESS || Made == ERROR_ALREADY_EXISTS) << Made;
        FLogCapture Log;
        {
            FWinApplication Building(L"");
            Building.MachineTree = C.Tree;
            Building.TempDirectory = NewRun;
            Building.MsiPath = NewRun + L"\\QuorvelPlatform.msi";
            EXPECT_EQ(Building.BuildMsi(), C.bWrites);
            EXPECT_EQ(Exists(Building.MsiPath), C.bWrites);
            FWinApplication Removing(L"");
            Removing.MachineTree = C.Tree;
            Removing.TempDirectory = OldRun;
        }
        EXPECT_EQ(Exists(OldRun), !C.bWrites);
        EXPECT_EQ(Exists(NewRun), false);
        if (!C.bWrites)
        {
            EXPECT_TRUE(ContainsLine(Log.Messages(), "FApplication: Could not create temp directory \"C:\\\\"
                                                     "ProgramData\\\\Quorvel\\\\QuorvelPlatform\\\\"
                                                     "QPLInstaller\\\\11111111111111111111111111111111\" system:5"));
            EXPECT_TRUE(ContainsLine(Log.Messages(), "FApplication: Cleaned \"C:\\\\ProgramData\\\\Quorvel\\\\"
                                                     "QuorvelPlatform\\\\QPLInstaller\\\\"
                                                     "22222222222222222222222222222222\" system:5"));
        }
    }
}

// The removal of a run's directory, watched from inside: a directory below
// the run's is swapped for a link to a user's folder just before the removal
// lists it, as a user racing the removal would. The swap fails, since the
// removal holds the directory open against renaming; nothing of the user's
// goes, and the run's directory still goes whole.
struct FSwapWatch
{
    std::wstring Swapped;
    std::wstring LinkTarget;
    BOOL bMoved = FALSE;
    DWORD MoveError = 0;
    bool bDone = false;
};
FSwapWatch* SwapWatch = nullptr;
FImportPatch* FindPatch = nullptr;
FImportPatch* ListPatch = nullptr;

// The user's move, made the first time the watched directory is about to be
// listed, by name or through a handle.
void SwapIfListing(const std::wstring& Listed)
{
    if (SwapWatch->bDone || _wcsicmp(Listed.c_str(), SwapWatch->Swapped.c_str()) != 0)
    {
        return;
    }
    SwapWatch->bDone = true;
    SwapWatch->bMoved = MoveFileW(SwapWatch->Swapped.c_str(), (SwapWatch->Swapped + L".moved").c_str());
    SwapWatch->MoveError = SwapWatch->bMoved ? 0 : GetLastError();
    if (SwapWatch->bMoved)
    {
        MakeUnixSymlink(SwapWatch->LinkTarget, SwapWatch->Swapped);
    }
}

HANDLE WINAPI SwappingFindFirstFileExW(LPCWSTR Pattern, FINDEX_INFO_LEVELS Level, LPVOID Data,
                                       FINDEX_SEARCH_OPS Search, LPVOID Filter, DWORD Flags)
{
    const std::wstring Text = Pattern;
    if (Text.size() > 2 && Text.compare(Text.size() - 2, 2, L"\\*") == 0)
    {
        SwapIfListing(Text.substr(0, Text.size() - 2));
    }
    return FindPatch->Original<decltype(&FindFirstFileExW)>()(Pattern, Level, Data, Search, Filter, Flags);
}

BOOL WINAPI SwappingGetFileInformationByHandleEx(HANDLE File, FILE_INFO_BY_HANDLE_CLASS Class, LPVOID Information,
                                                 DWORD Size)
{
    wchar_t Path[MAX_PATH * 4] = {};
    const DWORD Length = GetFinalPathNameByHandleW(File, Path, MAX_PATH * 4, 0);
    if (Class == FileIdBothDirectoryRestartInfo && Length > 4 && Length < MAX_PATH * 4)
    {
        SwapIfListing(Path + 4); // after "\\?\"
    }
    return ListPatch->Original<decltype(&GetFileInformationByHandleEx)>()(File, Class, Information, Size);
}

TEST(HardeningRemoval, ADirectorySwappedForALinkMidWayLeadsNowhere)
{
    const FMachineTree Tree = SecuredMachineTree();
    const std::wstring Run = DataDirectory + L"\\QPLInstaller\\33333333333333333333333333333333";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, (Run + L"\\sub\\inner").c_str(), nullptr), ERROR_SUCCESS);
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, (UserFolder + L"\\inner").c_str(), nullptr), ERROR_SUCCESS);
    for (const std::wstring& File : {Run + L"\\sub\\inner\\file.txt", UserFolder + L"\\inner\\victim.txt"})
    {
        std::FILE* Handle = _wfopen(File.c_str(), L"wb");
        ASSERT_NE(Handle, nullptr);
        std::fputs("x", Handle);
        std::fclose(Handle);
    }
    FSwapWatch Watch{Run + L"\\sub", UserFolder};
    SwapWatch = &Watch;
    int Error = -1;
    {
        FImportPatch Find("kernel32.dll", "FindFirstFileExW", reinterpret_cast<void*>(&SwappingFindFirstFileExW));
        FImportPatch List("kernel32.dll", "GetFileInformationByHandleEx",
                          reinterpret_cast<void*>(&SwappingGetFileInformationByHandleEx));
        ASSERT_TRUE(Find.IsActive() && List.IsActive());
        FindPatch = &Find;
        ListPatch = &List;
        Error = Tree.RemoveTree(Run);
    }
    EXPECT_TRUE(Watch.bDone) << "the removal never listed the directory";
    EXPECT_FALSE(Watch.bMoved) << "the directory could be swapped while the removal walked it";
    EXPECT_EQ(Watch.MoveError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(Exists(UserFolder + L"\\inner\\victim.txt"));
    EXPECT_EQ(Error, 0);
    EXPECT_FALSE(Exists(Run));
}

// What only Windows can show: that the removal opens every name itself,
// never what a reparse point there points to, and deletes through those
// handles alone. Every open of the removal is recorded; none may follow a
// reparse point or let others delete or rename the object meanwhile, and no
// deletion by name takes place.
struct FOpenRecord
{
    std::wstring Path;
    DWORD Share;
    DWORD Flags;
};
std::vector<FOpenRecord>* Opens = nullptr;
int DeletionsByName = 0;
FImportPatch* CreatePatch = nullptr;
FImportPatch* DeleteFilePatch = nullptr;
FImportPatch* RemoveDirectoryPatch = nullptr;

HANDLE WINAPI RecordingCreateFileW(LPCWSTR Name, DWORD Access, DWORD Share, LPSECURITY_ATTRIBUTES Security,
                                   DWORD Disposition, DWORD Flags, HANDLE Template)
{
    Opens->push_back({Name, Share, Flags});
    return CreatePatch->Original<decltype(&CreateFileW)>()(Name, Access, Share, Security, Disposition, Flags,
                                                             Template);
}

BOOL WINAPI CountingDeleteFileW(LPCWSTR Name)
{
    ++DeletionsByName;
    return DeleteFilePatch->Original<decltype(&DeleteFileW)>()(Name);
}

BOOL WINAPI CountingRemoveDirectoryW(LPCWSTR Name)
{
    ++DeletionsByName;
    return RemoveDirectoryPatch->Original<decltype(&RemoveDirectoryW)>()(Name);
}

TEST(HardeningRemoval, EveryOpenIsOfTheNameItself)
{
    const FMachineTree Tree = SecuredMachineTree();
    const std::wstring Run = DataDirectory + L"\\QPLInstaller\\44444444444444444444444444444444";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, (Run + L"\\a\\b").c_str(), nullptr), ERROR_SUCCESS);
    for (const std::wstring& File : {Run + L"\\QuorvelPlatform.msi", Run + L"\\a\\b\\c.txt"})
    {
        std::FILE* Handle = _wfopen(File.c_str(), L"wb");
        ASSERT_NE(Handle, nullptr);
        std::fclose(Handle);
    }
    std::vector<FOpenRecord> Recorded;
    Opens = &Recorded;
    DeletionsByName = 0;
    int Error = -1;
    {
        FImportPatch Create("kernel32.dll", "CreateFileW", reinterpret_cast<void*>(&RecordingCreateFileW));
        FImportPatch Delete("kernel32.dll", "DeleteFileW", reinterpret_cast<void*>(&CountingDeleteFileW));
        FImportPatch Remove("kernel32.dll", "RemoveDirectoryW", reinterpret_cast<void*>(&CountingRemoveDirectoryW));
        ASSERT_TRUE(Create.IsActive() && Delete.IsActive() && Remove.IsActive());
        CreatePatch = &Create;
        DeleteFilePatch = &Delete;
        RemoveDirectoryPatch = &Remove;
        Error = Tree.RemoveTree(Run);
    }
    EXPECT_EQ(Error, 0);
    EXPECT_FALSE(Exists(Run));
    EXPECT_EQ(DeletionsByName, 0);
    // Every object of the run's directory, and every directory above it
    // below ProgramData, was opened: the recorder saw them all.
    for (const std::wstring& Expected : {std::wstring(L"C:\\ProgramData\\Quorvel"), Run, Run + L"\\a\\b\\c.txt",
                                         Run + L"\\QuorvelPlatform.msi"})
    {
        bool bSeen = false;
        for (const FOpenRecord& Open : Recorded)
        {
            bSeen = bSeen || Open.Path == Expected;
        }
        EXPECT_TRUE(bSeen) << Narrow(Expected);
    }
    for (const FOpenRecord& Open : Recorded)
    {
        EXPECT_NE(Open.Flags & FILE_FLAG_OPEN_REPARSE_POINT, 0u) << Narrow(Open.Path);
        EXPECT_EQ(Open.Share & FILE_SHARE_DELETE, 0u) << Narrow(Open.Path);
    }
}

// A link at the run's own directory. The secured tree is prepared as the
// product's start-up does. (A link at the package's own name cannot be shown
// here: Wine 8 does not report a Unix link to a file as a reparse point.)
TEST(HardeningRunLink, PackageIsNotWritten)
{
    FMachineTree Tree;
    {
        const FLogFile MachineLog(true);
        Tree = MachineLog.MachineTree();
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
            Application.MachineTree = Tree;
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
    FMachineTree Tree;
    {
        const FLogFile MachineLog(true);
        Tree = MachineLog.MachineTree();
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
    Application.MachineTree = Tree;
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
// one program log, so the logs count the processes. Either way the parent
// ends with the relaunch's own lines; a relaunch refused says why first.
struct FRelaunchCase
{
    const char* Name;
    std::size_t RelaunchLength; // the relaunch's whole command line, without the NUL
    std::size_t Processes;
    const char* RefusalLine; // null when the relaunch is started
    const char* ChildLine;
};

const FRelaunchCase RelaunchCases[] = {
    {"fits exactly", 32766, 2, nullptr, "FApplication: Elevation attempt failed, did not gain admin access"},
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
    std::vector<std::string> ParentLines;
    if (C.RefusalLine != nullptr)
    {
        ParentLines.push_back(C.RefusalLine);
    }
    ParentLines.push_back("FWinApplication: Relaunching with " + Narrow(Arguments) + Narrow(Marker));
    ParentLines.push_back("FWinApplication: Completed with InsufficientPrivileges");
    ParentLines.push_back("FApplication: Run completed with InsufficientPrivileges (4)");
    // The names do not tell the order (a run in the same second gets "(0)"):
    // the parent is the run that needed elevation, any other is its child.
    std::size_t Parents = 0;
    for (const std::vector<std::string>& Lines : Logs)
    {
        if (ContainsLine(Lines, "FApplication: Elevation required"))
        {
            ++Parents;
            const auto First = std::find(Lines.begin(), Lines.end(), ParentLines.front());
            ASSERT_GE(Lines.end() - First, static_cast<std::ptrdiff_t>(ParentLines.size()))
                << "no line " << ParentLines.front().substr(0, 80);
            EXPECT_TRUE(std::equal(ParentLines.begin(), ParentLines.end(), First))
                << "the parent's lines from " << ParentLines.front().substr(0, 80);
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
