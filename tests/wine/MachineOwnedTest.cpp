// Whether an object is the machine's own: the rule over owners and access
// lists as Windows stores them, and what the check reads back from real
// files and folders here. Wine stores no descriptor: it reports one made from
// the Unix mode bits, owned by its one user, who is this process's account.
#include "package/MachineOwnedWin.h"
#include "package/WinHandles.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace
{
std::wstring OwnAccountText()
{
    FUniqueHandle Token;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, Token.Receive());
    BYTE Buffer[256];
    DWORD Size = 0;
    GetTokenInformation(Token.Get(), TokenUser, Buffer, sizeof(Buffer), &Size);
    FLocalMemory Text;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(Buffer)->User.Sid, Text.ReceiveAs<wchar_t>());
    return static_cast<const wchar_t*>(Text.Get());
}

// An account that is none of the machine's: a standard user of the machine.
const std::wstring User = L"S-1-5-21-1004336348-1177238915-682003330-1001";

TEST(MachineOwned, OwnersAndEntriesThatMakeAnOutsider)
{
    const std::wstring Own = OwnAccountText();
    struct Case
    {
        const char* Name;
        std::wstring Sddl;
        ACCESS_MASK Rights;
        std::wstring Outsider; // empty: the machine's own
    };
    const Case Cases[] = {
        {"the lock file as made", L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)", EveryRight, L""},
        {"owned by SYSTEM", L"O:SYD:P(A;;FA;;;SY)", EveryRight, L""},
        {"owned by this process's account", L"O:" + Own + L"D:P(A;;FA;;;" + Own + L")", EveryRight, L""},
        {"owned by a standard user", L"O:" + User + L"D:P(A;;FA;;;SY)", RightsThatChange, User},
        {"owned by Everyone", L"O:WDD:P(A;;FA;;;SY)", RightsThatChange, L"S-1-1-0"},
        {"no access list", L"O:BA", RightsThatChange, L"S-1-1-0"},
        {"users may read a file that nobody else may open", L"O:BAD:P(A;;FA;;;BA)(A;;FR;;;BU)", EveryRight,
         L"S-1-5-32-545"},
        {"users may read a folder that nobody else may change", L"O:BAD:P(A;;FA;;;BA)(A;;FRFX;;;BU)",
         RightsThatChange, L""},
        {"users may add files", L"O:BAD:(A;;FA;;;BA)(A;;0x2;;;BU)", RightsThatChange, L"S-1-5-32-545"},
        {"users may add folders", L"O:BAD:(A;;FA;;;BA)(A;;0x4;;;BU)", RightsThatChange, L"S-1-5-32-545"},
        {"users may delete children", L"O:BAD:(A;;FA;;;BA)(A;;0x40;;;BU)", RightsThatChange, L"S-1-5-32-545"},
        {"a user may rewrite the list", L"O:BAD:(A;;FA;;;BA)(A;;WD;;;" + User + L")", RightsThatChange, User},
        {"a user may take ownership", L"O:BAD:(A;;FA;;;BA)(A;;WO;;;" + User + L")", RightsThatChange, User},
        {"a user may delete it", L"O:BAD:(A;;FA;;;BA)(A;;SD;;;" + User + L")", RightsThatChange, User},
        {"a generic right", L"O:BAD:(A;;GA;;;BA)(A;;GW;;;WD)", RightsThatChange, L"S-1-1-0"},
        // An entry that only passes rights to new children is not the
        // object's own; what denies is no grant.
        {"inherited by new children only", L"O:BAD:P(A;;FA;;;BA)(A;OICIIO;FA;;;BU)", EveryRight, L""},
        {"denied", L"O:BAD:P(D;;FA;;;BU)(A;;FA;;;BA)", EveryRight, L""},
        // CREATOR OWNER and OWNER RIGHTS stand for the owner, the machine's.
        {"the owner's entries", L"O:BAD:P(A;;FA;;;CO)(A;;FA;;;S-1-3-4)(A;;FA;;;BA)", EveryRight, L""},
    };
    for (const Case& Each : Cases)
    {
        FLocalMemory Descriptor;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(Each.Sddl.c_str(), SDDL_REVISION_1,
                                                                         Descriptor.ReceiveAs<void>(), nullptr))
            << Each.Name << ": " << GetLastError();
        PSID Owner = nullptr;
        BOOL bDefaulted = FALSE;
        ASSERT_TRUE(GetSecurityDescriptorOwner(Descriptor.Get(), &Owner, &bDefaulted)) << Each.Name;
        BOOL bPresent = FALSE;
        PACL Dacl = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorDacl(Descriptor.Get(), &bPresent, &Dacl, &bDefaulted)) << Each.Name;
        std::wstring Outsider = L"not looked for";
        FindOutsiderIn(Owner, bPresent ? Dacl : nullptr, Each.Rights, Outsider);
        EXPECT_EQ(Narrow(Outsider), Narrow(Each.Outsider)) << Each.Name;
    }

    // An allowing entry of a form the rule does not read (an object entry,
    // which SDDL here cannot spell) may grant anyone anything.
    alignas(DWORD) BYTE Acl[64] = {};
    ASSERT_TRUE(InitializeAcl(reinterpret_cast<PACL>(Acl), sizeof(Acl), ACL_REVISION_DS));
    alignas(DWORD) BYTE Entry[sizeof(ACE_HEADER) + 2 * sizeof(DWORD) + 16] = {};
    auto* Header = reinterpret_cast<ACE_HEADER*>(Entry);
    Header->AceType = ACCESS_ALLOWED_OBJECT_ACE_TYPE;
    Header->AceSize = sizeof(Entry);
    reinterpret_cast<DWORD*>(Entry + sizeof(ACE_HEADER))[0] = FILE_ALL_ACCESS;
    // No object types follow; the account is Everyone (S-1-1-0).
    const BYTE EveryoneSid[] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    std::copy(std::begin(EveryoneSid), std::end(EveryoneSid), Entry + sizeof(ACE_HEADER) + 2 * sizeof(DWORD));
    ASSERT_TRUE(AddAce(reinterpret_cast<PACL>(Acl), ACL_REVISION_DS, MAXDWORD, Entry, sizeof(Entry)));
    BYTE Administrators[SECURITY_MAX_SID_SIZE];
    DWORD Size = sizeof(Administrators);
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, Administrators, &Size));
    std::wstring Outsider;
    FindOutsiderIn(Administrators, reinterpret_cast<PACL>(Acl), EveryRight, Outsider);
    EXPECT_EQ(Narrow(Outsider), "S-1-1-0");
}

