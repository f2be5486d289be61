#pragma once

#include <string>

// What the host builds (unit tests and fuzz targets) link in place of what only
// the Windows build provides: the carried package's bytes and the product data
// directory. SetFakeProductDataDirectory sets what GetProductDataDirectory
// reports: the directory, or failure when it is empty.
void SetFakeProductDataDirectory(const std::wstring& Directory);

// What GetProductDataDirectory reports until a test sets otherwise.
inline const std::wstring DefaultFakeProductDataDirectory = L"C:\\ProgramData\\Quorvel\\QuorvelPlatform";
