#pragma once

#include <string>

// Argument texts of the program's own relaunches. They follow the command-line
// grammar, so the relaunched process reads them like any caller's.

// The whole request again, marked as the elevated relaunch: the command line,
// one space and "/selfelevated" (the marker alone for an empty command line).
std::wstring SelfElevatedArguments(const std::wstring& CommandLine);

// A nested repair of a broken installation.
std::wstring RepairArguments(bool bQuiet);

// The fresh installation of a repair, registered under a placeholder id.
std::wstring PlaceholderInstallArguments(const std::wstring& PlaceholderId, bool bQuiet);
