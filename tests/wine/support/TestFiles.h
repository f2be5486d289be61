#pragma once

#include <string>
#include <vector>

// Files as the Windows-side tests look at them and prepare them.

// Whether anything (a file or a directory) is at the path.
bool PathExists(const std::wstring& Path);

// The names of the directory's entries that match the pattern ("*", "*.log"),
// "." and ".." left out, sorted; empty when the directory is missing.
std::vector<std::wstring> NamesIn(const std::wstring& Directory, const std::wstring& Pattern = L"*");

// Deletes the files of the directory whose names match the pattern; what
// cannot be deleted stays.
void DeleteFilesIn(const std::wstring& Directory, const std::wstring& Pattern);

// The paths of everything below Directory, recursively, one a line; empty
// when it is empty or missing. Compared before and after a run to show that
// nothing in it was written or deleted.
std::string Listing(const std::wstring& Directory);

// Writes the text as the whole file, replacing what was there; a failure to
// open it fails the test.
void WriteTextFile(const std::wstring& Path, const std::string& Text);
