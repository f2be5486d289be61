#include "log/SecurityWin.h"

#include "package/DirectoryListingWin.h"
#include "package/MachineOwnedWin.h"
#include "package/OpenBelowWin.h"
#include "package/WinHandles.h"

#include <aclapi.h>

#include <vector>

namespace
{
// An entry that is gone, or going, by the time it is opened or secured:
// another run removed it meanwhile (its run directory, an expired log). One
// marked for deletion while a handle keeps it cannot be opened by anybody
// (DeleteFileW), and goes with the last handle.
bool IsGone(DWORD Error)
{
    return IsMissing(Error) || Error == ERROR_DELETE_PENDING;
}

// Whether what Handle holds has been marked for deletion since it was opened.
bool IsDeletePending(HANDLE Handle)
{
    FILE_STANDARD_INFO Information{};
    return GetFileInformationByHandleEx(Handle, FileStandardInfo, &Information, sizeof(Information)) &&
           Information.DeletePending;
}

// One object below the root, held from its reading to its securing.
struct FHeldObject
{
    FUniqueHandle Handle;
    std::wstring Path;
    bool bDirectory = false;
};

// What the walk asks of every object: to read its descriptor, attributes and
// names, and to set its owner and list. A folder is listed as well.
constexpr ACCESS_MASK ObjectAccess = READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES;

// Opens one entry of a held folder and judges it on its handle. Sets Gone
// when it vanished before it could be opened.
FTreeFinding ReadEntry(HANDLE Parent, const std::wstring& ParentPath, const FDirectoryEntry& Entry,
                       FHeldObject& Object, bool& bGone)
{
    bGone = false;
    Object.Path = ParentPath + L"\\" + Entry.Name;
    const bool bListedAsDirectory = (Entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const DWORD Opened = OpenBelow(Parent, Entry.Name, ObjectAccess | (bListedAsDirectory ? FILE_LIST_DIRECTORY : 0),
                                   EOpenBelow::Existing, nullptr, Object.Handle);
    if (Opened != ERROR_SUCCESS)
    {
        bGone = IsGone(Opened);
        return bGone ? FTreeFinding() : FTreeFinding(FTreeFinding::EKind::NotOpened, Object.Path, Opened);
    }
    if (!HoldsTheEntryItself(Object.Handle.Get(), Object.Path))
    {
        return FTreeFinding(FTreeFinding::EKind::Link, Object.Path);
    }
    // The standard class, not GetFileInformationByHandle: it counts the
    // names without asking the volume for its serial number each time.
    FILE_STANDARD_INFO Information{};
    if (!GetFileInformationByHandleEx(Object.Handle.Get(), FileStandardInfo, &Information, sizeof(Information)))
    {
        return FTreeFinding(FTreeFinding::EKind::NotRead, Object.Path, GetLastError());
    }
    if (Information.DeletePending)
    {
        bGone = true;
        return FTreeFinding();
    }
    Object.bDirectory = Information.Directory != FALSE;
    if (Object.bDirectory != bListedAsDirectory)
    {
        // Replaced by the other kind since the listing: only the machine's
        // own accounts can change the tree, so this is no attack, but its
        // handle was not opened for what it is now.
        return FTreeFinding(FTreeFinding::EKind::NotRead, Object.Path, ERROR_DIRECTORY);
    }
    if (!Object.bDirectory)
    {
        return Information.NumberOfLinks > 1
                   ? FTreeFinding(FTreeFinding::EKind::SeveralNames, Object.Path, Information.NumberOfLinks)
                   : FTreeFinding();
    }
    return FindOthersOn(Object.Handle.Get(), Object.Path, RightsThatChange);
}

// An entry the reading passed over as being deleted: its folder's handle and
// its name, to be asked again.
struct FPassedOver
{
    HANDLE Parent;
    std::wstring ParentPath;
    FDirectoryEntry Entry;
};

// The reading pass: every object below Root, parents before children, each
// held open. Stops at the first finding. An entry found marked for deletion
// is asked again once the rest is read: whoever may delete an entry may also
// withdraw its mark on the handle that set it ([MS-FSA] 2.1.5.15.3), so one
// that opens then is read like any other, its folder walked, and only one
// still marked or gone is passed over. PassedOver keeps those, for the check
// after the securing.
FTreeFinding ReadTree(HANDLE Root, const std::wstring& RootPath, std::vector<FHeldObject>& Objects,
                      std::vector<FPassedOver>& PassedOver)
{
    struct FFolder
    {
        HANDLE Handle;
        std::wstring Path;
    };
    std::vector<FFolder> Pending{{Root, RootPath}};
    std::vector<FPassedOver> AskAgain;
    bool bAskedAgain = false;
    // Reads one entry; a directory's handle joins the pending folders.
    const auto Read = [&](HANDLE Parent, const std::wstring& ParentPath, const FDirectoryEntry& Entry,
                          std::vector<FPassedOver>& Gone) {
        FHeldObject Object;
        bool bGone = false;
        const FTreeFinding Found = ReadEntry(Parent, ParentPath, Entry, Object, bGone);
        if (Found.IsNone() && bGone)
        {
            Gone.push_back({Parent, ParentPath, Entry});
        }
        else if (Found.IsNone())
        {
            if (Object.bDirectory)
            {
                Pending.push_back({Object.Handle.Get(), Object.Path});
            }
            Objects.push_back(std::move(Object));
        }
        return Found;
    };
    while (!Pending.empty() || (!bAskedAgain && !AskAgain.empty()))
    {
        if (Pending.empty())
        {
            bAskedAgain = true;
            for (const FPassedOver& Entry : AskAgain)
            {
                const FTreeFinding Found = Read(Entry.Parent, Entry.ParentPath, Entry.Entry, PassedOver);
                if (!Found.IsNone())
                {
                    return Found;
                }
            }
            continue;
        }
        const FFolder Folder = Pending.back();
        Pending.pop_back();
        std::vector<FDirectoryEntry> Entries;
        const int Listed = ListOpenDirectory(Folder.Handle, Entries);
        if (Listed != 0 && !IsGone(static_cast<DWORD>(Listed)))
        {
            return FTreeFinding(FTreeFinding::EKind::NotListed, Folder.Path, static_cast<DWORD>(Listed));
        }
        for (const FDirectoryEntry& Entry : Entries)
        {
            // Below an entry read on the second asking, what is found marked
            // is passed over at once.
            const FTreeFinding Found = Read(Folder.Handle, Folder.Path, Entry, bAskedAgain ? PassedOver : AskAgain);
            if (!Found.IsNone())
            {
                return Found;
            }
        }
    }
    return FTreeFinding();
}

// After the securing: an entry passed over must still be gone or marked. One
// that opens now had its mark withdrawn while the tree was secured, and
// stands in it unread and unsecured.
FTreeFinding CheckStillGone(const std::vector<FPassedOver>& PassedOver)
{
    for (const FPassedOver& Entry : PassedOver)
    {
        FUniqueHandle Handle;
        const DWORD Opened = OpenBelow(Entry.Parent, Entry.Entry.Name, FILE_READ_ATTRIBUTES, EOpenBelow::Existing,
                                       nullptr, Handle);
        if (Opened == ERROR_SUCCESS && !IsDeletePending(Handle.Get()))
        {
            return FTreeFinding(FTreeFinding::EKind::Replaced, Entry.ParentPath + L"\\" + Entry.Entry.Name);
        }
    }
    return FTreeFinding();
}
} // namespace

FTreeFinding FindOthersOn(HANDLE Directory, const std::wstring& Path, ACCESS_MASK Rights)
{
    PSID Owner = nullptr;
    PACL Dacl = nullptr;
    FLocalMemory Descriptor;
    const DWORD Read = GetSecurityInfo(Directory, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &Owner, nullptr, &Dacl, nullptr, Descriptor.ReceiveAs<void>());
    if (Read != ERROR_SUCCESS)
    {
        return FTreeFinding(FTreeFinding::EKind::NotRead, Path, Read);
    }
    // The owner alone first: an empty list grants nobody anything.
    alignas(DWORD) unsigned char NoEntriesBytes[sizeof(ACL)] = {};
    const PACL NoEntries = reinterpret_cast<PACL>(NoEntriesBytes);
    InitializeAcl(NoEntries, sizeof(NoEntriesBytes), ACL_REVISION);
    FTreeFinding Result = FTreeFinding(FTreeFinding::EKind::ForeignOwner, Path);
    FindOutsiderIn(Owner, NoEntries, Rights, Result.Account);
    if (Result.Account.empty())
    {
        Result.Kind = FTreeFinding::EKind::OthersMayChange;
        FindOutsiderIn(Owner, Dacl, Rights, Result.Account);
    }
    return Result.Account.empty() ? FTreeFinding() : Result;
}

FTreeFinding SecureTreeByHandle(HANDLE Root, const std::wstring& RootPath, const FTreeSecurity& Security)
{
    // Objects is declared before anything that may point into it: the
    // pending folders of the reading borrow its handles.
    std::vector<FHeldObject> Objects;
    std::vector<FPassedOver> PassedOver;
    const FTreeFinding Read = ReadTree(Root, RootPath, Objects, PassedOver);
    if (!Read.IsNone())
    {
        return Read;
    }
    const DWORD RootStatus =
        SetSecurityInfo(Root, SE_FILE_OBJECT, Security.Info, Security.Owner, Security.Group, Security.Dacl,
                        Security.Sacl);
    if (RootStatus != ERROR_SUCCESS)
    {
        return FTreeFinding(FTreeFinding::EKind::NotSecured, RootPath, RootStatus);
    }
    // Below the root: the owner and group, and an empty list of its own, open
    // to inheritance, so that each object keeps exactly what its parent
    // passes down.
    alignas(DWORD) unsigned char EmptyAclBytes[sizeof(ACL)] = {};
    const PACL EmptyAcl = reinterpret_cast<PACL>(EmptyAclBytes);
    InitializeAcl(EmptyAcl, sizeof(EmptyAclBytes), ACL_REVISION);
    SECURITY_INFORMATION ChildInfo = Security.Info & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION);
    if ((Security.Info & DACL_SECURITY_INFORMATION) != 0)
    {
        ChildInfo |= DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION;
    }
    if ((Security.Info & SACL_SECURITY_INFORMATION) != 0)
    {
        ChildInfo |= SACL_SECURITY_INFORMATION | UNPROTECTED_SACL_SECURITY_INFORMATION;
    }
    FTreeFinding First;
    for (const FHeldObject& Object : Objects)
    {
        const DWORD Status =
            SetSecurityInfo(Object.Handle.Get(), SE_FILE_OBJECT, ChildInfo, Security.Owner, Security.Group, EmptyAcl,
                            EmptyAcl);
        // An object another run deleted since it was read is no failure,
        // whatever error the call gives for it.
        if (Status != ERROR_SUCCESS && !IsGone(Status) && !IsDeletePending(Object.Handle.Get()) && First.IsNone())
        {
            First = FTreeFinding(FTreeFinding::EKind::NotSecured, Object.Path, Status);
        }
    }
    return First.IsNone() ? CheckStillGone(PassedOver) : First;
}
