#include "tests/wine/support/FileCallRecorder.h"

namespace
{
FFileCallRecorder* Current = nullptr;
} // namespace

FFileCallRecorder::FFileCallRecorder()
    : Create("kernel32.dll", "CreateFileW", reinterpret_cast<void*>(&RecordingCreateFileW)),
      Delete("kernel32.dll", "DeleteFileW", reinterpret_cast<void*>(&CountingDeleteFileW)),
      Remove("kernel32.dll", "RemoveDirectoryW", reinterpret_cast<void*>(&CountingRemoveDirectoryW))
{
    Current = this;
}

FFileCallRecorder::~FFileCallRecorder()
{
    Current = nullptr;
}

bool FFileCallRecorder::OpenedItself(const std::wstring& Path) const
{
    for (const FOpen& Open : Recorded)
    {
        if (Open.Path == Path && (Open.Flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0)
        {
            return true;
        }
    }
    return false;
}

HANDLE WINAPI FFileCallRecorder::RecordingCreateFileW(LPCWSTR Name, DWORD Access, DWORD Share,
                                                      LPSECURITY_ATTRIBUTES Security, DWORD Disposition, DWORD Flags,
                                                      HANDLE Template)
{
    Current->Recorded.push_back({Name, Share, Flags});
    return Current->Create.Original<decltype(&CreateFileW)>()(Name, Access, Share, Security, Disposition, Flags,
                                                              Template);
}

BOOL WINAPI FFileCallRecorder::CountingDeleteFileW(LPCWSTR Name)
{
    ++Current->Deletions;
    return Current->Delete.Original<decltype(&DeleteFileW)>()(Name);
}

BOOL WINAPI FFileCallRecorder::CountingRemoveDirectoryW(LPCWSTR Name)
{
    ++Current->Deletions;
    return Current->Remove.Original<decltype(&RemoveDirectoryW)>()(Name);
}
