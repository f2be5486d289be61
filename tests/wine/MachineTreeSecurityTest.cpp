// What the opening sequence hands Windows for the per-machine tree, seen at
// the call itself, and what it hands nothing: a tree holding what the
// securing could be carried outside through, or that others own or may
// change. Wine stores no descriptor (it keeps only Unix mode bits and makes a
// DACL up from them when asked), so reading the tree back cannot show owner,
// group, protection or the four entries. Here the executable's imports of
// SetSecurityInfo and SetNamedSecurityInfoW are pointed at a recorder that
// notes which object each call reaches, turns the arguments back into SDDL,
// reads the process token at that moment, and then calls the real function.
// The expected texts are what Windows' own converter prints: FRFX comes back
// as its mask, 0x1200a9, and the AI of the applied text is not part of a call
// (Windows sets it on the object itself when it propagates inheritance).
#include "tests/wine/support/FileDescriptors.h"
#include "tests/wine/support/ImportPatch.h"
#include "tests/wine/support/TestFiles.h"
#include "tests/wine/support/UnixLink.h"
#include "tests/wine/support/WineTestSupport.h"

#include "log/FLogFile.h"
#include "log/LogStream.h"
#include "package/OpenBelowWin.h"
#include "package/WinHandles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestText.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

namespace
{
const std::wstring MachineDirectory = L"C:\\ProgramData\\Quorvel\\QuorvelPlatform";

// Whether SeRestorePrivilege is enabled in this process's token, as the token
// says; -1 when the token cannot be read or lacks the privilege.
int RestorePrivilegeState()
{
    LUID Restore{};
    FUniqueHandle Token;
    if (!LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &Restore) ||
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, Token.Receive()))
    {
        return -1;
    }
    DWORD Size = 0;
    GetTokenInformation(Token.Get(), TokenPrivileges, nullptr, 0, &Size);
    std::vector<unsigned char> Buffer(Size + 1, 0);
    int State = -1;
    if (GetTokenInformation(Token.Get(), TokenPrivileges, Buffer.data(), Size, &Size))
    {
        const auto* List = reinterpret_cast<const TOKEN_PRIVILEGES*>(Buffer.data());
        for (DWORD Index = 0; Index < List->PrivilegeCount; ++Index)
        {
            const LUID_AND_ATTRIBUTES& Entry = List->Privileges[Index];
            if (Entry.Luid.LowPart == Restore.LowPart && Entry.Luid.HighPart == Restore.HighPart)
            {
                State = (Entry.Attributes & SE_PRIVILEGE_ENABLED) != 0 ? 1 : 0;
            }
        }
    }
    return State;
}

bool SetRestorePrivilege(bool bEnable)
{
    FUniqueHandle Token;
    TOKEN_PRIVILEGES Change{};
    Change.PrivilegeCount = 1;
    Change.Privileges[0].Attributes = bEnable ? SE_PRIVILEGE_ENABLED : 0;
    if (!LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &Change.Privileges[0].Luid) ||
        !OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, Token.Receive()))
    {
        return false;
    }
    return AdjustTokenPrivileges(Token.Get(), FALSE, &Change, 0, nullptr, nullptr) && GetLastError() == 0;
}

// The parts of a call as one descriptor in SDDL: what the flags say is set,
// with the DACL's protection taken from PROTECTED_DACL_SECURITY_INFORMATION.
std::string CallAsSddl(SECURITY_INFORMATION Info, PSID Owner, PSID Group, PACL Dacl, PACL Sacl)
{
    SECURITY_DESCRIPTOR Descriptor{};
    InitializeSecurityDescriptor(&Descriptor, SECURITY_DESCRIPTOR_REVISION);
    SECURITY_INFORMATION Shown = 0;
    if ((Info & OWNER_SECURITY_INFORMATION) != 0)
    {
        SetSecurityDescriptorOwner(&Descriptor, Owner, FALSE);
        Shown |= OWNER_SECURITY_INFORMATION;
    }
    if ((Info & GROUP_SECURITY_INFORMATION) != 0)
    {
        SetSecurityDescriptorGroup(&Descriptor, Group, FALSE);
        Shown |= GROUP_SECURITY_INFORMATION;
    }
    if ((Info & DACL_SECURITY_INFORMATION) != 0)
    {
        SetSecurityDescriptorDacl(&Descriptor, TRUE, Dacl, FALSE);
        Shown |= DACL_SECURITY_INFORMATION;
        if ((Info & PROTECTED_DACL_SECURITY_INFORMATION) != 0)
        {
            SetSecurityDescriptorControl(&Descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        }
    }
    if ((Info & SACL_SECURITY_INFORMATION) != 0)
    {
        SetSecurityDescriptorSacl(&Descriptor, TRUE, Sacl, FALSE);
        Shown |= SACL_SECURITY_INFORMATION;
    }
    FLocalMemory Text;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(&Descriptor, SDDL_REVISION_1, Shown,
                                                              Text.ReceiveAs<wchar_t>(), nullptr))
    {
        return "unconvertible";
    }
    return Narrow(static_cast<const wchar_t*>(Text.Get()));
}

