#include "log/ProgramLogSequence.h"

#include "log/LogLine.h"
#include "log/SecurityWin.h"
#include "package/MachineOwnedWin.h"
#include "package/OpenBelowWin.h"
#include "package/ProductNames.h"
#include "package/WinHandles.h"

#include <sddl.h>

#include <memory>

namespace
{
// The known folder the product data directory lies in: the directory two
// levels up (ProgramData above Quorvel\QuorvelPlatform). Links are looked for
// below it.
std::wstring KnownFolderOf(const std::wstring& ProductDataDirectory)
{
    std::wstring Base = ProductDataDirectory;
    for (int Level = 0; Level < 2; ++Level)
    {
        const std::size_t Cut = Base.find_last_of(L'\\');
        Base = Cut == std::wstring::npos ? std::wstring() : Base.substr(0, Cut);
    }
    return Base;
}

// The company's folder and the product's below the known folder.
std::wstring CompanyFolderName()
{
    const std::wstring Folders = MachineDataFolders;
    return Folders.substr(0, Folders.find(L'\\'));
}

std::wstring ProductFolderName()
{
    const std::wstring Folders = MachineDataFolders;
    return Folders.substr(Folders.find(L'\\') + 1);
}

// The rights on the company folder that would let another account send the
// way down to the product data directory elsewhere: deleting or renaming the
// folder itself (DELETE), renaming, replacing or deleting the product's folder
// in it (FILE_DELETE_CHILD), rewriting its list or its owner, and the generic
// right that holds them all. Adding files and folders beside the product's is
// harmless, and a folder made below ProgramData with default security lets
// every user do it: existing machines have such a company folder.
constexpr ACCESS_MASK RightsThatRedirect = DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

constexpr ACCESS_MASK FolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;

// The folders from the known folder down to the product data directory, each
// held by a handle opened below the one above it.
struct FWayDown
{
    FUniqueHandle Known;
    FUniqueHandle Company;
    FUniqueHandle Product;
    // QPLInstaller and Logs as they stood before the walk, when they did: the
    // folders the walk then reads and secures below the product's.
    FUniqueHandle Installer;
    FUniqueHandle Logs;
    std::wstring CompanyPath; // final paths
    std::wstring ProductPath;
};

// Opens, or makes, Name below Parent and checks that it is that folder itself
// and that no other account can change it in the ways Rights name.
FTreeFinding OpenFolderBelow(HANDLE Parent, const std::wstring& ParentPath, const std::wstring& Name,
                             ACCESS_MASK Access, PSECURITY_DESCRIPTOR MakeWith, ACCESS_MASK Rights,
                             FUniqueHandle& Folder, std::wstring& Path)
{
    Path = ParentPath + L"\\" + Name;
    const DWORD Opened = OpenBelow(Parent, Name, Access, EOpenBelow::OpenOrMakeDirectory, MakeWith, Folder);
    if (Opened != ERROR_SUCCESS)
    {
        return FTreeFinding(FTreeFinding::EKind::NotOpened, Path, Opened);
    }
    if (!HoldsTheEntryItself(Folder.Get(), Path))
    {
        return FTreeFinding(FTreeFinding::EKind::Link, Path);
    }
    return FindOthersOn(Folder.Get(), Path, Rights);
}

// A product data directory this run makes is secured from its making on: it
// gets the tree's protected list at once (the owner follows with the walk),
// so that there is no moment in which what the company folder passes down
// lets others add to it.
class FMadeProductFolder
{
public:
    FMadeProductFolder()
    {
        InitializeSecurityDescriptor(&Descriptor, SECURITY_DESCRIPTOR_REVISION);
        BOOL bPresent = FALSE;
        BOOL bDefaulted = FALSE;
        PACL Dacl = nullptr;
        bValid = ConvertStringSecurityDescriptorToSecurityDescriptorW(MachineTreeSddl, SDDL_REVISION_1,
                                                                      Converted.ReceiveAs<void>(), nullptr) &&
                 GetSecurityDescriptorDacl(Converted.Get(), &bPresent, &Dacl, &bDefaulted) && bPresent &&
                 SetSecurityDescriptorDacl(&Descriptor, TRUE, Dacl, FALSE) &&
                 SetSecurityDescriptorControl(&Descriptor, SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED,
                                              SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED);
    }
    PSECURITY_DESCRIPTOR Get() { return bValid ? &Descriptor : nullptr; }
    bool IsValid() const { return bValid; }

private:
    FLocalMemory Converted;
    SECURITY_DESCRIPTOR Descriptor{};
    bool bValid = false;
};

FTreeFinding OpenTheWayDown(const std::wstring& KnownFolder, FWayDown& Way)
{
    // The known folder is Windows' own (ProgramData): opened by its name.
    Way.Known = FUniqueHandle(CreateFileW(KnownFolder.c_str(), FolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                                                 FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const std::wstring KnownPath = Way.Known.IsValid() ? FinalPathOf(Way.Known.Get()) : std::wstring();
    if (KnownPath.empty())
    {
        return FTreeFinding(FTreeFinding::EKind::NotOpened, KnownFolder, GetLastError());
    }
    FMadeProductFolder MakeWith;
    if (!MakeWith.IsValid())
    {
        return FTreeFinding(FTreeFinding::EKind::NotSecured, KnownPath + L"\\" + MachineDataFolders, GetLastError());
    }
    const FTreeFinding Company = OpenFolderBelow(Way.Known.Get(), KnownPath, CompanyFolderName(), FolderAccess,
                                                 nullptr, RightsThatRedirect, Way.Company, Way.CompanyPath);
    if (!Company.IsNone())
    {
        return Company;
    }
    const FTreeFinding Product =
        OpenFolderBelow(Way.Company.Get(), Way.CompanyPath, ProductFolderName(), FolderAccess | WRITE_DAC | WRITE_OWNER,
                        MakeWith.Get(), RightsThatChange, Way.Product, Way.ProductPath);
    if (Product.IsNone())
    {
        // Only noted here; the walk judges whatever it finds at these names.
        OpenBelow(Way.Product.Get(), InstallerName, FILE_TRAVERSE | FILE_READ_ATTRIBUTES, EOpenBelow::ExistingDirectory,
                  nullptr, Way.Installer);
        if (Way.Installer.IsValid())
        {
            OpenBelow(Way.Installer.Get(), LogsFolderName, FILE_READ_ATTRIBUTES, EOpenBelow::ExistingDirectory, nullptr,
                      Way.Logs);
        }
    }
    return Product;
}

// The folders that the run's later writes go through by name (the program
// log, the Windows Installer's logs, the run's directory and package, the
// engine's own open of the package), each held open for listing without
// sharing deletion for as long as the tree's gate lives: an open takes part in
// the sharing check of a rename or a deletion only with read, write or delete
// access to data ([MS-FSA] 2.1.5.1.2.2), and a rename or deletion needs an
// open with DELETE, which this handle then refuses to everyone. So none of
// them can be renamed away, deleted or replaced under its name while the run
// writes below it; a folder that holds entries cannot be made a junction
// either (FSCTL_SET_REPARSE_POINT). Others may still read and write in them,
// and open them as this run does: another run's walk, holds and removals of
// its own run directory ask no DELETE on these folders.
struct FHeldWayDown
{
    FUniqueHandle Company;
    FUniqueHandle Product;
    FUniqueHandle Installer;
    FUniqueHandle Logs;
};

// READ_CONTROL, which takes no part in any sharing check, lets a folder made
// by another run meanwhile be judged on the held handle.
constexpr ACCESS_MASK HoldAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;

// Holds the folder Name below the held folder Parent, which the walk reached
// as Walked: the name must still lead to that very folder, or it was
// replaced while the tree was secured.
FTreeFinding HoldWalkedFolder(HANDLE Parent, const std::wstring& Name, HANDLE Walked, const std::wstring& Path,
                              FUniqueHandle& Held)
{
    const DWORD Opened = OpenBelow(Parent, Name, HoldAccess, EOpenBelow::ExistingDirectory, nullptr, Held,
                                   EOthersMay::NeitherRenameNorDelete);
    if (Opened != ERROR_SUCCESS && !IsMissing(Opened) && Opened != ERROR_DIRECTORY)
    {
        return FTreeFinding(FTreeFinding::EKind::NotHeld, Path, Opened);
    }
    return Opened == ERROR_SUCCESS && HoldsTheSameObject(Held.Get(), Walked, Path)
               ? FTreeFinding()
               : FTreeFinding(FTreeFinding::EKind::Replaced, Path);
}

// Holds the folder Name below the held folder Parent. When the walk found
// one there (Walked), the name must still lead to it. When it found none, the
// folder is made (with what Parent passes down), or, when another run made it
// meanwhile, judged as the walk would have judged it: only the machine's own
// accounts can add to a folder of the secured tree, so such a folder is that
// run's. Only a missing folder is made, so that a run over an existing tree
// makes nothing here.
FTreeFinding HoldOrMakeFolder(HANDLE Parent, const std::wstring& ParentPath, const std::wstring& Name, HANDLE Walked,
                              FUniqueHandle& Held)
{
    const std::wstring Path = ParentPath + L"\\" + Name;
    if (Walked != nullptr && Walked != INVALID_HANDLE_VALUE)
    {
        return HoldWalkedFolder(Parent, Name, Walked, Path, Held);
    }
    DWORD Opened = OpenBelow(Parent, Name, HoldAccess, EOpenBelow::ExistingDirectory, nullptr, Held,
                             EOthersMay::NeitherRenameNorDelete);
    FTreeFinding::EKind Failure = FTreeFinding::EKind::NotHeld;
    const bool bMissing = IsMissing(Opened);
    if (bMissing)
    {
        Opened = OpenBelow(Parent, Name, HoldAccess, EOpenBelow::OpenOrMakeDirectory, nullptr, Held,
                           EOthersMay::NeitherRenameNorDelete);
        Failure = FTreeFinding::EKind::NotMade;
    }
    if (Opened != ERROR_SUCCESS)
    {
        return FTreeFinding(Failure, Path, Opened);
    }
    if (!HoldsTheEntryItself(Held.Get(), Path))
    {
        return FTreeFinding(FTreeFinding::EKind::Replaced, Path);
    }
    return bMissing ? FTreeFinding() : FindOthersOn(Held.Get(), Path, RightsThatChange);
}

// After the walk: holds every folder of the way down, from the company
// folder to the log directory, each below the one above it. The names must
// still lead to the folders that were secured: another process may have
// renamed one away and put something in its place while the walk went on
// through the handles; from here on nothing can.
FTreeFinding HoldTheWayDown(const FWayDown& Way, FHeldWayDown& Held)
{
    FTreeFinding Finding =
        HoldWalkedFolder(Way.Known.Get(), CompanyFolderName(), Way.Company.Get(), Way.CompanyPath, Held.Company);
    if (Finding.IsNone())
    {
        Finding = HoldWalkedFolder(Held.Company.Get(), ProductFolderName(), Way.Product.Get(), Way.ProductPath,
                                   Held.Product);
    }
    if (Finding.IsNone())
    {
        Finding =
            HoldOrMakeFolder(Held.Product.Get(), Way.ProductPath, InstallerName, Way.Installer.Get(), Held.Installer);
    }
    if (Finding.IsNone())
    {
        Finding = HoldOrMakeFolder(Held.Installer.Get(), Way.ProductPath + L"\\" + InstallerName, LogsFolderName,
                                   Way.Logs.Get(), Held.Logs);
    }
    return Finding;
}

// Creates the per-machine product data directory and puts the descriptor on
// its whole tree, replacing whatever entries anything below carried, then
// holds the way down to the log directory (Held). Every folder from the known
// folder down is reached through the handle of the one above it, never by its
// name; the tree is refused, with nothing changed, when the company folder or
// anything in the tree is not the machine's own, or when anything there is a
// link or has a second name.
FTreeFinding SecureTree(const std::wstring& KnownFolder, FHeldWayDown& Held)
{
    FWayDown Way;
    // Needed to make SYSTEM, not one of this token's own identities, the
    // owner, and to change the list of an object whose list admits nobody;
    // the holding after the walk needs neither.
    SetPrivilege(SE_RESTORE_NAME, true);
    FTreeFinding Finding = OpenTheWayDown(KnownFolder, Way);
    if (Finding.IsNone())
    {
        Finding = ApplySecurityDescriptor(Way.Product.Get(), Way.ProductPath, MachineTreeSddl);
    }
    SetPrivilege(SE_RESTORE_NAME, false);
    return Finding.IsNone() ? HoldTheWayDown(Way, Held) : Finding;
}

// A final path as the log shows it: without the "\\?\" that Windows puts in
// front.
std::wstring ShownPath(const std::wstring& FinalPath)
{
    const std::wstring Long = L"\\\\?\\";
    const std::wstring Unc = Long + L"UNC\\";
    if (FinalPath.compare(0, Unc.size(), Unc) == 0)
    {
        return L"\\\\" + FinalPath.substr(Unc.size());
    }
    return FinalPath.compare(0, Long.size(), Long) == 0 ? FinalPath.substr(Long.size()) : FinalPath;
}

// What the line of a refused tree says of a call that failed on its object,
// and whether the walk had begun to change the tree by then.
struct FFailureLine
{
    FTreeFinding::EKind Kind;
    bool bAfterChanges;
    const wchar_t* What;
};
constexpr FFailureLine FailureLines[] = {
    {FTreeFinding::EKind::NotOpened, false, L" could not be opened"},
    {FTreeFinding::EKind::NotRead, false, L" could not be read"},
    {FTreeFinding::EKind::NotListed, false, L" could not be listed"},
    {FTreeFinding::EKind::NotSecured, true, L" could not be given the tree's descriptor"},
    {FTreeFinding::EKind::NotHeld, true, L" could not be held open against renaming"},
    {FTreeFinding::EKind::NotMade, true, L" could not be made"},
};

// The one line of a refused tree, naming the object and what kept it from
// being used.
void LogRefusal(const FTreeFinding& Finding)
{
    const std::wstring Refused = L"FLogFile: Not securing the product data tree: ";
    const std::wstring NotUsed = L"FLogFile: Not using the product data tree: ";
    const std::wstring Path = QuotedPath(ShownPath(Finding.Path));
    for (const FFailureLine& Failure : FailureLines)
    {
        if (Failure.Kind == Finding.Kind)
        {
            LogLine((Failure.bAfterChanges ? NotUsed : Refused) + Path + Failure.What + L" " +
                    SystemErrorText(static_cast<int>(Finding.Code)));
            return;
        }
    }
    switch (Finding.Kind)
    {
    case FTreeFinding::EKind::Link:
        LogLine(Refused + Path + L" is a link, or is reached through one");
        return;
    case FTreeFinding::EKind::SeveralNames:
        LogLine(Refused + Path + L" is a file with " + std::to_wstring(Finding.Code) +
                L" names, and securing it would change it under every one of them");
        return;
    case FTreeFinding::EKind::ForeignOwner:
        LogLine(Refused + Path + L" belongs to " + Finding.Account + L", not to SYSTEM or the Administrators");
        return;
    case FTreeFinding::EKind::OthersMayChange:
        LogLine(Refused + Finding.Account + L" may change " + Path);
        return;
    case FTreeFinding::EKind::Replaced:
        LogLine(NotUsed + Path + L" was replaced while it was secured");
        return;
    default: // None, or a failure the table gives
        return;
    }
}

} // namespace

FMachineTree SecureMachineTree(const std::wstring& ProductDataDirectory)
{
    const std::wstring KnownFolder = KnownFolderOf(ProductDataDirectory);
    if (ProductDataDirectory.empty() || KnownFolder.empty())
    {
        return FMachineTree::Unsecured(ProductDataDirectory);
    }
    auto Held = std::make_shared<FHeldWayDown>();
    const FTreeFinding Finding = SecureTree(KnownFolder, *Held);
    LogRefusal(Finding);
    return Finding.IsNone() ? FMachineTree::Secured(KnownFolder, ProductDataDirectory, std::move(Held))
                            : FMachineTree::Unsecured(ProductDataDirectory);
}
