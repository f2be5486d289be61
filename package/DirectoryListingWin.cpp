#include "package/DirectoryListingWin.h"

#include "package/WinHandles.h"

#include <windows.h>

int ListDirectory(const std::wstring& Directory, std::vector<FDirectoryEntry>& Entries)
{
    WIN32_FIND_DATAW Found{};
    const FUniqueFindHandle Search(FindFirstFileExW((Directory + L"\\*").c_str(), FindExInfoBasic, &Found,
                                                    FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!Search.IsValid())
    {
        return static_cast<int>(GetLastError());
    }
    do
    {
        const std::wstring Name = Found.cFileName;
        if (Name != L"." && Name != L"..")
        {
            const std::int64_t Time =
                (static_cast<std::int64_t>(Found.ftLastWriteTime.dwHighDateTime) << 32) |
                Found.ftLastWriteTime.dwLowDateTime;
            Entries.push_back({Name, Found.dwFileAttributes, Time});
        }
    } while (FindNextFileW(Search.Get(), &Found));
    const DWORD Error = GetLastError();
    return Error == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(Error);
}

int ListOpenDirectory(void* Directory, std::vector<FDirectoryEntry>& Entries)
{
    alignas(LONGLONG) unsigned char Buffer[16384];
    FILE_INFO_BY_HANDLE_CLASS Class = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(Directory, Class, Buffer, sizeof(Buffer)))
    {
        Class = FileIdBothDirectoryInfo;
        for (std::size_t Offset = 0;;)
        {
            const auto* Entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(Buffer + Offset);
            const std::wstring Name(Entry->FileName, Entry->FileNameLength / sizeof(wchar_t));
            if (Name != L"." && Name != L"..")
            {
                Entries.push_back({Name, Entry->FileAttributes, Entry->LastWriteTime.QuadPart});
            }
            if (Entry->NextEntryOffset == 0)
            {
                break;
            }
            Offset += Entry->NextEntryOffset;
        }
    }
    const DWORD Error = GetLastError();
    return Error == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(Error);
}

bool IsPlainDirectory(std::uint32_t Attributes)
{
    return (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}
