#pragma once

#include <windows.h>
#include <accctrl.h>

#include <string>
#include <utility>

// The descriptor of the per-machine product data tree: SYSTEM and
// administrators full access, users and everyone read and execute; protected
// from what the parent folder passes down.
inline constexpr wchar_t MachineTreeSddl[] =
    L"O:SYG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)(A;OICI;FRFX;;;WD)";

// What kept a tree from being secured, or what was found once it was.
struct FTreeFinding
{
    enum class EKind
    {
        None,         // secured
        // A call on Path failed, Code being its Windows error: opening it (or
        // making it) for the walk, reading its attributes, names or
        // descriptor, listing it, setting its descriptor, holding it open
        // against renaming, or making a missing folder below the held ones.
        NotOpened,
        NotRead,
        NotListed,
        NotSecured,
        NotHeld,
        NotMade,
        Link,         // Path is a link (symbolic link, junction, mount point), or reached through one
        SeveralNames, // Path is a file with Code names (hard links): another may lie outside the tree
        ForeignOwner, // Path belongs to Account, an account that is not the machine's
        OthersMayChange, // Account may change Path (add, rename or delete entries, rewrite its list)
        Replaced,     // Path no longer names the directory that was secured
    };
    FTreeFinding() = default;
    FTreeFinding(EKind InKind, std::wstring InPath, DWORD InCode = ERROR_SUCCESS)
        : Kind(InKind), Path(std::move(InPath)), Code(InCode)
    {
    }

    EKind Kind = EKind::None;
    std::wstring Path; // as Windows names the object: its final path
    std::wstring Account; // SID text, for ForeignOwner and OthersMayChange
    DWORD Code = ERROR_SUCCESS;

    bool IsNone() const { return Kind == EKind::None; }
};

// Looks for an account other than the machine's own (package/MachineOwnedWin.h)
// that owns the directory Directory holds or may use any of Rights on it;
// Path names it for the finding. None when there is none.
FTreeFinding FindOthersOn(HANDLE Directory, const std::wstring& Path, ACCESS_MASK Rights);

// Puts the descriptor given as SDDL text on the directory Root holds (opened
// with READ_CONTROL, WRITE_DAC, WRITE_OWNER and FILE_LIST_DIRECTORY; RootPath
// is its final path) and resets every file and folder below it: each gets the
// owner and the group and only what it inherits from its new parent
// (SecureTreeByHandle). A text that does not convert fails with its error.
FTreeFinding ApplySecurityDescriptor(HANDLE Root, const std::wstring& RootPath, const wchar_t* Sddl);

// The parts of a descriptor as SetSecurityInfo takes them; Info names those
// present, the DACL's and the SACL's protection included.
struct FTreeSecurity
{
    SECURITY_INFORMATION Info = 0;
    PSID Owner = nullptr;
    PSID Group = nullptr;
    PACL Dacl = nullptr;
    PACL Sacl = nullptr;
};

// The walk of ApplySecurityDescriptor. Everything is reached through handles,
// each entry opened below its parent's handle (package/OpenBelowWin.h), so no
// name, swapped or not, can carry the walk elsewhere. The whole tree is read
// first, and nothing is changed unless all of it may be secured: no link
// anywhere, no file with more than one name, and no folder that an account
// other than the machine's own owns or may change. Windows itself passes each
// folder's new entries on to everything below it (Automatic Propagation of
// Inheritable ACEs) in a walk of its own; no page says whether that walk
// stops at a link, and a descriptor set through one name of a file is the
// file's under all its names, so a link or a file of several names anywhere
// below would let it reach outside the tree; so would whatever another account
// added to a folder meanwhile. Then Root gets Security and every object below
// it, parents first, the owner and the group and an empty list of its own that
// takes what its parent passes down. Entries that vanish during the walk, or
// are being deleted (another run removing its directory or an expired log),
// are no error. Returns None; the first finding of the reading, with nothing
// changed; or the first failure of the securing, which goes on past it.
FTreeFinding SecureTreeByHandle(HANDLE Root, const std::wstring& RootPath, const FTreeSecurity& Security);

// Turns a privilege of the process token on or off; true when the token was
// adjusted.
bool SetPrivilege(const wchar_t* PrivilegeName, bool bEnable);