// Which object a handle or a name reaches: its volume and file index.
struct FObjectId
{
    DWORD Volume = 0;
    DWORD High = 0;
    DWORD Low = 0;
    bool bKnown = false;

    bool operator==(const FObjectId& Other) const
    {
        return bKnown && Other.bKnown && Volume == Other.Volume && High == Other.High && Low == Other.Low;
    }
};

FObjectId IdOf(HANDLE Handle)
{
    BY_HANDLE_FILE_INFORMATION Information{};
    FObjectId Id;
    if (GetFileInformationByHandle(Handle, &Information))
    {
        Id = {Information.dwVolumeSerialNumber, Information.nFileIndexHigh, Information.nFileIndexLow, true};
    }
    return Id;
}

// As a call by name reaches it: through any link.
FObjectId IdOfPath(const std::wstring& Path)
{
    const FUniqueHandle Object(CreateFileW(Path.c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return Object.IsValid() ? IdOf(Object.Get()) : FObjectId();
}

// A final path without the "\\?\" Windows puts in front.
std::string Shown(const std::wstring& FinalPath)
{
    return Narrow(FinalPath.rfind(L"\\\\?\\", 0) == 0 ? FinalPath.substr(4) : FinalPath);
}

struct FCall
{
    std::string Name;
    FObjectId Object;
    SE_OBJECT_TYPE Type;
    SECURITY_INFORMATION Info;
    std::string Sddl;
    int RestorePrivilege;
};

using FSetSecurityInfo = DWORD(WINAPI*)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);
using FSetNamedSecurityInfoW = DWORD(WINAPI*)(LPWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);
std::vector<FCall> Calls;
FImportPatch* ByHandle = nullptr;
FImportPatch* ByName = nullptr;

DWORD WINAPI RecordingSetSecurityInfo(HANDLE Handle, SE_OBJECT_TYPE Type, SECURITY_INFORMATION Info, PSID Owner,
                                      PSID Group, PACL Dacl, PACL Sacl)
{
    Calls.push_back({Shown(FinalPathOf(Handle)), IdOf(Handle), Type, Info, CallAsSddl(Info, Owner, Group, Dacl, Sacl),
                     RestorePrivilegeState()});
    return ByHandle->Original<FSetSecurityInfo>()(Handle, Type, Info, Owner, Group, Dacl, Sacl);
}

DWORD WINAPI RecordingSetNamedSecurityInfoW(LPWSTR Name, SE_OBJECT_TYPE Type, SECURITY_INFORMATION Info, PSID Owner,
                                            PSID Group, PACL Dacl, PACL Sacl)
{
    Calls.push_back({Narrow(Name), IdOfPath(Name), Type, Info, CallAsSddl(Info, Owner, Group, Dacl, Sacl),
                     RestorePrivilegeState()});
    return ByName->Original<FSetNamedSecurityInfoW>()(Name, Type, Info, Owner, Group, Dacl, Sacl);
}

// Records every call that sets a descriptor, by handle or by name, while it
// lives. A function this executable does not import cannot be patched, and
// nothing in it can call that function either.
class FSecurityRecorder
{
public:
    FSecurityRecorder()
        : Handles("advapi32.dll", "SetSecurityInfo", reinterpret_cast<void*>(&RecordingSetSecurityInfo))
        , Names("advapi32.dll", "SetNamedSecurityInfoW", reinterpret_cast<void*>(&RecordingSetNamedSecurityInfoW))
    {
        Calls.clear();
        ByHandle = &Handles;
        ByName = &Names;
    }
    ~FSecurityRecorder()
    {
        ByHandle = nullptr;
        ByName = nullptr;
    }
    FSecurityRecorder(const FSecurityRecorder&) = delete;
    FSecurityRecorder& operator=(const FSecurityRecorder&) = delete;

    bool IsActive() const { return Handles.IsActive() || Names.IsActive(); }

private:
    FImportPatch Handles;
    FImportPatch Names;
};

bool AnyCallReaches(const FObjectId& Object)
{
    return std::any_of(Calls.begin(), Calls.end(), [&](const FCall& Call) { return Call.Object == Object; });
}

// Whatever the privilege's state before, it is on for every call and off after
// the opening sequence.
TEST(MachineTreeSecurity, DescriptorAndPrivilegeAsHandedToWindows)
{
    const std::wstring Logs = MachineDirectory + L"\\QPLInstaller\\Logs";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, Logs.c_str(), nullptr), ERROR_SUCCESS);
    WriteTextFile(Logs + L"\\earlier.log", "x");
    const std::vector<std::string> Below = {Narrow(MachineDirectory) + "\\QPLInstaller",
                                            Narrow(Logs), Narrow(Logs) + "\\earlier.log"};

    for (const bool bEnabledBefore : {false, true})
    {
        SCOPED_TRACE(bEnabledBefore ? "privilege enabled before" : "privilege disabled before");
        ASSERT_TRUE(SetRestorePrivilege(bEnabledBefore));
        ASSERT_EQ(RestorePrivilegeState(), bEnabledBefore ? 1 : 0);
        {
            const FSecurityRecorder Recorder;
            ASSERT_TRUE(Recorder.IsActive());
            const FLogFile Log(/*bElevated*/ true);
            EXPECT_TRUE(LogFileStream().IsOpen());
            EXPECT_EQ(RestorePrivilegeState(), 0) << "SeRestorePrivilege is left enabled";
        }
        // The program log this round made goes, so that every round walks the same tree.
        DeleteFilesIn(Logs, L"QPLInstaller-*");

        ASSERT_EQ(Calls.size(), 1 + Below.size());
        const FCall& Root = Calls[0];
        EXPECT_EQ(Root.Name, Narrow(MachineDirectory));
        EXPECT_EQ(Root.Type, SE_FILE_OBJECT);
        EXPECT_EQ(Root.Info, 0x80000007u) << "owner, group, DACL, protected DACL, no SACL";
        EXPECT_EQ(Root.Sddl, "O:SYG:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;0x1200a9;;;WD)");
        std::vector<std::string> Children;
        for (std::size_t Index = 0; Index < Calls.size(); ++Index)
        {
            const FCall& Call = Calls[Index];
            EXPECT_EQ(Call.RestorePrivilege, 1) << "SeRestorePrivilege not enabled for " << Call.Name;
            if (Index == 0)
            {
                continue;
            }
            Children.push_back(Call.Name);
            // Owner and group, and an empty list of their own open to what the
            // new root passes down: the tree is reset.
            EXPECT_EQ(Call.Info, 0x20000007u) << Call.Name;
            EXPECT_EQ(Call.Sddl, "O:SYG:SYD:") << Call.Name;
        }
        EXPECT_EQ(Children, Below) << "parents before children, every object once";
        std::printf("root handed to Windows: %s\n", Root.Sddl.c_str());
    }
}

