#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry of a directory as the listing itself reports it: a link is
// described as the link, not as what it points to.
struct FDirectoryEntry
{
    std::wstring Name;
    std::uint32_t Attributes = 0;     // FILE_ATTRIBUTE_* bits
    std::int64_t LastWriteTime = 0;   // 100-nanosecond units since 1601-01-01 UTC
};

// Appends the entries of Directory (not recursive, without "." and "..").
// Returns 0 or the Windows error that stopped the listing; the entries read
// before an error stay in the list.
int ListDirectory(const std::wstring& Directory, std::vector<FDirectoryEntry>& Entries);

// The same for a directory already open (a HANDLE opened with
// FILE_LIST_DIRECTORY): the entries of the very directory the handle holds,
// whatever has become of its name since.
int ListOpenDirectory(void* Directory, std::vector<FDirectoryEntry>& Entries);

// Whether the attributes describe a directory that may be entered: a link to
// a directory (a reparse point) is never entered.
bool IsPlainDirectory(std::uint32_t Attributes);
