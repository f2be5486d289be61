#pragma once

#include "tests/wine/support/ImportPatch.h"

#include <windows.h>

#include <string>
#include <vector>

// For its lifetime, records every CreateFileW that this executable makes (the
// product's code linked into a test calls Windows through the executable's
// imports) and counts its deletions by name (DeleteFileW, RemoveDirectoryW);
// each call is then made as asked. One recorder at a time.
class FFileCallRecorder
{
public:
    struct FOpen
    {
        std::wstring Path;
        DWORD Share;
        DWORD Flags;
    };

    FFileCallRecorder();
    ~FFileCallRecorder();
    FFileCallRecorder(const FFileCallRecorder&) = delete;
    FFileCallRecorder& operator=(const FFileCallRecorder&) = delete;

    // False when the executable does not import one of the three functions.
    bool IsActive() const { return Create.IsActive() && Delete.IsActive() && Remove.IsActive(); }
    const std::vector<FOpen>& Opens() const { return Recorded; }
    int DeletionsByName() const { return Deletions; }
    // Whether Path was opened as itself: with FILE_FLAG_OPEN_REPARSE_POINT.
    bool OpenedItself(const std::wstring& Path) const;

private:
    static HANDLE WINAPI RecordingCreateFileW(LPCWSTR Name, DWORD Access, DWORD Share, LPSECURITY_ATTRIBUTES Security,
                                              DWORD Disposition, DWORD Flags, HANDLE Template);
    static BOOL WINAPI CountingDeleteFileW(LPCWSTR Name);
    static BOOL WINAPI CountingRemoveDirectoryW(LPCWSTR Name);

    FImportPatch Create;
    FImportPatch Delete;
    FImportPatch Remove;
    std::vector<FOpen> Recorded;
    int Deletions = 0;
};