// The messages of the opening sequence's refusal, as the capture saw them.
std::vector<std::string> RefusalLines(const FLogCapture& Capture)
{
    return Capture.MessagesStartingWith("FLogFile: ");
}

// The elevated opening sequence once, every securing call recorded: whether
// it secured the tree, and its refusal lines.
struct FSequenceOutcome
{
    bool bSecured = false;
    std::vector<std::string> Lines;
};

FSequenceOutcome RunOpeningSequence()
{
    FSequenceOutcome Outcome;
    const FSecurityRecorder Recorder;
    EXPECT_TRUE(Recorder.IsActive());
    const FLogCapture Capture;
    {
        const FLogFile Log(/*bElevated*/ true);
        Outcome.bSecured = Log.MachineTree().IsSecured();
        Outcome.Lines = RefusalLines(Capture);
    }
    return Outcome;
}

const std::string QuotedData = "\"C:\\\\ProgramData\\\\Quorvel\\\\QuorvelPlatform\\\\data\\\\entry\"";
const std::string NotSecuring = "FLogFile: Not securing the product data tree: ";

// What a standard user could plant in the tree before its first elevated run
// to carry the securing outside it, each at data\entry: a second name of a
// file of theirs (a hard link: the descriptor belongs to the file, so setting
// it through one name changes it under all), and links to a file and to a
// folder (Windows' own propagation below a secured folder is not said to stop
// at links). Nothing is secured then, not even the tree's own files, and no
// call reaches the file outside; the control, a plain file of the tree's own
// in the same place, is secured and reached, which shows the recorder would
// see a call that reached the outside file. Wine shows a descriptor only as
// the mode bits behind Everyone's entry of a file: full access, and read and
// execute once the tree's descriptor went on.
enum class EPlanted
{
    OwnFile,
    SecondName,
    LinkToFile,
    LinkToFolder,
};

struct FPlantedCase
{
    const char* Name;
    EPlanted Planted;
    std::string Line; // empty: the tree is secured
};

const FPlantedCase PlantedCases[] = {
    {"a file of the tree's own", EPlanted::OwnFile, ""},
    {"a second name of a file outside", EPlanted::SecondName,
     NotSecuring + QuotedData + " is a file with 2 names, and securing it would change it under every one of them"},
    {"a link to a file outside", EPlanted::LinkToFile, NotSecuring + QuotedData + " is a link, or is reached through one"},
    {"a link to a folder outside", EPlanted::LinkToFolder,
     NotSecuring + QuotedData + " is a link, or is reached through one"},
};

