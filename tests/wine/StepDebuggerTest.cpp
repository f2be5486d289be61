// The step debugger's start. Wine ends a new process now and then inside its
// own start-up, before the program has run an instruction; CreateProcess then
// fails with ERROR_INTERNAL_ERROR. Such a start changed nothing, so the
// debugger makes it again; any other failure, or one that keeps coming, is
// the run's failure. The start's failures are scripted here; the start that
// succeeds is real (cmd.exe ending with a code of its own), so the run shows
// that it debugged a process that did run.
#include "tests/wine/support/StepDebugger.h"
#include "tests/wine/support/WineTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const std::wstring Cmd = L"C:\\windows\\system32\\cmd.exe";

struct FCase
{
    const char* Name;
    std::vector<DWORD> Failures; // the errors of the first starts, in order; later starts are real
    bool bRuns;                  // the program ran and its exit code came back
    std::size_t StartsLost;
    std::string Failure; // the run's failure, when it did not run
};

TEST(StepDebuggerStart, AStartEndedInWineStartUpIsMadeAgainAndNothingElseIs)
{
    const FCase Cases[] = {
        {"no failure", {}, true, 0, ""},
        {"one start ended in start-up", {ERROR_INTERNAL_ERROR}, true, 1, ""},
        {"two ended in start-up", {ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR}, true, 2, ""},
        {"every attempt ended in start-up",
         std::vector<DWORD>(StartAttempts, ERROR_INTERNAL_ERROR),
         false,
         StartAttempts - 1,
         "the program could not be started: 1359"},
        {"access denied is not made again", {ERROR_ACCESS_DENIED}, false, 0, "the program could not be started: 5"},
        {"a later other failure ends it", {ERROR_INTERNAL_ERROR, ERROR_FILE_NOT_FOUND}, false, 1,
         "the program could not be started: 2"},
    };
    for (const FCase& Case : Cases)
    {
        std::size_t Starts = 0;
        const FDebuggeeStarter Scripted = [&](HANDLE Token, const std::wstring& Program, std::wstring& CommandLine,
                                              PROCESS_INFORMATION& Information) -> BOOL {
            if (Starts < Case.Failures.size())
            {
                SetLastError(Case.Failures[Starts++]);
                return FALSE;
            }
            ++Starts;
            STARTUPINFOW Startup{};
            Startup.cb = sizeof(Startup);
            return CreateProcessW(Program.c_str(), CommandLine.data(), nullptr, nullptr, FALSE, DEBUG_PROCESS,
                                  nullptr, nullptr, &Startup, &Information);
        };
        const FDebuggedRun Run = RunUnderDebugger(Cmd, L"/c exit 7", EKillAt::Never, 0, nullptr, 0xDEAD, Scripted);
        EXPECT_EQ(Run.Failure, Case.Failure) << Case.Name;
        EXPECT_EQ(Run.StartsLostInStartUp, Case.StartsLost) << Case.Name;
        EXPECT_EQ(Run.ExitCode, Case.bRuns ? 7u : 0xFFFFFFFFu) << Case.Name;
        EXPECT_FALSE(Run.bKilled) << Case.Name;
    }
}
} // namespace
