#pragma once

#include <cstdint>
#include <string>

// Where the log files of this system lie and how they are named. Every log
// file, the program logs and the Windows Installer's per-operation logs, lies
// in the log directory: the product data directory, a subfolder, then "Logs".

// Stem, a hyphen and the UTC time as "YYYY.MM.DD-HH.MM.SS".
std::wstring MakeTimestampedName(const std::wstring& Stem);
// The same for an instant in 100-nanosecond units since 1970-01-01 UTC.
std::wstring MakeTimestampedName(const std::wstring& Stem, std::int64_t Ticks100ns);

// The log directory below a given product data directory.
std::wstring LogDirectoryBelow(const std::wstring& ProductDataDirectory, const std::wstring& Subfolder);
