// The removal of a run's directory against a standard user who plants links
// in it: it opens every name itself, holds each level against renaming, and
// deletes through its own handles alone, so nothing of the user's goes.
#include "tests/support/TestText.h"
#include "tests/wine/support/FileCallRecorder.h"
#include "tests/wine/support/ImportPatch.h"
#include "tests/wine/support/TestFiles.h"
#include "tests/wine/support/UnixLink.h"
#include "tests/wine/support/WineTestSupport.h"

#include "package/MachineTree.h"
#include "package/WinHandles.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstdio>
#include <vector>

namespace
{
const std::wstring DataDirectory = L"C:\\ProgramData\\Quorvel\\QuorvelPlatform";
// Where a standard user's links point: a folder of that user's own.
const std::wstring UserFolder = L"C:\\users\\Public\\planted";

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
    EXPECT_TRUE(PathExists(UserFolder + L"\\inner\\victim.txt"));
    EXPECT_EQ(Error, 0);
    EXPECT_FALSE(PathExists(Run));
}

// What only Windows can show: that the removal opens every name itself,
// never what a reparse point there points to, and deletes through those
// handles alone. Every open of the removal is recorded; none may follow a
// reparse point or let others delete or rename the object meanwhile, and no
// deletion by name takes place.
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
    std::vector<FFileCallRecorder::FOpen> Recorded;
    int DeletionsByName = -1;
    int Error = -1;
    {
        const FFileCallRecorder Recorder;
        ASSERT_TRUE(Recorder.IsActive());
        Error = Tree.RemoveTree(Run);
        Recorded = Recorder.Opens();
        DeletionsByName = Recorder.DeletionsByName();
    }
    EXPECT_EQ(Error, 0);
    EXPECT_FALSE(PathExists(Run));
    EXPECT_EQ(DeletionsByName, 0);
    // Every object of the run's directory, and every directory above it
    // below ProgramData, was opened: the recorder saw them all.
    for (const std::wstring& Expected : {std::wstring(L"C:\\ProgramData\\Quorvel"), Run, Run + L"\\a\\b\\c.txt",
                                         Run + L"\\QuorvelPlatform.msi"})
    {
        bool bSeen = false;
        for (const FFileCallRecorder::FOpen& Open : Recorded)
        {
            bSeen = bSeen || Open.Path == Expected;
        }
        EXPECT_TRUE(bSeen) << Narrow(Expected);
    }
    for (const FFileCallRecorder::FOpen& Open : Recorded)
    {
        EXPECT_NE(Open.Flags & FILE_FLAG_OPEN_REPARSE_POINT, 0u) << Narrow(Open.Path);
        EXPECT_EQ(Open.Share & FILE_SHARE_DELETE, 0u) << Narrow(Open.Path);
    }
}

// Each deletion the removal asks for, in order: the information class and
// whether the call succeeded. The POSIX form can be refused for a case, as a
// Windows or a file system without it refuses it.
struct FDeletionCall
{
    int Class;
    bool bSucceeded;
};
std::vector<FDeletionCall> DeletionCalls;
bool bRefusePosixForm = false;
FImportPatch* DispositionPatch = nullptr;
constexpr int DispositionInfoEx = 21; // FileDispositionInfoEx

BOOL WINAPI RecordingSetFileInformationByHandle(HANDLE File, FILE_INFO_BY_HANDLE_CLASS Class, LPVOID Information,
                                                DWORD Size)
{
    BOOL bSucceeded = FALSE;
    if (bRefusePosixForm && static_cast<int>(Class) == DispositionInfoEx)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
    }
    else
    {
        bSucceeded = DispositionPatch->Original<decltype(&SetFileInformationByHandle)>()(File, Class, Information,
                                                                                         Size);
    }
    const DWORD Error = GetLastError();
    DeletionCalls.push_back({static_cast<int>(Class), bSucceeded != FALSE});
    SetLastError(Error);
    return bSucceeded;
}

