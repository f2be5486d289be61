#pragma once

#include "package/WinHandles.h"
#include "tests/support/LogCapture.h" // LogMessages

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Helpers for tests that run under Wine.

// A Unix path handed in through the environment (see cmake/WineTests.cmake),
// as the Windows path Wine maps it to (Z:\...). Fails the test when unset.
std::wstring TestPathFromEnv(const char* Name);
// A plain environment value, or empty.
std::wstring TestValueFromEnv(const char* Name);
// A Unix path in its Windows form.
std::wstring WindowsPathOf(const std::string& UnixPath);

// Every start below goes through StartRetryingWineStartUpEnds.
#include "tests/wine/support/WineStartRetry.h"

struct FProcessResult
{
    DWORD ExitCode = 0xFFFFFFFF;
    std::string Output; // what the process wrote to its standard output
};

// Runs Program with the argument text (as the program's own command line after
// its path), waits for it and collects its standard output. With a Token
// (support/StandardUserToken.h), the program starts with it instead of ours.
FProcessResult RunProcess(const std::wstring& Program, const std::wstring& Arguments, HANDLE Token = nullptr);

// A program started and left running, its handles owned.
struct FStartedProcess
{
    FUniqueHandle Process;
    FUniqueHandle Thread; // its first thread
};

// Starts Program with the argument text, without a window and without
// waiting for it; both handles are empty when it could not be started. With a
// Token, as RunProcess.
FStartedProcess StartProcess(const std::wstring& Program, const std::wstring& Arguments, HANDLE Token = nullptr);

// Whether one of the messages is exactly Wanted, or begins with Prefix.
bool HasLine(const std::vector<std::string>& Lines, const std::string& Wanted);
bool HasLineStarting(const std::vector<std::string>& Lines, const std::string& Prefix);

// The whole content of a file, or empty when it cannot be read.
std::string ReadWholeFile(const std::wstring& Path);

#include "package/MachineTree.h"

// Secures the per-machine product data tree as the product's start-up does and
// returns its gate, for an application made inside a test process (which
// opens no program log of its own, so has no gate unless given one).
FMachineTree SecuredMachineTree();
