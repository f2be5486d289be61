// The gate of every write and removal below the product data directory, met
// by the elevated installer: links a standard user planted in the per-machine
// tree, an application given no tree or one that could not be secured, and a
// link at a run's own directory. Each case runs in a prefix of its own, since
// several damage the machine on purpose.
#include "tests/support/LogCapture.h"
#include "tests/support/TestText.h"
#include "tests/wine/support/FileDescriptors.h"
#include "tests/wine/support/InstalledRuntime.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/StepDebugger.h"
#include "tests/wine/support/TestFiles.h"
#include "tests/wine/support/UnixLink.h"
#include "tests/wine/support/WineTestSupport.h"

#include "log/FLogFile.h"
#include "win/FWinApplication.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstdio>
#include <functional>
#include <iterator>

namespace
{
const std::wstring DataDirectory = L"C:\\ProgramData\\Quorvel\\QuorvelPlatform";
// Where a standard user's links point: a folder of that user's own.
const std::wstring UserFolder = L"C:\\users\\Public\\planted";

// A standard user's link in the per-machine tree, planted before the first
// run, and a user's folder behind it that holds what a dead run's directory
// would hold there, under a run's name. Whatever the elevated run does,
// nothing behind the link is written or deleted: a link anywhere in the tree
// keeps it from being secured, with one line that names it, and a run that
// must write the package ends with FileSystemError. A link whose target is
// missing (one the user can make appear later) gets nothing created through
// it.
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
const std::string IsALink = "FLogFile: Not securing the product data tree: ";
const std::string LinkReason = " is a link, or is reached through one";

const FTreeLinkCase TreeLinkCases[] = {
    {"at the company folder", ELinkKind::ToUsersFolder, L"C:\\ProgramData\\Quorvel", UserFolder + L"\\QuorvelPlatform\\QPLInstaller",
     L"/install productid=Manual /quiet", false, 3,
     {IsALink + "\"C:\\\\ProgramData\\\\Quorvel\"" + LinkReason, SweepRefused + " system:5"}},
    {"at the product data directory", ELinkKind::ToUsersFolder, DataDirectory, UserFolder + L"\\QPLInstaller",
     L"/install productid=Manual /quiet", false, 3,
     {IsALink + "\"C:\\\\ProgramData\\\\Quorvel\\\\QuorvelPlatform\"" + LinkReason, SweepRefused + " system:5"}},
    {"at QPLInstaller", ELinkKind::ToUsersFolder, DataDirectory + L"\\QPLInstaller", UserFolder,
     L"/install productid=Manual /quiet", false, 3, {IsALink + QuotedInstaller + LinkReason, SweepRefused + " system:5"}},
    {"at Logs", ELinkKind::ToUsersFolder, DataDirectory + L"\\QPLInstaller\\Logs", L"",
     L"/install productid=Manual /quiet", false, 3, {IsALink + QuotedLogs + LinkReason, SweepRefused + " system:5"}},
    {"at the product data directory, uninstalling", ELinkKind::ToUsersFolder, DataDirectory, UserFolder + L"\\QPLInstaller",
     L"/uninstall /force /quiet", true, 0, {SweepRefused + " system:5", LogRefused + " system:5"}},
    // Wine cannot see a dangling link (the product data directory, or Logs,
    // then cannot be made: 2); Windows reports the link itself (4395). Either
    // way the tree is not used: nothing is written below a folder the run
    // could not hold.
    {"dangling, at the product data directory", ELinkKind::Dangling, DataDirectory, L"",
     L"/install productid=Manual /quiet", false, 3, {SweepRefused + " system:5"}},
    {"dangling, at Logs", ELinkKind::Dangling, DataDirectory + L"\\QPLInstaller\\Logs", L"",
     L"/install productid=Manual /quiet", false, 3,
     {"FLogFile: Not using the product data tree: " + QuotedLogs + " could not be made", SweepRefused + " system:5"}},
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
    ASSERT_TRUE(SHCreateDirectoryExW(nullptr, Parent.c_str(), nullptr) == ERROR_SUCCESS || PathExists(Parent));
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

// A step hook that does Act once, before the first object below the product
// data directory is secured: the walk has read the whole tree by then and
// goes on through the handles it holds.
FStepHook OnceBeforeSecuringBelow(bool& bDone, std::function<void()> Act)
{
    return [&bDone, Act](std::size_t, const FStep& Step) {
        if (bDone || Step.find("SecurityInfo") == std::string::npos ||
            Step.find("\\QuorvelPlatform\\") == std::string::npos)
        {
            return;
        }
        bDone = true;
        Act();
    };
}

// What takes the product data directory's place while the walk secures it.
enum class ESwappedIn
{
    LinkToUsersFolder,
    UsersFolderItself,
};

// A standard user who could rename the product data directory swaps it, while
// the elevated run secures the tree, for a link to a folder of theirs or for
// that folder itself. On Windows an opportunistic lock on a file in the tree
// pauses the walk where that user wants; here the step debugger pauses it
// before the first object below the product data directory is secured, the
// test renames the folder away and puts the link or the folder at its name,
// and the walk goes on. The user's folder holds files under the tree's own
// names, so that a walk by name would find every one of them. Nothing there
// may change: the securing stays in the tree it reached by handle, now under
// its new name, and the run, finding another object where the tree was,
// refuses to use it, saying so in the line the README promises (seen in the
// debugger output). Wine shows a descriptor only as Everyone's entry of a
// file: full access before, read and execute once the tree's descriptor went
// on, which the moved tree's files show (the probe).
void SwapTheTreeWhileItIsSecured(ESwappedIn SwappedIn)
{
    const std::wstring Private = L"C:\\users\\Public\\private";
    const std::wstring Moved = DataDirectory + L".old";
    // Where the user's files are seen once the swap is done.
    const std::wstring UsersFiles = SwappedIn == ESwappedIn::LinkToUsersFolder ? Private : DataDirectory;
    const std::vector<std::wstring> Names = {L"shared\\a.txt", L"shared\\b.txt", L"QPLInstaller\\Logs\\old.log"};
    for (const std::wstring& Root : {DataDirectory, Private})
    {
        for (const wchar_t* Folder : {L"shared", L"QPLInstaller\\Logs"})
        {
            const int Made = SHCreateDirectoryExW(nullptr, (Root + L"\\" + Folder).c_str(), nullptr);
            ASSERT_TRUE(Made == ERROR_SUCCESS || Made == ERROR_ALREADY_EXISTS) << Made;
        }
        for (const std::wstring& Name : Names)
        {
            ASSERT_TRUE(WriteFileOpenToEveryone(Root + L"\\" + Name)) << Narrow(Name);
        }
    }
    bool bSwapped = false;
    DWORD RenameError = ERROR_SUCCESS;
    bool bPutInPlace = false;
    const FStepHook Swap = OnceBeforeSecuringBelow(bSwapped, [&] {
        if (!MoveFileExW(DataDirectory.c_str(), Moved.c_str(), 0))
        {
            RenameError = GetLastError();
            return;
        }
        bPutInPlace = SwappedIn == ESwappedIn::LinkToUsersFolder
                          ? MakeUnixSymlink(Private, DataDirectory)
                          : MoveFileExW(Private.c_str(), DataDirectory.c_str(), 0) != FALSE;
    });
    const FDebuggedRun Run = RunUnderDebugger(TestPathFromEnv("QPL_TEST_INSTALLER"), L"/install productid=Manual /quiet",
                                              EKillAt::Never, 0, nullptr, 0xDEAD, nullptr, nullptr, Swap);
    ASSERT_TRUE(Run.Failure.empty()) << Run.Failure;
    ASSERT_TRUE(bSwapped) << "no object below the product data directory was secured";
    ASSERT_EQ(RenameError, static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(bPutInPlace);
    for (const std::wstring& Name : Names)
    {
        EXPECT_EQ(EveryoneEntry(UsersFiles + L"\\" + Name), "0x1301ff") << "changed outside the tree: " << Narrow(Name);
        EXPECT_EQ(EveryoneEntry(Moved + L"\\" + Name), "0x1200a9") << "not secured: " << Narrow(Name);
    }
    EXPECT_EQ(Run.ExitCode, 3u) << "the run used what took the tree's place";
    const std::string Replaced = "FLogFile: Not using the product data tree: "
                                 "\"C:\\\\ProgramData\\\\Quorvel\\\\QuorvelPlatform\" was replaced while it was secured";
    EXPECT_TRUE(HasLine(LogMessages(Run.DebugOutput), Replaced)) << Run.DebugOutput;
    EXPECT_TRUE(RelatedProductCodes().empty());
}

TEST(HardeningTreeSwap, TheSecuringStaysInTheTreeItReachedByHandle)
{
    SwapTheTreeWhileItIsSecured(ESwappedIn::LinkToUsersFolder);
}

// The folder itself at the name is no link and has the tree's final path: only
// its file reference number tells it from the folder that was walked.
TEST(HardeningTreeSwap, AFolderPutInTheTreesPlaceIsNotTakenForIt)
{
    SwapTheTreeWhileItIsSecured(ESwappedIn::UsersFolderItself);
}

// The same user, able to rename in the product data directory, swaps a
// folder below it on the way down, QPLInstaller or Logs, for a folder of
// theirs while the walk secures the tree through its handles. The walk never
// read the folder put there, nor secured it: its file keeps Everyone's full
// access. The run holds the way down after the walk, and the names it then
// holds must lead to the folders walked, as the product data directory's
// must; otherwise the program log, the engine's logs and the run's directory
// would be made by name in a folder that was never secured. So the run
// refuses the tree with a "Not using" line naming the folder, since the walk
// has changed the tree by then, and writes nothing in the user's folder. The
// folder put at the name is a plain one, or a link (which the hold sees, and
// must still name as the tree not used, not as one not secured).
struct FSwapBelowCase
{
    const char* Name;
    const wchar_t* Folder;   // below the product data directory
    const char* QuotedFolder; // the same, as the line quotes it
    bool bLink;
};

const FSwapBelowCase SwapBelowCases[] = {
    {"QPLInstaller swapped for a plain folder", L"QPLInstaller", "QPLInstaller", false},
    {"Logs swapped for a plain folder", L"QPLInstaller\\Logs", "QPLInstaller\\\\Logs", false},
    {"QPLInstaller swapped for a link", L"QPLInstaller", "QPLInstaller", true},
};

class HardeningTreeSwapBelow : public ::testing::TestWithParam<int>
{
};

TEST_P(HardeningTreeSwapBelow, AFolderPutOnTheWayDownDuringTheWalkIsNotUsed)
{
    const FSwapBelowCase& C = SwapBelowCases[GetParam()];
    SCOPED_TRACE(C.Name);
    const std::wstring Folder = DataDirectory + L"\\" + C.Folder;
    const std::wstring Aside = Folder + L".old";
    const std::wstring Users = UserFolder + L"\\swapped";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, (DataDirectory + L"\\QPLInstaller\\Logs").c_str(), nullptr),
              ERROR_SUCCESS);
    ASSERT_TRUE(WriteFileOpenToEveryone(DataDirectory + L"\\QPLInstaller\\Logs\\old.log"));
    // The user's folder holds what the tree's folder would (a stand-in for
    // QPLInstaller holds a Logs folder), and a file of the user's.
    const bool bInstaller = std::wstring(C.Folder) == L"QPLInstaller";
    const std::wstring UsersFileBelow = bInstaller ? L"\\Logs\\users.log" : L"\\users.log";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, (bInstaller ? Users + L"\\Logs" : Users).c_str(), nullptr),
              ERROR_SUCCESS);
    ASSERT_TRUE(WriteFileOpenToEveryone(Users + UsersFileBelow));
    // What the folder holds, each path below it.
    const auto Holds = [](const std::wstring& Root) {
        std::string Below;
        const std::string Paths = Listing(Root);
        for (std::size_t Start = 0, End; (End = Paths.find('\n', Start)) != std::string::npos; Start = End + 1)
        {
            Below += Paths.substr(Start + Narrow(Root).size(), End - Start - Narrow(Root).size()) + "\n";
        }
        return Below;
    };
    const std::string Before = Holds(Users);
    bool bSwapped = false;
    DWORD SwapError = ERROR_SUCCESS;
    const FStepHook Swap = OnceBeforeSecuringBelow(bSwapped, [&] {
        if (!MoveFileExW(Folder.c_str(), Aside.c_str(), 0))
        {
            SwapError = GetLastError();
        }
        else if (C.bLink ? !MakeUnixSymlink(Users, Folder) : !MoveFileExW(Users.c_str(), Folder.c_str(), 0))
        {
            SwapError = C.bLink ? static_cast<DWORD>(ERROR_GEN_FAILURE) : GetLastError();
        }
    });
    const FDebuggedRun Run = RunUnderDebugger(TestPathFromEnv("QPL_TEST_INSTALLER"), L"/install productid=Manual /quiet",
                                              EKillAt::Never, 0, nullptr, 0xDEAD, nullptr, nullptr, Swap);
    ASSERT_TRUE(Run.Failure.empty()) << Run.Failure;
    ASSERT_TRUE(bSwapped) << "no object below the product data directory was secured";
    ASSERT_EQ(SwapError, static_cast<DWORD>(ERROR_SUCCESS));
    // The user's folder: now at the tree's name, or behind the link.
    const std::wstring Now = C.bLink ? Users : Folder;
    EXPECT_EQ(EveryoneEntry(Now + UsersFileBelow), "0x1301ff") << "the folder put on the way down was secured";
    EXPECT_EQ(Holds(Now), Before) << "the run wrote in a folder it never secured\n" << Run.DebugOutput;
    EXPECT_EQ(Run.ExitCode, 3u) << "the run used a folder put on the way down during the walk";
    const std::string NotUsing =
        "FLogFile: Not using the product data tree: \"C:\\\\ProgramData\\\\Quorvel\\\\QuorvelPlatform\\\\" +
        std::string(C.QuotedFolder) + "\"";
    EXPECT_TRUE(HasLineStarting(LogMessages(Run.DebugOutput), NotUsing)) << NotUsing << "\n" << Run.DebugOutput;
    EXPECT_TRUE(RelatedProductCodes().empty());
}

