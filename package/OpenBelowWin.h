#pragma once

#include "package/WinHandles.h"

#include <windows.h>

#include <string>

// Opening an entry of a directory through the directory's handle, never by a
// path that something else can redirect: the name is looked up in the very
// directory the handle holds, wherever that directory's own name has gone
// since it was opened, and a reparse point at the name (a symbolic link, a
// junction, a mount point) is opened itself, never followed
// (FILE_OPEN_REPARSE_POINT). An opportunistic lock that another process holds
// on the object never makes the open wait for that process to acknowledge its
// break (FILE_COMPLETE_IF_OPLOCKED): the open completes at once.

enum class EOpenBelow
{
    Existing,            // fails with ERROR_FILE_NOT_FOUND when nothing is there
    ExistingDirectory,   // the same, and fails with ERROR_DIRECTORY for anything but a directory
    OpenOrMakeDirectory, // opens a directory, or makes it when the name is free
};

// Whether an open failed because nothing stands at the name, or a folder on
// the way to it is missing.
inline bool IsMissing(DWORD Error)
{
    return Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND;
}

// What everyone else may still do with the object while the handle is open.
enum class EOthersMay
{
    // Read, write, rename and delete it: the handle, not the name, is what the
    // caller relies on, so no other program's work is blocked while it is open.
    DoAnything,
    // Read and write it, but neither rename nor delete it, nor replace it
    // under its name. Only an open with read, write or delete access to data
    // takes part in the sharing check of a rename ([MS-FSA] 2.1.5.1.2.2), so a
    // directory held so must be opened with FILE_LIST_DIRECTORY.
    NeitherRenameNorDelete,
};

// Opens Name (one component, no separator) below the directory Parent holds,
// which must have been opened with FILE_LIST_DIRECTORY or FILE_TRAVERSE, for
// Access (SYNCHRONIZE is added: the handle does synchronous I/O). A directory
// made here gets Descriptor when one is given, or what its parent passes down.
// The handle is opened for backup and restore, so that an enabled
// SeRestorePrivilege lets it change the owner and the access list of an
// object whose list admits nobody. Returns ERROR_SUCCESS or the Windows error;
// an entry that another handle has marked for deletion, which nobody can open
// until it is gone, gives ERROR_DELETE_PENDING.
DWORD OpenBelow(HANDLE Parent, const std::wstring& Name, ACCESS_MASK Access, EOpenBelow How,
                PSECURITY_DESCRIPTOR Descriptor, FUniqueHandle& Handle,
                EOthersMay Others = EOthersMay::DoAnything);

// The path of what Handle holds, fully resolved, as Windows gives it
// ("\\?\C:\..."); empty when it cannot be read.
std::wstring FinalPathOf(HANDLE Handle);

// Whether Handle holds the object that stands at ExpectedPath itself: no
// reparse point, and its final path is ExpectedPath (letter case aside). A
// platform that opens a link's target although the link itself was asked for
// (Wine does, for a Unix symbolic link) shows it here: the final path is the
// target's. ExpectedPath is a final path, that of the parent and the name.
bool HoldsTheEntryItself(HANDLE Handle, const std::wstring& ExpectedPath);

// Whether Held holds the very object that Walked holds, WalkedPath being
// Walked's final path: Held holds that entry itself (HoldsTheEntryItself),
// which puts both at one place of one volume, and both have the same file
// reference number, which names one object of a volume for as long as it
// exists (Walked keeps it).
bool HoldsTheSameObject(HANDLE Held, HANDLE Walked, const std::wstring& WalkedPath);
