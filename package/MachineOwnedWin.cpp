#include "package/MachineOwnedWin.h"

#include "package/WinHandles.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

namespace
{
// The account this process runs as, read from its token; empty when it
// cannot be read, and then only SYSTEM and the Administrators count.
std::vector<BYTE> OwnAccount()
{
    FUniqueHandle Token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, Token.Receive()))
    {
        return {};
    }
    DWORD Size = 0;
    GetTokenInformation(Token.Get(), TokenUser, nullptr, 0, &Size);
    std::vector<BYTE> Buffer(Size);
    if (Size == 0 || !GetTokenInformation(Token.Get(), TokenUser, Buffer.data(), Size, &Size))
    {
        return {};
    }
    const PSID Sid = reinterpret_cast<TOKEN_USER*>(Buffer.data())->User.Sid;
    const BYTE* Bytes = static_cast<const BYTE*>(Sid);
    return std::vector<BYTE>(Bytes, Bytes + GetLengthSid(Sid));
}

class FMachineAccounts
{
public:
    // A process's account never changes, so it is read once.
    FMachineAccounts() : Own(ProcessAccount()) {}

    bool Contains(PSID Sid) const
    {
        return IsValidSid(Sid) &&
               (IsWellKnownSid(Sid, WinLocalSystemSid) || IsWellKnownSid(Sid, WinBuiltinAdministratorsSid) ||
                (!Own.empty() && EqualSid(Sid, const_cast<BYTE*>(Own.data()))));
    }

    // An entry's account: one of the machine's, or one that stands for the
    // object's owner (who has just been found to be the machine's) and
    // matches no other account on the object itself.
    bool ContainsEntryAccount(PSID Sid) const
    {
        return Contains(Sid) || IsWellKnownSid(Sid, WinCreatorOwnerRightsSid) ||
               IsWellKnownSid(Sid, WinCreatorOwnerSid);
    }

private:
    static const std::vector<BYTE>& ProcessAccount()
    {
        static const std::vector<BYTE> Account = OwnAccount();
        return Account;
    }

    const std::vector<BYTE>& Own;
};

bool IsDenying(BYTE AceType)
{
    return AceType == ACCESS_DENIED_ACE_TYPE || AceType == ACCESS_DENIED_OBJECT_ACE_TYPE ||
           AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE || AceType == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

std::wstring SidText(PSID Sid)
{
    FLocalMemory Text;
    if (!IsValidSid(Sid) || !ConvertSidToStringSidW(Sid, Text.ReceiveAs<wchar_t>()))
    {
        return L"an unreadable account";
    }
    return static_cast<const wchar_t*>(Text.Get());
}

constexpr const wchar_t* Everyone = L"S-1-1-0";
} // namespace

void FindOutsiderIn(PSID Owner, PACL Dacl, ACCESS_MASK Rights, std::wstring& Outsider)
{
    Outsider.clear();
    const FMachineAccounts Machine;
    if (Owner == nullptr || !Machine.Contains(Owner))
    {
        Outsider = Owner == nullptr ? std::wstring(Everyone) : SidText(Owner);
        return;
    }
    if (Dacl == nullptr)
    {
        Outsider = Everyone;
        return;
    }
    for (DWORD Index = 0; Index < Dacl->AceCount; ++Index)
    {
        ACE_HEADER* Header = nullptr;
        if (!GetAce(Dacl, Index, reinterpret_cast<void**>(&Header)))
        {
            Outsider = Everyone;
            return;
        }
        if ((Header->AceFlags & INHERIT_ONLY_ACE) != 0 || IsDenying(Header->AceType))
        {
            continue;
        }
        if (Header->AceType != ACCESS_ALLOWED_ACE_TYPE)
        {
            // An allowing entry of another form (an object's, a callback's)
            // may grant anything to anyone.
            Outsider = Everyone;
            return;
        }
        auto* Allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(Header);
        const PSID Sid = &Allowed->SidStart;
        if ((Allowed->Mask & Rights) != 0 && !Machine.ContainsEntryAccount(Sid))
        {
            Outsider = SidText(Sid);
            return;
        }
    }
}

DWORD FindOutsider(HANDLE Object, ACCESS_MASK Rights, std::wstring& Outsider)
{
    Outsider.clear();
    PSID Owner = nullptr;
    PACL Dacl = nullptr;
    FLocalMemory Descriptor;
    const DWORD Read = GetSecurityInfo(Object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &Owner, nullptr, &Dacl, nullptr, Descriptor.ReceiveAs<void>());
    if (Read != ERROR_SUCCESS)
    {
        return Read;
    }
    FindOutsiderIn(Owner, Dacl, Rights, Outsider);
    return ERROR_SUCCESS;
}
