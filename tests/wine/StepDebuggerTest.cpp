// The step debugger's start, its kill of the process that started the one
// making a step, and its hold of that step until the starter has ended. Wine ends a new process now and then inside its own start-up,
// before the program has run an instruction; CreateProcess then fails with
// ERROR_INTERNAL_ERROR. Such a start changed nothing, so the debugger makes it
// again; any other failure, or one that keeps coming, is the run's failure.
// The start's failures are scripted here; the start that succeeds is real
// (cmd.exe ending with a code of its own), so the run shows that it debugged a
// process that did run.
#include "package/WinHandles.h"
#include "tests/support/TestText.h"
#include "tests/wine/support/StepDebugger.h"
#include "tests/wine/support/WineTestSupport.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
const std::wstring Cmd = L"C:\\windows\\system32\\cmd.exe";

// How many running processes have this executable name.
std::size_t ProcessesNamed(const wchar_t* Name)
{
    const FUniqueHandle Snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    std::size_t Count = 0;
    PROCESSENTRY32W Entry{};
    Entry.dwSize = sizeof(Entry);
    for (BOOL bEntry = Process32FirstW(Snapshot.Get(), &Entry); bEntry; bEntry = Process32NextW(Snapshot.Get(), &Entry))
    {
        Count += _wcsicmp(Entry.szExeFile, Name) == 0 ? 1 : 0;
    }
    return Count;
}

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