class MachineTreePlanted : public ::testing::TestWithParam<int>
{
};

TEST_P(MachineTreePlanted, NothingOutsideIsReachedAndARefusedTreeIsLeftAsItWas)
{
    const FPlantedCase& C = PlantedCases[GetParam()];
    SCOPED_TRACE(C.Name);
    const std::wstring Data = MachineDirectory + L"\\data";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, Data.c_str(), nullptr), ERROR_SUCCESS);
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, (MachineDirectory + L"\\QPLInstaller\\Logs").c_str(), nullptr),
              ERROR_SUCCESS);
    const std::wstring Private = L"C:\\users\\Public\\private";
    ASSERT_TRUE(CreateDirectoryW(Private.c_str(), nullptr));
    const std::wstring Outside = Private + L"\\secret.txt";
    const std::wstring Own = Data + L"\\own.txt";
    for (const std::wstring& File : {Outside, Own})
    {
        ASSERT_TRUE(WriteFileOpenToEveryone(File)) << Narrow(File);
    }
    const std::wstring Entry = Data + L"\\entry";
    switch (C.Planted)
    {
    case EPlanted::OwnFile:
        WriteTextFile(Entry, "the tree's own");
        break;
    case EPlanted::SecondName:
        ASSERT_TRUE(CreateHardLinkW(Entry.c_str(), Outside.c_str(), nullptr)) << GetLastError();
        break;
    case EPlanted::LinkToFile:
        ASSERT_TRUE(MakeUnixSymlinkOfAnyKind(Outside, Entry));
        break;
    case EPlanted::LinkToFolder:
        ASSERT_TRUE(MakeUnixSymlink(Private, Entry));
        break;
    }
    const FObjectId OutsideFile = IdOfPath(Outside);
    const FObjectId EntryObject = IdOfPath(Entry);
    ASSERT_TRUE(OutsideFile.bKnown && EntryObject.bKnown);

    const auto [bSecured, Lines] = RunOpeningSequence();
    EXPECT_EQ(bSecured, C.Line.empty());
    EXPECT_FALSE(AnyCallReaches(OutsideFile)) << "the securing reached the file outside the tree";
    EXPECT_EQ(EveryoneEntry(Outside), "0x1301ff") << "the file outside the tree was changed";
    if (C.Line.empty())
    {
        EXPECT_TRUE(AnyCallReaches(EntryObject)) << "the recorder did not see the entry secured";
        EXPECT_EQ(EveryoneEntry(Own), "0x1200a9");
        EXPECT_TRUE(Lines.empty()) << Lines.front();
    }
    else
    {
        EXPECT_TRUE(Calls.empty()) << "a refused tree was changed: " << Calls.front().Name;
        EXPECT_EQ(EveryoneEntry(Own), "0x1301ff") << "a refused tree was changed";
        EXPECT_EQ(Lines, std::vector<std::string>{C.Line});
    }
}

INSTANTIATE_TEST_SUITE_P(, MachineTreePlanted, ::testing::Range(0, static_cast<int>(std::size(PlantedCases))));

// Descriptors Wine cannot store, handed to the opening sequence as Windows
// would report them: GetSecurityInfo is pointed at a stand-in that answers
// for one object with the case's SDDL, and for every other object with what
// Wine reports (owned by this process's account, which is the machine's).
struct FFakeDescriptor
{
    std::string Path; // as Shown gives it
    std::wstring Sddl;
};
FFakeDescriptor Fake;
FImportPatch* Reading = nullptr;

using FGetSecurityInfo = DWORD(WINAPI*)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                                        PSECURITY_DESCRIPTOR*);

DWORD WINAPI FakingGetSecurityInfo(HANDLE Handle, SE_OBJECT_TYPE Type, SECURITY_INFORMATION Info, PSID* Owner,
                                   PSID* Group, PACL* Dacl, PACL* Sacl, PSECURITY_DESCRIPTOR* Descriptor)
{
    if (_stricmp(Shown(FinalPathOf(Handle)).c_str(), Fake.Path.c_str()) != 0 || Descriptor == nullptr)
    {
        return Reading->Original<FGetSecurityInfo>()(Handle, Type, Info, Owner, Group, Dacl, Sacl, Descriptor);
    }
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Fake.Sddl.c_str(), SDDL_REVISION_1, Descriptor,
                                                              nullptr))
    {
        return GetLastError();
    }
    BOOL bPresent = FALSE;
    BOOL bDefaulted = FALSE;
    if (Owner != nullptr)
    {
        GetSecurityDescriptorOwner(*Descriptor, Owner, &bDefaulted);
    }
    if (Group != nullptr)
    {
        GetSecurityDescriptorGroup(*Descriptor, Group, &bDefaulted);
    }
    if (Dacl != nullptr)
    {
        GetSecurityDescriptorDacl(*Descriptor, &bPresent, Dacl, &bDefaulted);
    }
    if (Sacl != nullptr)
    {
        GetSecurityDescriptorSacl(*Descriptor, &bPresent, Sacl, &bDefaulted);
    }
    return ERROR_SUCCESS;
}