INSTANTIATE_TEST_SUITE_P(, HardeningTreeSwapBelow, ::testing::Range(0, static_cast<int>(std::size(SwapBelowCases))));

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
            EXPECT_EQ(PathExists(Building.MsiPath), C.bWrites);
            FWinApplication Removing(L"");
            Removing.MachineTree = C.Tree;
            Removing.TempDirectory = OldRun;
        }
        EXPECT_EQ(PathExists(OldRun), !C.bWrites);
        EXPECT_EQ(PathExists(NewRun), false);
        if (!C.bWrites)
        {
            EXPECT_TRUE(HasLine(Log.Messages(), "FApplication: Could not create temp directory \"C:\\\\"
                                                     "ProgramData\\\\Quorvel\\\\QuorvelPlatform\\\\"
                                                     "QPLInstaller\\\\11111111111111111111111111111111\" system:5"));
            EXPECT_TRUE(HasLine(Log.Messages(), "FApplication: Cleaned \"C:\\\\ProgramData\\\\Quorvel\\\\"
                                                     "QuorvelPlatform\\\\QPLInstaller\\\\"
                                                     "22222222222222222222222222222222\" system:5"));
        }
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
        EXPECT_TRUE(HasLine(Log.Messages(), C.ExpectedLine));
        EXPECT_EQ(Listing(UserFolder), Before);
        EXPECT_EQ(ReadWholeFile(UserFolder + L"\\victim.msi"), "the user's own file");
    }
}
} // namespace
