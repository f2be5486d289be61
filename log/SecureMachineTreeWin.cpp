#include "log/ProgramLogSequence.h"

#include "log/LogLine.h"
#include "log/SecurityWin.h"
#include "package/MachineOwnedWin.h"
#include "package/OpenBelowWin.h"
#include "package/ProductNames.h"
#include "package/WinHandles.h"

#include <sddl.h>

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
        return FTreeFinding(FTreeFinding::EKind::Failed, Path, Opened);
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
        return FTreeFinding(FTreeFinding::EKind::Failed, KnownFolder, GetLastError());
    }
    FMadeProductFolder MakeWith;
    if (!MakeWith.IsValid())
    {
        return FTreeFinding(FTreeFinding::EKind::Failed, KnownFolder, GetLastError());
    }
    const FTreeFinding Company = OpenFolderBelow(Way.Known.Get(), KnownPath, CompanyFolderName(), FolderAccess,
                                                 nullptr, RightsThatRedirect, Way.Company, Way.CompanyPath);
    if (!Company.IsNone())
    {
        return Company;
    }
    return OpenFolderBelow(Way.Company.Get(), Way.CompanyPath, ProductFolderName(),
                           FolderAccess | WRITE_DAC | WRITE_OWNER, MakeWith.Get(), RightsThatChange, Way.Product,
                           Way.ProductPath);
}

// Whether the names still lead to the folders that were secured: another
// process may have renamed one away and put something in its place while the
// walk went on through the handles.
FTreeFinding StillTheWayDown(const FWayDown& Way)
{
    FUniqueHandle Company;
    FUniqueHandle Product;
    if (OpenBelow(Way.Known.Get(), CompanyFolderName(), FILE_READ_ATTRIBUTES, EOpenBelow::Existing, nullptr,
                  Company) != ERROR_SUCCESS ||
        !SameObject(Company.Get(), Way.Company.Get()))
    {
        return FTreeFinding(FTreeFinding::EKind::Replaced, Way.CompanyPath);
    }
    if (OpenBelow(Way.Company.Get(), ProductFolderName(), FILE_READ_ATTRIBUTES, EOpenBelow::Existing, nullptr,
                  Product) != ERROR_SUCCESS ||
        !SameObject(Product.Get(), Way.Product.Get()))
    {
        return FTreeFinding(FTreeFinding::EKind::Replaced, Way.ProductPath);
    }
    return FTreeFinding();
}

// Creates the per-machine product data directory and puts the descriptor on
// its whole tree, replacing whatever entries anything below carried. Every
// folder from the known folder down is reached through the handle of the one
// above it, never by its name; the tree is refused, with nothing changed, when
// the company folder or anything in the tree is not the machine's own, or
// when anything there is a link or has a second name.
FTreeFinding SecureTree(const std::wstring& KnownFolder)
{
    FWayDown Way;
    FTreeFinding Finding = OpenTheWayDown(KnownFolder, Way);
    if (Finding.IsNone())
    {
        Finding = ApplySecurityDescriptor(Way.Product.Get(), Way.ProductPath, MachineTreeSddl);
    }
    return Finding.IsNone() ? StillTheWayDown(Way) : Finding;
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

// The one line of a refused tree; a call that failed gets none, as the
// opening sequence has always given up on those silently.
void LogRefusal(const FTreeFinding& Finding)
{
    const std::wstring Refused = L"FLogFile: Not securing the product data tree: ";
    const std::wstring Path = QuotedPath(ShownPath(Finding.Path));
    switch (Finding.Kind)
    {
    case FTreeFinding::EKind::None:
    case FTreeFinding::EKind::Failed:
        return;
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
        LogLine(L"FLogFile: Not using the product data tree: " + Path + L" was replaced while it was secured");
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
    // Needed to make SYSTEM, not one of this token's own identities, the
    // owner, and to change the list of an object whose list admits nobody.
    SetPrivilege(SE_RESTORE_NAME, true);
    const FTreeFinding Finding = SecureTree(KnownFolder);
    SetPrivilege(SE_RESTORE_NAME, false);
    LogRefusal(Finding);
    return Finding.IsNone() ? FMachineTree::Secured(KnownFolder, ProductDataDirectory)
                            : FMachineTree::Unsecured(ProductDataDirectory);
}
