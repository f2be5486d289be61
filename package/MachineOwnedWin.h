#pragma once

#include <windows.h>

#include <string>

// Whether an object that elevated runs rely on is the machine's own: no
// account outside the machine's own ones can change it (or, for an object
// that must not even be opened by others, has any access to it at all).
//
// The machine's own accounts are SYSTEM, the Administrators and the account
// this process runs as: an elevated run's own objects are owned by the
// Administrators, or by the administrator who made them where Windows'
// policy gives new objects their creator as owner, and a deployment tool's
// run is SYSTEM. Every other owner was a standard user or a service, and an
// owner can always rewrite the object's access list, so its object is not
// the machine's whatever the list says now.
//
// The rights that count as changing a file-system object: writing its data
// or attributes, adding entries to it or deleting them, deleting or renaming
// it, rewriting its access list or its owner, and every generic right that
// may stand for one of them.
inline constexpr ACCESS_MASK RightsThatChange = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                                FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC |
                                                WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
inline constexpr ACCESS_MASK EveryRight = ~ACCESS_MASK{0};

// Reads the owner and the access list of Object (a handle opened with
// READ_CONTROL) and looks for an outsider: an owner that is not one of the
// machine's own accounts, or an account outside them that an entry allows
// any of Rights on the object itself (entries that only pass rights down to
// new children do not count; an entry the check cannot read, or a missing
// list, which allows everyone everything, counts as everyone's). Returns
// ERROR_SUCCESS with Outsider empty when there is none, ERROR_SUCCESS with
// Outsider holding the account as SID text ("S-1-1-0" for everyone) when
// there is one, or the error that kept the descriptor from being read.
DWORD FindOutsider(HANDLE Object, ACCESS_MASK Rights, std::wstring& Outsider);

// The same rule over an owner and an access list already read (a null list
// allows everyone everything); Outsider is left empty when there is none.
void FindOutsiderIn(PSID Owner, PACL Dacl, ACCESS_MASK Rights, std::wstring& Outsider);
