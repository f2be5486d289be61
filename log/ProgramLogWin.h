#pragma once

#include <cstdio>
#include <string>

// Creates this process's program log in the log directory and remembers its
// path for GetLogFilePath. The name is QPLInstaller-(UTC time).log, the time
// read once; when that name is taken, (0), (1), (2), ... go before ".log".
// Each candidate is created exclusively, so a process starting in the same
// second elsewhere can never get the same file. The file is shared for reading
// and writing and handed over as a byte stream; null when it cannot be made.
std::FILE* OpenProgramLog(const std::wstring& LogDirectory);

// The probing alone, for a name made beforehand; Path receives the chosen path
// (empty on failure).
std::FILE* CreateProgramLogFile(const std::wstring& LogDirectory, const std::wstring& Name, std::wstring& Path);
