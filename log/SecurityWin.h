#pragma once

#include <windows.h>
#include <accctrl.h>

#include <string>

// The descriptor of the per-machine product data tree: SYSTEM and
// administrators full access, users and everyone read and execute; protected
// from what the parent folder passes down.
inline constexpr wchar_t MachineTreeSddl[] =
    L"O:SYG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)(A;OICI;FRFX;;;WD)";

// Puts the security descriptor given as SDDL text on an object. With
// bWholeTree the object must be a directory (SE_FILE_OBJECT): the descriptor
// goes on it and every file and folder below gets the owner and group; with
// bResetTree their own entries are replaced by what they inherit, otherwise
// their own entries stay and the inherited ones follow the new parent.
// bInheritFromParent leaves the object's DACL and SACL open to what its parent
// passes down; otherwise they are protected. True when everything was set.
bool ApplySecurityDescriptor(SE_OBJECT_TYPE ObjectType, const std::wstring& ObjectName, const wchar_t* Sddl,
                             bool bWholeTree, bool bInheritFromParent, bool bResetTree);

// Sets the owner, group, DACL and SACL named in Info on Root, then walks every
// file and folder below it depth first, parents before children, giving each
// the owner and group and letting it inherit from its new parent (with
// bReset, its own entries are dropped). Links are neither followed nor
// changed, and a root that is itself a link is refused, so nothing outside
// the tree is ever touched. Entries that vanish during the walk are no error.
// Returns ERROR_SUCCESS or the first error; the walk goes on past failures.
DWORD SetTreeSecurity(const std::wstring& Root, SECURITY_INFORMATION Info, PSID Owner, PSID Group, PACL Dacl,
                      PACL Sacl, bool bReset);

// Turns a privilege of the process token on or off; true when the token was
// adjusted.
bool SetPrivilege(const wchar_t* PrivilegeName, bool bEnable);
