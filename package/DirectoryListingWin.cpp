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

bool IsPlainDirectory(std::uint32_t Attributes)
{
    return (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}