// The steps here are directories that cmd.exe makes, named relative to the
// working directory so that each is one call: the program makes a, starts a
// copy that makes b, whose own copy makes c; the first copy then makes d and
// the program e, and ends with 7. An ItsStarterBeforeStep kill ends the
// process that started the one making the step, neither that one nor a
// process above it, and that one makes its step and goes on alone; the
// program's own step has no starter to end.
TEST(StepDebuggerKill, ItsStarterBeforeStepEndsTheStarterAndNothingElse)
{
    const std::filesystem::path Root = std::filesystem::temp_directory_path() / "qpl-step-kill";
    const std::wstring Arguments = L"/c mkdir a & cmd /c \"mkdir b & cmd /c mkdir c & mkdir d\" & mkdir e & exit 7";
    const auto Step = [](const char* Prefix, const char* Name) {
        return std::string(Prefix) + "CreateDirectoryW(" + Name + ")";
    };
    constexpr DWORD KillCode = 0x4B;

    const std::filesystem::path Before = std::filesystem::current_path();
    std::filesystem::remove_all(Root);
    std::filesystem::create_directories(Root);
    std::filesystem::current_path(Root);
    const FDebuggedRun Whole = RunUnderDebugger(Cmd, Arguments);
    ASSERT_TRUE(Whole.Failure.empty()) << Whole.Failure;
    const std::vector<FStep> Expected = {Step("", "a"), Step("child ", "b"), Step("child ", "c"),
                                         Step("child ", "d"), Step("", "e")};
    ASSERT_EQ(Whole.Steps, Expected) << "every directory is a step, the copies' marked";

    struct FKillCase
    {
        const char* Name;
        FStep KillStep;
        bool bKilled;
        const char* Made; // the directories there afterwards
        DWORD ExitCode;   // the program's: the kill's code when it was killed
    };
    const FKillCase Cases[] = {
        {"the program, as its copy makes a step", Step("child ", "b"), true, "abcd", KillCode},
        {"the program, at its copy's later step", Step("child ", "d"), true, "abcd", KillCode},
        {"a copy, as its own copy makes a step", Step("child ", "c"), true, "abce", 7},
        {"nothing, at the program's own step", Step("", "a"), false, "abcde", 7},
    };
    for (const FKillCase& Case : Cases)
    {
        for (const char* Name : {"a", "b", "c", "d", "e"})
        {
            std::filesystem::remove(Root / Name);
        }
        const auto Kill = std::find(Whole.Steps.begin(), Whole.Steps.end(), Case.KillStep);
        ASSERT_NE(Kill, Whole.Steps.end()) << Case.Name;
        const FDebuggedRun Run =
            RunUnderDebugger(Cmd, Arguments, EKillAt::ItsStarterBeforeStep,
                             static_cast<std::size_t>(Kill - Whole.Steps.begin()), nullptr, KillCode);
        EXPECT_TRUE(Run.Failure.empty()) << Case.Name << ": " << Run.Failure;
        EXPECT_EQ(Run.bKilled, Case.bKilled) << Case.Name;
        std::string Made;
        for (const char* Name : {"a", "b", "c", "d", "e"})
        {
            Made += std::filesystem::exists(Root / Name) ? Name : "";
        }
        EXPECT_EQ(Made, Case.Made) << Case.Name;
        EXPECT_EQ(Run.ExitCode, Case.ExitCode) << Case.Name;
    }

    // Held at its step, the copy that makes c waits until its starter has
    // ended and what runs then has returned; then it makes c, and the
    // program goes on.
    for (const char* Name : {"a", "b", "c", "d", "e"})
    {
        std::filesystem::remove(Root / Name);
    }
    const auto MadeNow = [&Root] {
        std::string Made;
        for (const char* Name : {"a", "b", "c", "d", "e"})
        {
            Made += std::filesystem::exists(Root / Name) ? Name : "";
        }
        return Made;
    };
    std::vector<std::string> Seen;
    std::size_t CmdsSeen = 0;
    const auto Kill = std::find(Whole.Steps.begin(), Whole.Steps.end(), Step("child ", "c"));
    const FDebuggedRun Held =
        RunUnderDebugger(Cmd, Arguments, EKillAt::ItsStarterBeforeStep,
                         static_cast<std::size_t>(Kill - Whole.Steps.begin()), nullptr, KillCode, nullptr, [&] {
                             Seen.push_back(MadeNow());
                             CmdsSeen = ProcessesNamed(L"cmd.exe");
                         });
    EXPECT_TRUE(Held.Failure.empty()) << Held.Failure;
    EXPECT_EQ(Seen, std::vector<std::string>{"ab"}) << "called once, before c";
    EXPECT_EQ(CmdsSeen, 2u) << "the program and the held copy; the starter has ended";
    EXPECT_EQ(MadeNow(), "abce");
    EXPECT_EQ(Held.ExitCode, 7u);
    std::filesystem::current_path(Before);
    std::filesystem::remove_all(Root);
}
// A hook runs before each step, while the program waits: what the steps
// before it made is there, the step's own directory is not yet, and it sees
// every step in order with its index.
TEST(StepDebuggerHook, RunsBeforeEachStepWhileTheProgramWaits)
{
    const std::filesystem::path Root = std::filesystem::temp_directory_path() / "qpl-step-hook";
    const std::filesystem::path Before = std::filesystem::current_path();
    std::filesystem::remove_all(Root);
    std::filesystem::create_directories(Root);
    std::filesystem::current_path(Root);
    std::vector<std::string> Seen;
    const FStepHook Hook = [&](std::size_t Index, const FStep& Step) {
        std::string Made;
        for (const char* Name : {"a", "b", "c"})
        {
            Made += std::filesystem::exists(Root / Name) ? Name : "";
        }
        Seen.push_back(std::to_string(Index) + " " + Step + " after " + Made);
    };
    const FDebuggedRun Run =
        RunUnderDebugger(Cmd, L"/c mkdir a & mkdir b & mkdir c & exit 7", EKillAt::Never, 0, nullptr, 0xDEAD, nullptr,
                         nullptr, Hook);
    std::filesystem::current_path(Before);
    EXPECT_TRUE(Run.Failure.empty()) << Run.Failure;
    EXPECT_EQ(Run.ExitCode, 7u);
    EXPECT_EQ(Seen, (std::vector<std::string>{"0 CreateDirectoryW(a) after ", "1 CreateDirectoryW(b) after a",
                                              "2 CreateDirectoryW(c) after ab"}));
    std::filesystem::remove_all(Root);
}
} // namespace
