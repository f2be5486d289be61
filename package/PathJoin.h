#pragma once

#include <string>

// Joins two parts of a Windows path with one backslash, unless the left part
// is empty or already ends in a separator. Written out rather than taken from
// std::filesystem so that the host build joins exactly as Windows does.
std::wstring JoinPath(const std::wstring& Left, const std::wstring& Right);
