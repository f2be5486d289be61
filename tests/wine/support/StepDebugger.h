#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Runs a program under the Windows debugging API and stops it at the calls
// through which it changes the machine: registry writes and deletions, files
// and directories created, written or removed, descriptors set on them, the
// Windows Installer's install and configure calls and the machine-wide lock. Only calls made by
// the program's own image count (its return address lies inside it), so what
// the engine or the C runtime does inside one of them is one step. The
// program itself is unchanged: breakpoints are written into its memory.

// One call that changes the machine, as "Function(argument)".
using FStep = std::string;

enum class EKillAt
{
    Never,
    BeforeStep, // at the function's entry, before it ran
    AfterStep,  // when it has returned to the program
    // The process that started the one making the step (the program, or a
    // copy of it), at the step's entry; the one making it goes on alone.
    ItsStarterBeforeStep,
};

struct FDebuggedRun
{
    std::vector<FStep> Steps; // every counted call, in order, up to the kill
    bool bKilled = false;
    DWORD ExitCode = 0xFFFFFFFF;
    std::string Failure; // why the run could not be debugged; empty when it could
    // Starts that ended inside Wine's process start-up, before the program ran
    // an instruction of its own, and were made again
    // (StartRetryingWineStartUpEnds, support/WineTestSupport.h).
    std::size_t StartsLostInStartUp = 0;
    // What the program and its copies wrote to the debugger output, in order,
    // each character above U+007F as "?": their log lines, prefix and all.
    std::string DebugOutput;
};

// Creates the debuggee: CreateProcessW, or CreateProcessAsUserW with a token.
// A seam for the debugger's own test; the product is never started otherwise.
using FDebuggeeStarter = std::function<BOOL(HANDLE Token, const std::wstring& Program, std::wstring& CommandLine,
                                             PROCESS_INFORMATION& Information)>;

// Called before a counted step runs, with its index and label, while the
// process making it is stopped: what it does happens between the steps
// before and this one.
using FStepHook = std::function<void(std::size_t Index, const FStep& Step)>;

// Starts Program with Arguments as a debuggee and counts its steps; with a
// kill point, ends the process that makes step KillIndex (0-based), the
// program or a copy it started, with TerminateProcess before or after that
// step, or ends the debugged process that started it (ItsStarterBeforeStep;
// none when the program makes the step). With a Token
// (support/StandardUserToken.h) the program starts with it: a standard user's
// start, whose elevated copy is debugged and killed like any other. The
// killed process ends with KillExitCode. With ItsStarterBeforeStep and
// AfterStarterEnds, the process making the step waits at it until the
// starter has ended and AfterStarterEnds has returned: what that does (another
// run of the program, say) comes between the two, whatever the timing.
// BeforeStep, when given, is called before every counted step. Must be
// called on the thread that waits for the events.
FDebuggedRun RunUnderDebugger(const std::wstring& Program, const std::wstring& Arguments,
                              EKillAt KillAt = EKillAt::Never, std::size_t KillIndex = 0, HANDLE Token = nullptr,
                              DWORD KillExitCode = 0xDEAD, FDebuggeeStarter Starter = nullptr,
                              std::function<void()> AfterStarterEnds = nullptr, FStepHook BeforeStep = nullptr);