// A standard user of the machine.
const std::wstring User = L"S-1-5-21-1004336348-1177238915-682003330-1001";

// Whose the company folder, the product data directory and the folders below
// are, and who else may change them. Another account that owns one, or may
// rename, replace or delete what it holds or rewrite its list, may have kept
// a handle with those rights, which no later change of owner or list takes
// away: nothing is secured, and the run is told in one line. Users adding
// folders beside the product's is what ProgramData passes down to a folder
// made in it (existing machines' company folder), and harmless; a file's own
// entries are replaced, whatever they granted.
TEST(MachineTreeOwners, OthersWhoOwnOrMayChangeAFolderRefuseTheTree)
{
    const std::wstring Installer = MachineDirectory + L"\\QPLInstaller";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, (Installer + L"\\Logs").c_str(), nullptr), ERROR_SUCCESS);
    WriteTextFile(Installer + L"\\Logs\\earlier.log", "x");
    const std::string Company = "C:\\ProgramData\\Quorvel";
    const std::string Product = Narrow(MachineDirectory);
    const std::string Folder = Narrow(Installer);
    const std::string QuotedCompany = "\"C:\\\\ProgramData\\\\Quorvel\"";
    const std::string QuotedProduct = "\"C:\\\\ProgramData\\\\Quorvel\\\\QuorvelPlatform\"";
    const std::string QuotedFolder = "\"C:\\\\ProgramData\\\\Quorvel\\\\QuorvelPlatform\\\\QPLInstaller\"";
    const std::string Users = "S-1-5-32-545";
    struct Case
    {
        const char* Name;
        std::string Path;
        std::wstring Sddl;
        std::string Line; // empty: secured
    };
    const Case Cases[] = {
        {"the company folder is a standard user's", Company, L"O:" + User + L"D:(A;OICI;FA;;;" + User + L")",
         NotSecuring + QuotedCompany + " belongs to " + Narrow(User) + ", not to SYSTEM or the Administrators"},
        {"users may rename or delete what the company folder holds", Company,
         L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;;0x40;;;BU)", NotSecuring + Users + " may change " + QuotedCompany},
        {"a user may rewrite the company folder's list", Company, L"O:BAD:(A;OICI;FA;;;BA)(A;;WD;;;" + User + L")",
         NotSecuring + Narrow(User) + " may change " + QuotedCompany},
        {"users may add to the company folder, as ProgramData passes down", Company,
         L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)(A;OICI;0x1200a9;;;BU)(A;CI;0x116;;;BU)", ""},
        {"the product data directory is a standard user's", Product, L"O:" + User + L"D:(A;OICI;FA;;;SY)",
         NotSecuring + QuotedProduct + " belongs to " + Narrow(User) + ", not to SYSTEM or the Administrators"},
        {"users may add files to the product data directory", Product, L"O:SYD:(A;OICI;FA;;;SY)(A;;0x2;;;BU)",
         NotSecuring + Users + " may change " + QuotedProduct},
        {"users may add folders to a folder below", Folder, L"O:SYD:(A;OICI;FA;;;SY)(A;;0x4;;;BU)",
         NotSecuring + Users + " may change " + QuotedFolder},
        {"nobody else owns or may change any folder", Folder, L"O:SYD:(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", ""},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        Fake = {C.Path, C.Sddl};
        FImportPatch Faking("advapi32.dll", "GetSecurityInfo", reinterpret_cast<void*>(&FakingGetSecurityInfo));
        ASSERT_TRUE(Faking.IsActive());
        Reading = &Faking;
        const auto [bSecured, Lines] = RunOpeningSequence();
        Reading = nullptr;
        DeleteFilesIn(Installer + L"\\Logs", L"QPLInstaller-*");
        EXPECT_EQ(bSecured, C.Line.empty());
        if (C.Line.empty())
        {
            EXPECT_FALSE(Calls.empty()) << "nothing was secured";
            EXPECT_TRUE(Lines.empty()) << Lines.front();
        }
        else
        {
            EXPECT_TRUE(Calls.empty()) << "a refused tree was changed: " << Calls.front().Name;
            EXPECT_EQ(Lines, std::vector<std::string>{C.Line});
        }
    }
}

