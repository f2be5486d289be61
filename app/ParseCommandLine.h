#pragma once

#include "app/FParsedCommandLine.h"

#include <string>

// The property that hands the caller's id to the package; "productid=" on
// the command line becomes it.

// Reads the whole command line in one pass, by the matching rule of
// FindToken, consuming each switch and key in a fixed order:
// "/selfelevated" (failing the rule, the marker that the program's relaunch
// puts at the very end), "/install" (taken as given, without a search, when nothing
// else is left), "/uninstall", "/repair", "/upgrade", "/quiet", "/force",
// "productid=" and "minversion=". Only the first counting occurrence of each
// is consumed; a repeated switch stays in the property text. Logs nothing
// and asks the machine nothing.
FParsedCommandLine ParseCommandLine(const std::wstring& CommandLine);
