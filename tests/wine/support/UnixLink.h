#pragma once

#include <string>

// Makes a Unix symbolic link at LinkPath pointing to TargetPath (both Windows
// paths in the prefix), by running the host's ln. Windows' own link calls do
// nothing under Wine 8.0, while a Unix link shows as a reparse point: this is
// how tests put a link in a program's way. True when the link is there.
bool MakeUnixSymlink(const std::wstring& TargetPath, const std::wstring& LinkPath);