// What another process can do on the way down without changing any list: hold
// the company folder or the product data directory open for listing while
// sharing nothing, or put a file where the product data directory belongs. A
// standard user may do each on Windows: ProgramData, and a company folder made
// in it with default security, let users add files, and then nothing forces
// the read sharing of what such a folder holds ([MS-FSA] 2.1.5.1.2.2); a
// company folder that lets users add files is one the securing uses. Each
// keeps the tree from being secured; the run must say so in one line that
// names the object, as it does for every other refusal. The control, the
// same folders held open sharing everything, is secured without a line.
TEST(MachineTreeInterference, WhatHoldsOrTakesTheWayDownIsNamedInOneLine)
{
    const std::wstring Company = L"C:\\ProgramData\\Quorvel";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, (MachineDirectory + L"\\QPLInstaller\\Logs").c_str(), nullptr),
              ERROR_SUCCESS);
    struct Case
    {
        const char* Name;
        std::wstring Held; // opened for listing before the sequence; empty: none
        DWORD Sharing;
        bool bFileAtProductName; // the product data directory replaced by a file first
        std::string Path;        // quoted as the line shows it; empty: secured
    };
    const std::string QuotedCompany = "\"C:\\\\ProgramData\\\\Quorvel\"";
    const std::string QuotedProduct = "\"C:\\\\ProgramData\\\\Quorvel\\\\QuorvelPlatform\"";
    const DWORD All = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const Case Cases[] = {
        {"the company folder held, sharing everything", Company, All, false, ""},
        {"the company folder held, sharing nothing", Company, 0, false, QuotedCompany},
        {"the product data directory held, sharing nothing", MachineDirectory, 0, false, QuotedProduct},
        {"a file at the product data directory's name", L"", 0, true, QuotedProduct},
    };
    const std::wstring Aside = MachineDirectory + L".aside";
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        if (C.bFileAtProductName)
        {
            ASSERT_TRUE(MoveFileExW(MachineDirectory.c_str(), Aside.c_str(), 0)) << GetLastError();
            WriteTextFile(MachineDirectory, "a file where the product data directory belongs");
        }
        FUniqueHandle Held;
        if (!C.Held.empty())
        {
            Held = FUniqueHandle(CreateFileW(C.Held.c_str(), FILE_LIST_DIRECTORY, C.Sharing, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            ASSERT_TRUE(Held.IsValid()) << GetLastError();
        }
        bool bSecured = false;
        std::vector<std::string> Lines;
        {
            const FLogCapture Capture;
            {
                const FLogFile Log(/*bElevated*/ true);
                bSecured = Log.MachineTree().IsSecured();
                Lines = RefusalLines(Capture);
            }
        }
        Held.Reset();
        if (C.bFileAtProductName)
        {
            ASSERT_TRUE(DeleteFileW(MachineDirectory.c_str())) << GetLastError();
            ASSERT_TRUE(MoveFileExW(Aside.c_str(), MachineDirectory.c_str(), 0)) << GetLastError();
        }
        DeleteFilesIn(MachineDirectory + L"\\QPLInstaller\\Logs", L"QPLInstaller-*");
        EXPECT_EQ(bSecured, C.Path.empty());
        if (C.Path.empty())
        {
            EXPECT_TRUE(Lines.empty()) << Lines.front();
            continue;
        }
        EXPECT_EQ(Lines.size(), 1u) << "a refused tree said nothing, or more than one line";
        if (!Lines.empty())
        {
            EXPECT_EQ(Lines.front().rfind(NotSecuring + C.Path, 0), 0u) << Lines.front();
        }
    }
}

// NtCreateFile as the opening sequence calls it: each call's options are
// noted, and an open of the entry named AnsweredName is answered with
// AnsweredStatus instead of being made, as Windows answers it where Wine
// cannot be brought to (an entry marked for deletion, which Wine opens).
std::wstring AnsweredName;
NTSTATUS AnsweredStatus = 0;
int AnswersLeft = -1; // how many opens of AnsweredName are answered; negative: every one
std::vector<ULONG> OpenOptions;
FImportPatch* Opening = nullptr;

using FNtCreateFile = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                       ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

NTSTATUS NTAPI AnsweringNtCreateFile(PHANDLE Handle, ACCESS_MASK Access, POBJECT_ATTRIBUTES Attributes,
                                     PIO_STATUS_BLOCK Status, PLARGE_INTEGER Size, ULONG FileAttributes, ULONG Share,
                                     ULONG Disposition, ULONG Options, PVOID Ea, ULONG EaLength)
{
    OpenOptions.push_back(Options);
    const UNICODE_STRING* Name = Attributes != nullptr ? Attributes->ObjectName : nullptr;
    if (Name != nullptr && std::wstring(Name->Buffer, Name->Length / sizeof(wchar_t)) == AnsweredName &&
        AnswersLeft != 0)
    {
        AnswersLeft -= AnswersLeft > 0 ? 1 : 0;
        return AnsweredStatus;
    }
    return Opening->Original<FNtCreateFile>()(Handle, Access, Attributes, Status, Size, FileAttributes, Share,
                                              Disposition, Options, Ea, EaLength);
}

