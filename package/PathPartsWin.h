#pragma once

#include <cstddef>
#include <string>

// The parts of an absolute Windows path, as the file-system steps of
// package/ take it apart. Text alone: nothing here asks the file system.

bool IsPathSeparator(wchar_t C);

// The length of the part of an absolute path that cannot be split further:
// "C:\", "\\server\share\", "\\?\C:\" or "\\?\UNC\server\share\".
std::size_t RootLength(const std::wstring& Path);

// Path without the separators at its end; a root keeps its own.
std::wstring WithoutTrailingSeparators(std::wstring Path);

// The directory above Path, or empty when Path is a root.
std::wstring ParentOf(const std::wstring& Path);
