#include "log/SecurityWin.h"

#include "package/WinHandles.h"

#include <vector>

bool SetPrivilege(const wchar_t* PrivilegeName, bool bEnable)
{
    LUID Privilege{};
    if (!LookupPrivilegeValueW(nullptr, PrivilegeName, &Privilege))
    {
        return false;
    }
    FUniqueHandle Token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, Token.Receive()))
    {
        return false;
    }
    // The whole list, so that every other entry keeps its attributes.
    DWORD Size = 0;
    GetTokenInformation(Token.Get(), TokenPrivileges, nullptr, 0, &Size);
    if (Size < sizeof(TOKEN_PRIVILEGES))
    {
        return false;
    }
    std::vector<unsigned char> Buffer(Size, 0);
    auto* Privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(Buffer.data());
    if (!GetTokenInformation(Token.Get(), TokenPrivileges, Privileges, Size, &Size))
    {
        return false;
    }
    for (DWORD Index = 0; Index < Privileges->PrivilegeCount; ++Index)
    {
        LUID_AND_ATTRIBUTES& Entry = Privileges->Privileges[Index];
        if (Entry.Luid.LowPart == Privilege.LowPart && Entry.Luid.HighPart == Privilege.HighPart)
        {
            Entry.Attributes = bEnable ? (Entry.Attributes | SE_PRIVILEGE_ENABLED)
                                       : (Entry.Attributes & ~static_cast<DWORD>(SE_PRIVILEGE_ENABLED));
            return AdjustTokenPrivileges(Token.Get(), FALSE, Privileges, 0, nullptr, nullptr) != FALSE;
        }
    }
    return false;
}