// The opening sequence once with its opens of AnsweredName answered so.
FSequenceOutcome RunOpeningSequenceAnswered()
{
    FImportPatch Answering("ntdll.dll", "NtCreateFile", reinterpret_cast<void*>(&AnsweringNtCreateFile));
    EXPECT_TRUE(Answering.IsActive());
    Opening = &Answering;
    const FSequenceOutcome Outcome = RunOpeningSequence();
    Opening = nullptr;
    return Outcome;
}

// An entry that another run is deleting at that moment (its run's directory,
// an expired log) cannot be opened by anybody while a handle keeps it: Windows
// answers STATUS_DELETE_PENDING (DeleteFileW: opens then "fail with
// ERROR_ACCESS_DENIED"); Wine opens it all the same. The walk passes over such
// an entry, as over one gone since the listing, and the tree is secured
// without it; an entry it may not open refuses the tree with the one line that
// names the entry and the error. What only Windows can show, an opportunistic
// lock another process holds on an entry, is seen from the calls' side: every
// open of the sequence completes at once however the entry is locked
// (FILE_COMPLETE_IF_OPLOCKED) and opens a link itself.
TEST(MachineTreeInterference, AnEntryBeingDeletedIsPassedOverAndOneThatCannotBeOpenedIsNamed)
{
    const std::wstring Logs = MachineDirectory + L"\\QPLInstaller\\Logs";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, Logs.c_str(), nullptr), ERROR_SUCCESS);
    const std::wstring Going = Logs + L"\\going.log";
    const std::wstring Staying = Logs + L"\\staying.log";
    WriteTextFile(Going, "x");
    WriteTextFile(Staying, "x");
    const FObjectId GoingObject = IdOfPath(Going);
    const FObjectId StayingObject = IdOfPath(Staying);
    ASSERT_TRUE(GoingObject.bKnown && StayingObject.bKnown);
    struct Case
    {
        const char* Name;
        NTSTATUS Status;
        std::string Line; // empty: secured
    };
    const Case Cases[] = {
        {"an entry marked for deletion", static_cast<NTSTATUS>(0xC0000056L), ""},     // STATUS_DELETE_PENDING
        {"an entry gone since the listing", static_cast<NTSTATUS>(0xC0000034L), ""}, // STATUS_OBJECT_NAME_NOT_FOUND
        {"an entry the run may not open", static_cast<NTSTATUS>(0xC0000022L),        // STATUS_ACCESS_DENIED
         NotSecuring + "\"C:\\\\ProgramData\\\\Quorvel\\\\QuorvelPlatform\\\\QPLInstaller\\\\Logs\\\\going.log\" "
                       "could not be opened system:5"},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        AnsweredName = L"going.log";
        AnsweredStatus = C.Status;
        OpenOptions.clear();
        const FSequenceOutcome Outcome = RunOpeningSequenceAnswered();
        const auto& [bSecured, Lines] = Outcome;
        DeleteFilesIn(Logs, L"QPLInstaller-*");
        EXPECT_EQ(bSecured, C.Line.empty());
        EXPECT_FALSE(AnyCallReaches(GoingObject)) << "an entry the walk could not open was secured";
        if (C.Line.empty())
        {
            EXPECT_TRUE(AnyCallReaches(StayingObject)) << "the recorder did not see the tree secured";
            EXPECT_TRUE(Lines.empty()) << Lines.front();
        }
        else
        {
            EXPECT_TRUE(Calls.empty()) << "a refused tree was changed: " << Calls.front().Name;
            EXPECT_EQ(Lines, std::vector<std::string>{C.Line});
        }
        ASSERT_FALSE(OpenOptions.empty());
        for (const ULONG Options : OpenOptions)
        {
            EXPECT_NE(Options & FILE_COMPLETE_IF_OPLOCKED, 0u) << "an open may wait for an oplock's holder";
            EXPECT_NE(Options & FILE_OPEN_REPARSE_POINT, 0u) << "an open may follow a link";
        }
    }
}

