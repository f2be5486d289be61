#pragma once

#include "package/WinHandles.h"

#include <cstdio>
#include <string>

// Creates this process's program log in the log directory and remembers its
// path for GetLogFilePath. The name is QPLInstaller-(UTC time).log, the time
// read once; when that name is taken, (0), (1), (2), ... go before ".log".
// Each candidate is created exclusively, so a process starting in the same
// second elsewhere can never get the same file. The file is shared for reading
// and writing and handed over as a byte stream; null when it cannot be made.
std::FILE* OpenProgramLog(const std::wstring& LogDirectory);

// The program log this process opened at start-up, the same path on every
// call; empty when none was opened.
std::wstring GetLogFilePath();

// The probing alone, for a name made beforehand; Path receives the chosen path
// (empty on failure).
std::FILE* CreateProgramLogFile(const std::wstring& LogDirectory, const std::wstring& Name, std::wstring& Path);

// Creates a new log file in LogDirectory exclusively: Name.log, or when
// anything at all stands at that name (a file, a directory, a link, dangling
// or not) the first free Name(0).log, Name(1).log, ... A link is never
// opened, so nothing is written through one. Path receives the name created;
// on failure the handle is empty, Path the candidate that failed and Error
// the Windows error. A candidate longer than LongestPath characters is not
// created: the probing ends there with ERROR_FILENAME_EXCED_RANGE.
FUniqueHandle CreateLogFileExclusively(const std::wstring& LogDirectory, const std::wstring& Name, DWORD Access,
                                       std::wstring& Path, DWORD& Error,
                                       std::size_t LongestPath = std::wstring::npos);
