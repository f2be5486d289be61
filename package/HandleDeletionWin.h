#pragma once

#include <windows.h>

// Deletes what Handle holds (opened with DELETE; a link itself when the
// handle holds the link): its name leaves its folder as soon as the handle is
// closed, even while other handles keep the object open (the POSIX form of
// FILE_DISPOSITION_INFO_EX), so that nobody meets the entry half deleted and
// a folder that held it can be deleted at once. Where the platform or the
// file system refuses that form (a Windows before its time, a file system
// without it), the entry is marked for deletion in the plain form and goes
// with the last handle. Returns ERROR_SUCCESS or the error of the last form
// tried; the handle is left open for its owner to close.
DWORD DeleteWhatHandleHolds(HANDLE Handle);