// A folder of the tree whose own list lets users delete it, which the walk
// refuses when it reads it, is marked for deletion by such a user while the
// walk reads the tree, and the mark is withdrawn once the walk has passed it
// over: whoever may delete an entry may set its deletion on a handle and
// clear it again ([MS-FSA] 2.1.5.15.3, FileDispositionInformation), and an
// empty folder may be marked. Windows answers the walk's open of the marked
// folder with STATUS_DELETE_PENDING, handed to it here as in the test above.
// The folder is still there when the walk is done, with the list that lets
// users change it, never secured: the run may not use the tree, and says so
// in one line naming the folder, as it does when the folder is not marked
// (the control, which shows the folder's list is seen).
TEST(MachineTreeInterference, AFolderWhoseDeletionIsWithdrawnAfterTheWalkPassedItOverRefusesTheTree)
{
    const std::wstring Logs = MachineDirectory + L"\\QPLInstaller\\Logs";
    const std::wstring Marked = MachineDirectory + L"\\shared";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, Logs.c_str(), nullptr), ERROR_SUCCESS);
    ASSERT_TRUE(CreateDirectoryW(Marked.c_str(), nullptr)) << GetLastError();
    const FObjectId MarkedObject = IdOfPath(Marked);
    ASSERT_TRUE(MarkedObject.bKnown);
    const std::string QuotedMarked = "\"C:\\\\ProgramData\\\\Quorvel\\\\QuorvelPlatform\\\\shared\"";
    struct Case
    {
        const char* Name;
        bool bMarkedWhileRead;
    };
    const Case Cases[] = {
        {"a folder users may delete", false},
        {"the same folder, marked for deletion while the walk reads it, the mark withdrawn after", true},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        Fake = {Narrow(Marked), L"O:SYD:(A;OICI;FA;;;SY)(A;;FA;;;BU)"};
        FImportPatch Faking("advapi32.dll", "GetSecurityInfo", reinterpret_cast<void*>(&FakingGetSecurityInfo));
        ASSERT_TRUE(Faking.IsActive());
        Reading = &Faking;
        AnsweredName = L"shared";
        AnsweredStatus = static_cast<NTSTATUS>(0xC0000056L); // STATUS_DELETE_PENDING
        AnswersLeft = C.bMarkedWhileRead ? 1 : 0;
        const FSequenceOutcome Outcome = RunOpeningSequenceAnswered();
        Reading = nullptr;
        AnswersLeft = -1;
        const auto& [bSecured, Lines] = Outcome;
        DeleteFilesIn(Logs, L"QPLInstaller-*");
        ASSERT_TRUE(PathExists(Marked)) << "the marked folder went";
        EXPECT_FALSE(bSecured) << "the tree is used with a folder in it that users may change, never secured"
                               << (AnyCallReaches(MarkedObject) ? "" : " (no call reached it)");
        EXPECT_EQ(Lines.size(), 1u) << "a refused tree said nothing, or more than one line";
        if (!Lines.empty())
        {
            EXPECT_NE(Lines.front().find(QuotedMarked), std::string::npos) << Lines.front();
        }
    }
}

// The folders the run writes below by name, from the company folder down to
// Logs, are held against renaming and deletion for as long as a gate of the
// tree lives, a copy of it included, the program log's own long gone: a
// rename, or an open that asks to delete, meets a sharing violation. Another
// run's opening sequence meanwhile still secures the tree and holds the same
// folders, and its removal of a run's directory still goes: neither asks to
// delete them. Once the last gate is gone each may be renamed again, which
// shows that the probe sees a rename that is let through.
TEST(MachineTreeHeld, TheWayDownStaysPutWhileAGateLivesAndOtherRunsStillWork)
{
    const std::wstring Installer = MachineDirectory + L"\\QPLInstaller";
    const std::wstring DeadRun = Installer + L"\\66666666666666666666666666666666";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, (DeadRun + L"\\sub").c_str(), nullptr), ERROR_SUCCESS);
    WriteTextFile(DeadRun + L"\\sub\\file.txt", "x");
    const std::vector<std::wstring> WayDown = {L"C:\\ProgramData\\Quorvel", MachineDirectory, Installer,
                                               Installer + L"\\Logs"};
    // The error of renaming Folder; a rename that succeeds is undone.
    const auto RenameError = [](const std::wstring& Folder) {
        const std::wstring Moved = Folder + L".moved";
        if (!MoveFileExW(Folder.c_str(), Moved.c_str(), 0))
        {
            return GetLastError();
        }
        return MoveFileExW(Moved.c_str(), Folder.c_str(), 0) ? static_cast<DWORD>(ERROR_SUCCESS) : GetLastError();
    };
    std::vector<FMachineTree> Copies;
    {
        const FLogFile Log(/*bElevated*/ true);
        ASSERT_TRUE(Log.MachineTree().IsSecured());
        Copies.push_back(Log.MachineTree());
        const FMachineTree Other = SecuredMachineTree();
        EXPECT_TRUE(Other.IsSecured()) << "another run refused the tree this one holds";
        EXPECT_EQ(Other.RemoveTree(DeadRun), 0);
        EXPECT_FALSE(PathExists(DeadRun));
    }
    for (const std::wstring& Folder : WayDown)
    {
        EXPECT_EQ(RenameError(Folder), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << Narrow(Folder);
        const FUniqueHandle ForDeletion(CreateFileW(Folder.c_str(), DELETE,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        EXPECT_FALSE(ForDeletion.IsValid()) << Narrow(Folder);
    }
    Copies.clear();
    for (const std::wstring& Folder : WayDown)
    {
        EXPECT_EQ(RenameError(Folder), static_cast<DWORD>(ERROR_SUCCESS)) << Narrow(Folder);
    }
}
} // namespace
