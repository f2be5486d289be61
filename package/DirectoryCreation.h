#pragma once

#include <string>

// Errors are the platform's (package/FileSystemErrors.h); the path must be
// absolute (package/PathParts.h).

// Creates Directory together with every missing parent. Returns 0 exactly when
// a directory stands at the path at the end (one that existed already
// included); a file in the way is an error.
int CreateDirectoryTree(const std::wstring& Directory);
