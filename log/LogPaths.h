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

// The log directory of this process; false, with Directory unchanged, when
// the product data directory is unavailable.
bool GetLogDirectory(std::wstring& Directory, const std::wstring& Subfolder);

// The first name tried for one operation's Windows Installer log: the log
// directory, then (stem)-(time).log. Nothing is probed or created here; the
// operations create their log file exclusively, with (0), (1), ... added
// when the name is taken (CreateLogFileExclusively, log/ProgramLogWin.h).
// Empty when the log directory is unavailable.
std::wstring GetOperationLogPath(const std::wstring& Subfolder, const std::wstring& Stem);

// The program log this process opened at start-up, the same path on every
// call; empty when none was opened.
std::wstring GetLogFilePath();