// What the check reads through a handle. Wine reports its one user (this
// process's account) as the owner of everything, full access for SYSTEM and
// that user, and read access for Everyone where the Unix mode gives others
// any: a folder, and a file made without a descriptor. A file made with a
// descriptor that admits SYSTEM and the Administrators alone is mode 0600.
TEST(MachineOwned, ReadThroughTheHandleOfARealFileAndFolder)
{
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Owned", nullptr));
    FLocalMemory Descriptor;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)",
                                                                     SDDL_REVISION_1, Descriptor.ReceiveAs<void>(),
                                                                     nullptr));
    SECURITY_ATTRIBUTES Closed{sizeof(Closed), Descriptor.Get(), FALSE};
    const FUniqueHandle Made(CreateFileW(L"C:\\Owned\\closed", GENERIC_WRITE, 0, &Closed, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(Made.IsValid()) << GetLastError();
    const FUniqueHandle Plain(CreateFileW(L"C:\\Owned\\plain", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(Plain.IsValid()) << GetLastError();

    struct Case
    {
        const wchar_t* Path;
        ACCESS_MASK Rights;
        const char* Outsider;
    };
    const Case Cases[] = {
        {L"C:\\Owned", RightsThatChange, ""},
        {L"C:\\Owned", EveryRight, "S-1-1-0"},
        {L"C:\\Owned\\closed", EveryRight, ""},
        {L"C:\\Owned\\plain", RightsThatChange, ""},
        {L"C:\\Owned\\plain", EveryRight, "S-1-1-0"},
    };
    for (const Case& Each : Cases)
    {
        const FUniqueHandle Object(CreateFileW(Each.Path, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        ASSERT_TRUE(Object.IsValid()) << Narrow(Each.Path);
        std::wstring Outsider = L"not looked for";
        EXPECT_EQ(FindOutsider(Object.Get(), Each.Rights, Outsider), static_cast<DWORD>(ERROR_SUCCESS))
            << Narrow(Each.Path);
        EXPECT_EQ(Narrow(Outsider), Each.Outsider) << Narrow(Each.Path);
    }
    // A handle without READ_CONTROL cannot be read, and says so.
    const FUniqueHandle Blind(CreateFileW(L"C:\\Owned\\plain", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
    std::wstring Outsider;
    EXPECT_EQ(FindOutsider(Blind.Get(), EveryRight, Outsider), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}
} // namespace
