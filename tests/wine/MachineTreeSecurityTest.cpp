// What the opening sequence hands Windows for the per-machine tree, seen at
// the call itself. Wine stores no descriptor (it keeps only Unix mode bits and
// makes a DACL up from them when asked), so reading the tree back cannot show
// owner, group, protection or the four entries. Here the executable's import
// of SetNamedSecurityInfoW is pointed at a recorder that turns the arguments
// back into SDDL, reads the process token at that moment, and then calls the
// real function. The expected texts are what Windows' own converter prints:
// FRFX comes back as its mask, 0x1200a9, and the AI of the applied text is
// not part of a call (Windows sets it on the object itself when it
// propagates inheritance).
#include "tests/wine/support/ImportPatch.h"
#include "tests/wine/support/TestFiles.h"
#include "tests/wine/support/WineTestSupport.h"

#include "log/FLogFile.h"
#include "log/LogStream.h"
#include "package/WinHandles.h"
#include "tests/support/TestText.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdio>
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

struct FCall
{
    std::string Name;
    SE_OBJECT_TYPE Type;
    SECURITY_INFORMATION Info;
    std::string Sddl;
    int RestorePrivilege;
};

using FSetNamedSecurityInfoW = DWORD(WINAPI*)(LPWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);
std::vector<FCall> Calls;
FImportPatch* Patch = nullptr;

DWORD WINAPI RecordingSetNamedSecurityInfoW(LPWSTR Name, SE_OBJECT_TYPE Type, SECURITY_INFORMATION Info, PSID Owner,
                                            PSID Group, PACL Dacl, PACL Sacl)
{
    Calls.push_back({Narrow(Name), Type, Info, CallAsSddl(Info, Owner, Group, Dacl, Sacl), RestorePrivilegeState()});
    return Patch->Original<FSetNamedSecurityInfoW>()(Name, Type, Info, Owner, Group, Dacl, Sacl);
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
        Calls.clear();
        FImportPatch Recorder("advapi32.dll", "SetNamedSecurityInfoW",
                              reinterpret_cast<void*>(&RecordingSetNamedSecurityInfoW));
        ASSERT_TRUE(Recorder.IsActive());
        Patch = &Recorder;
        {
            const FLogFile Log(/*bElevated*/ true);
            EXPECT_TRUE(LogFileStream().IsOpen());
            EXPECT_EQ(RestorePrivilegeState(), 0) << "SeRestorePrivilege is left enabled";
        }
        Patch = nullptr;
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
} // namespace
