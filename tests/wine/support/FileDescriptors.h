#pragma once

#include <windows.h>

#include <string>

// Descriptors of files and folders as the Windows-side tests read and set
// them. Wine keeps no descriptor of its own: it turns a DACL into the Unix mode
// bits and reports one made from them, so of what a test sets only Everyone's
// access to a file shows again.

// The owner, group and DACL of the object at Path as SDDL, read by name;
// "unreadable" or "unconvertible" when that fails.
std::string ReadBackSddl(const std::wstring& Path);

// Sets the object's DACL, protected, from the SDDL text; the call's result.
DWORD SetSddl(const std::wstring& Path, const wchar_t* Sddl);

// Everyone's access mask as read back, "0x1301ff" (full access) or "0x1200a9"
// (read and execute) under Wine; the whole SDDL when it has no such entry.
std::string EveryoneEntry(const std::wstring& Path);

// Writes a small file whose own list lets Everyone do anything: Everyone's
// entry reads back as "0x1301ff" until a descriptor that admits less goes on
// it. False when the file or its list could not be set.
bool WriteFileOpenToEveryone(const std::wstring& Path);
