#include "log/SecurityWin.h"

#include "package/DirectoryListingWin.h"
#include "package/WinHandles.h"

#include <aclapi.h>

#include <vector>

// The whole-tree form of SetNamedSecurityInfoW, built from single calls so that
// it behaves alike wherever TreeSetNamedSecurityInfoW is missing or differs.
namespace
{
bool IsGone(DWORD Error)
{
    return Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND;
}

void KeepFirst(DWORD& First, DWORD Error)
{
    if (First == ERROR_SUCCESS && !IsGone(Error))
    {
        First = Error;
    }
}

// What every object below the root receives.
class FChildSecurity
{
public:
    FChildSecurity(SECURITY_INFORMATION RootInfo, PSID InOwner, PSID InGroup, bool bInReset)
        : Owner(InOwner)
        , Group(InGroup)
        , bReset(bInReset)
    {
        InitializeAcl(reinterpret_cast<PACL>(EmptyAcl), sizeof(EmptyAcl), ACL_REVISION);
        Info = RootInfo & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION);
        if (bReset)
        {
            // An empty list of its own, open to inheritance: the object keeps
            // exactly what its parent passes down.
            if ((RootInfo & DACL_SECURITY_INFORMATION) != 0)
            {
                Info |= DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION;
            }
            if ((RootInfo & SACL_SECURITY_INFORMATION) != 0)
            {
                Info |= SACL_SECURITY_INFORMATION | UNPROTECTED_SACL_SECURITY_INFORMATION;
            }
        }
    }

    DWORD ApplyTo(const std::wstring& Path) const
    {
        std::wstring Name = Path;
        if (bReset)
        {
            PACL Empty = reinterpret_cast<PACL>(const_cast<unsigned char*>(EmptyAcl));
            return SetNamedSecurityInfoW(Name.data(), SE_FILE_OBJECT, Info, Owner, Group, Empty, Empty);
        }
        return KeepOwnEntries(Name);
    }

private:
    // Sets the object's own DACL back: its explicit entries stay and the
    // inherited ones are derived anew from the parent.
    DWORD KeepOwnEntries(std::wstring& Name) const
    {
        FLocalMemory Descriptor;
        PACL OwnDacl = nullptr;
        const DWORD Read = GetNamedSecurityInfoW(Name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                                 nullptr, &OwnDacl, nullptr, Descriptor.ReceiveAs<void>());
        if (Read != ERROR_SUCCESS)
        {
            return Read;
        }
        return SetNamedSecurityInfoW(Name.data(), SE_FILE_OBJECT, Info | DACL_SECURITY_INFORMATION, Owner, Group,
                                     OwnDacl, nullptr);
    }

    alignas(DWORD) unsigned char EmptyAcl[sizeof(ACL)] = {};
    SECURITY_INFORMATION Info = 0;
    PSID Owner;
    PSID Group;
    bool bReset;
};
} // namespace

DWORD SetTreeSecurity(const std::wstring& Root, SECURITY_INFORMATION Info, PSID Owner, PSID Group, PACL Dacl,
                      PACL Sacl, bool bReset)
{
    const DWORD RootAttributes = GetFileAttributesW(Root.c_str());
    if (RootAttributes == INVALID_FILE_ATTRIBUTES)
    {
        return GetLastError();
    }
    if (!IsPlainDirectory(RootAttributes))
    {
        // A link in place of the directory would carry the descriptor, and
        // the walk, to wherever it points.
        return ERROR_CANT_ACCESS_FILE;
    }
    std::wstring RootName = Root;
    const DWORD RootStatus = SetNamedSecurityInfoW(RootName.data(), SE_FILE_OBJECT, Info, Owner, Group, Dacl, Sacl);
    if (RootStatus != ERROR_SUCCESS)
    {
        return RootStatus;
    }
    const FChildSecurity Child(Info, Owner, Group, bReset);
    DWORD FirstError = ERROR_SUCCESS;
    std::vector<std::wstring> Pending{Root};
    while (!Pending.empty())
    {
        const std::wstring Directory = std::move(Pending.back());
        Pending.pop_back();
        std::vector<FDirectoryEntry> Entries;
        KeepFirst(FirstError, static_cast<DWORD>(ListDirectory(Directory, Entries)));
        for (const FDirectoryEntry& Entry : Entries)
        {
            if ((Entry.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            {
                continue;
            }
            const std::wstring Path = Directory + L"\\" + Entry.Name;
            KeepFirst(FirstError, Child.ApplyTo(Path));
            if (IsPlainDirectory(Entry.Attributes))
            {
                Pending.push_back(Path);
            }
        }
    }
    return FirstError;
}