// Another run that starts meanwhile may keep an entry of a run's directory
// open while the removal deletes it: its walk holds every object it read
// until it has secured it, sharing deletion. Deleted in the POSIX form, the
// entry's name leaves the directory when the removal closes its handle,
// whatever other handles remain (FILE_DISPOSITION_INFORMATION_EX), so that
// the directory goes too, and nobody meets the entry half deleted. Where that
// form is refused (Wine 8 refuses it, 87; Wine 10 takes it; the second case
// refuses it everywhere) the entry is marked for deletion in the plain form:
// it goes with the last handle, and until then keeps the directory, which a
// later run's sweep removes. The probe: the other handle still reads the
// entry's attributes, and the directory is gone once it closes.
TEST(HardeningRemoval, AnEntryOthersKeepOpenLeavesWithTheRemoval)
{
    const FMachineTree Tree = SecuredMachineTree();
    for (const bool bRefused : {false, true})
    {
        SCOPED_TRACE(bRefused ? "the POSIX form refused" : "the platform's own answer");
        const std::wstring Run = DataDirectory + L"\\QPLInstaller\\55555555555555555555555555555555";
        const std::wstring Kept = Run + L"\\QuorvelPlatform.msi";
        ASSERT_TRUE(CreateDirectoryW(Run.c_str(), nullptr));
        {
            std::FILE* Handle = _wfopen(Kept.c_str(), L"wb");
            ASSERT_NE(Handle, nullptr);
            std::fclose(Handle);
        }
        FUniqueHandle Other(CreateFileW(Kept.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
        ASSERT_TRUE(Other.IsValid()) << GetLastError();
        DeletionCalls.clear();
        bRefusePosixForm = bRefused;
        int Error = -1;
        {
            FImportPatch Patch("kernel32.dll", "SetFileInformationByHandle",
                               reinterpret_cast<void*>(&RecordingSetFileInformationByHandle));
            ASSERT_TRUE(Patch.IsActive());
            DispositionPatch = &Patch;
            Error = Tree.RemoveTree(Run);
            DispositionPatch = nullptr;
        }
        ASSERT_FALSE(DeletionCalls.empty());
        EXPECT_EQ(DeletionCalls.front().Class, DispositionInfoEx) << "the POSIX form was not asked first";
        const bool bPosixTaken = DeletionCalls.front().bSucceeded;
        EXPECT_TRUE(!bRefused || !bPosixTaken);
        if (!bRefused)
        {
            std::printf("the platform %s the POSIX form of deletion\n", bPosixTaken ? "takes" : "refuses");
        }
        FILE_BASIC_INFO Basic{};
        EXPECT_TRUE(GetFileInformationByHandleEx(Other.Get(), FileBasicInfo, &Basic, sizeof(Basic)))
            << "the other handle lost the entry";
        if (bPosixTaken)
        {
            EXPECT_EQ(Error, 0);
            EXPECT_FALSE(PathExists(Run)) << "the directory stayed while another handle kept an entry open";
            for (const FDeletionCall& Call : DeletionCalls)
            {
                EXPECT_EQ(Call.Class, DispositionInfoEx);
            }
        }
        else
        {
            ASSERT_GE(DeletionCalls.size(), 2u);
            EXPECT_EQ(DeletionCalls[1].Class, static_cast<int>(FileDispositionInfo)) << "no plain form after a refusal";
            EXPECT_TRUE(DeletionCalls[1].bSucceeded);
            EXPECT_EQ(Error, ERROR_DIR_NOT_EMPTY);
        }
        Other.Reset();
        EXPECT_FALSE(PathExists(Kept)) << "the entry outlived the last handle";
        if (PathExists(Run))
        {
            EXPECT_TRUE(RemoveDirectoryW(Run.c_str())) << GetLastError();
        }
    }
    bRefusePosixForm = false;
}
} // namespace
