#pragma once

#include <string>

// Every file-system step of package/ takes absolute paths only. An empty or
// relative path is refused with an error before anything is touched: a
// directory that could not be named must never land in, or be removed from,
// whatever the working directory happens to be.

// True for a path that names one place on its own: "X:\..." or "\\..." on
// Windows, "/..." elsewhere.
bool IsAbsolutePath(const std::wstring& Path);
