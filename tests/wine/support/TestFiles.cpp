/*
 * Thin file helpers for tests over Win32, C stdio and std::filesystem. Deletion builds on the
 * sorted name listing. Only the writer reports a failure to the test; the others return false or
 * what they have gathered, or carry on.
 */
#include "tests/wine/support/TestFiles.h"

#include "package/WinHandles.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

bool PathExists(const std::wstring& Path)
{
    return GetFileAttributesW(Path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> NamesIn(const std::wstring& Directory, const std::wstring& Pattern)
{
    std::vector<std::wstring> Names;
    WIN32_FIND_DATAW Found{};
    const FUniqueFindHandle Search(FindFirstFileW((Directory + L"\\" + Pattern).c_str(), &Found));
    if (!Search.IsValid())
    {
        return Names;
    }
    do
    {
        const std::wstring Name = Found.cFileName;
        if (Name != L"." && Name != L"..")
        {
            Names.push_back(Name);
        }
    } while (FindNextFileW(Search.Get(), &Found));
    std::sort(Names.begin(), Names.end());
    return Names;
}

void DeleteFilesIn(const std::wstring& Directory, const std::wstring& Pattern)
{
    // The names are all collected before the first deletion, so the search is already closed when
    // the directory starts to change.
    for (const std::wstring& Name : NamesIn(Directory, Pattern))
    {
        DeleteFileW((Directory + L"\\" + Name).c_str());
    }
}

std::string Listing(const std::wstring& Directory)
{
    std::string Names;
    std::error_code Error;
    // The error_code forms keep a missing directory from throwing; an error midway ends the loop
    // with the lines gathered so far.
    for (std::filesystem::recursive_directory_iterator It(Directory, Error), End; !Error && It != End;
         It.increment(Error))
    {
        Names += It->path().string() + "\n";
    }
    return Names;
}

void WriteTextFile(const std::wstring& Path, const std::string& Text)
{
    std::FILE* File = _wfopen(Path.c_str(), L"wb");
    // A failed ASSERT leaves only this function, so the caller runs on.
    ASSERT_NE(File, nullptr) << Narrow(Path);
    std::fwrite(Text.data(), 1, Text.size(), File);
    std::fclose(File);
}
