// The relaunch of a standard user's process, for real: what it hands on, and
// that the relaunched process never relaunches again. These cases run
// elevated, unlike ElevationMainTest.cpp's: they count the program logs in the
// per-machine tree, where the processes they start log when they inherit an
// elevated token, and start the program as a standard user with the limited
// token linked to their own where a case needs that user.
#include "tests/support/LogCapture.h"
#include "tests/support/TestText.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/StandardUserToken.h"
#include "tests/wine/support/TestFiles.h"
#include "tests/wine/support/WineTestSupport.h"

#include "app/EInstallResult.h"
#include "package/RuntimeIdentity.h"
#include "package/WinHandles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace
{
// The program logs, as lines without prefixes, of the per-machine folder and
// then of the user's: the test build without administrator rights logs where
// its token sends it.
std::vector<std::vector<std::string>> ProgramLogs()
{
    std::vector<std::vector<std::string>> Logs;
    for (const std::wstring& Folder : {MachineInstallerFolder() + L"\\Logs", UserLogFolder()})
    {
        for (const std::wstring& Name : NamesIn(Folder, L"QPLInstaller-*"))
        {
            Logs.push_back(LogMessages(ReadWholeFile(Folder + L"\\" + Name)));
        }
    }
    return Logs;
}

// Starts Program with the argument text (with Token, when given) and waits at
// most TimeoutSeconds for it; its exit code, or 0xFFFFFFFF after killing it
// when it did not end.
DWORD RunWithTimeout(const std::wstring& Program, const std::wstring& Arguments, DWORD TimeoutSeconds,
                     HANDLE Token = nullptr)
{
    const FStartedProcess Started = StartProcess(Program, Arguments, Token);
    if (!Started.Process.IsValid())
    {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        return 0xFFFFFFFF;
    }
    DWORD ExitCode = 0xFFFFFFFF;
    if (WaitForSingleObject(Started.Process.Get(), TimeoutSeconds * 1000) == WAIT_OBJECT_0)
    {
        GetExitCodeProcess(Started.Process.Get(), &ExitCode);
    }
    else
    {
        TerminateProcess(Started.Process.Get(), 0xFFFFFFFF);
    }
    return ExitCode;
}

// A standard user whose elevation prompt is turned off: "runas" starts the
// program again without administrator rights. The relaunch hands on the whole
// request with "/selfelevated" at its end, or starts nothing when that would
// not fit in a command line (32,767 characters with the NUL); the relaunched
// process, still without rights, never relaunches again. Each process leaves
// one program log, so the logs count the processes. Either way the parent
// ends with the relaunch's own lines; a relaunch refused says why first.
struct FRelaunchCase
{
    const char* Name;
    std::size_t RelaunchLength; // the relaunch's whole command line, without the NUL
    std::size_t Processes;
    const char* RefusalLine; // null when the relaunch is started
    const char* ChildLine;
};

const FRelaunchCase RelaunchCases[] = {
    {"fits exactly", 32766, 2, nullptr, "FApplication: Elevation attempt failed, did not gain admin access"},
    {"one character too long", 32767, 1,
     "FWinApplication: Could not relaunch: the command line would have 32767 characters, more than the 32766 a "
     "process accepts",
     nullptr},
};

class HardeningRelaunch : public ::testing::TestWithParam<int>
{
};

TEST_P(HardeningRelaunch, HandsOnTheWholeRequestOrStartsNothing)
{
    const FRelaunchCase& C = RelaunchCases[GetParam()];
    SCOPED_TRACE(C.Name);
    const std::wstring Program = TestPathFromEnv("QPL_TEST_UNELEVATED_INSTALLER");
    const std::wstring Marker = L" /selfelevated";
    const std::wstring Request = L"/install productid=0f1e2d3c4b5a69788796a5b4c3d2e1f0 /quiet PADDING=";
    // The relaunch's command line is the quoted path, a space, the request and the marker.
    const std::size_t Fixed = Program.size() + 3 + Request.size() + Marker.size();
    ASSERT_LT(Fixed, C.RelaunchLength);
    const std::wstring Arguments = Request + std::wstring(C.RelaunchLength - Fixed, L'x');
    SetEnvironmentVariableW(L"QPL_TEST_ELEVATION", L"denied");
    const DWORD ExitCode = RunWithTimeout(Program, Arguments, 60);
    SetEnvironmentVariableW(L"QPL_TEST_ELEVATION", nullptr);
    // A chain of relaunches would outlive the wait and leave many logs.
    EXPECT_EQ(ExitCode, static_cast<DWORD>(InsufficientPrivileges));
    const std::vector<std::vector<std::string>> Logs = ProgramLogs();
    ASSERT_EQ(Logs.size(), C.Processes);
    std::vector<std::string> ParentLines;
    if (C.RefusalLine != nullptr)
    {
        ParentLines.push_back(C.RefusalLine);
    }
    ParentLines.push_back("FWinApplication: Relaunching with " + Narrow(Arguments) + Narrow(Marker));
    ParentLines.push_back("FWinApplication: Completed with InsufficientPrivileges");
    ParentLines.push_back("FApplication: Run completed with InsufficientPrivileges (4)");
    // The names do not tell the order (a run in the same second gets "(0)"):
    // the parent is the run that needed elevation, any other is its child.
    std::size_t Parents = 0;
    for (const std::vector<std::string>& Lines : Logs)
    {
        if (HasLine(Lines, "FApplication: Elevation required"))
        {
            ++Parents;
            const auto First = std::find(Lines.begin(), Lines.end(), ParentLines.front());
            ASSERT_GE(Lines.end() - First, static_cast<std::ptrdiff_t>(ParentLines.size()))
                << "no line " << ParentLines.front().substr(0, 80);
            EXPECT_TRUE(std::equal(ParentLines.begin(), ParentLines.end(), First))
                << "the parent's lines from " << ParentLines.front().substr(0, 80);
        }
        else
        {
            EXPECT_TRUE(C.ChildLine != nullptr && HasLine(Lines, C.ChildLine));
        }
        EXPECT_TRUE(HasLine(Lines, "FApplication: Run completed with InsufficientPrivileges (4)"));
    }
    EXPECT_EQ(Parents, 1u);
}

INSTANTIATE_TEST_SUITE_P(, HardeningRelaunch, ::testing::Values(0, 1));

// A standard user's start whose relaunch gains no rights, with quotes in the
// caller's text that leave the relaunch's marker after an odd number of them,
// or a "/selfelevated" of the caller's inside a quoted value. The relaunched
// copy finds the marker at the end of its command line all the same: exactly
// one relaunch, then 4. The caller starts with the limited token; under Wine 8
// "runas" then gives the copy no rights, under Wine 10 it gives the elevated
// token, and the test build's denied prompt takes them away.
const wchar_t* const CallerTexts[] = {
    L"NOTE=\"one",
    L"NOTE=\"one B=\"two",
    L"NOTE=\"one\" B=\"two",
    L"NOTE=\"keep /selfelevated here\"",
    L"NOTE=\"/selfelevated\" B=\"two",
};

class RelaunchMarker : public ::testing::TestWithParam<int>
{
};

TEST_P(RelaunchMarker, FoundWhateverTheCallersQuotes)
{
    const std::wstring Arguments =
        L"/install productid=0f1e2d3c4b5a69788796a5b4c3d2e1f0 /quiet " + std::wstring(CallerTexts[GetParam()]);
    SCOPED_TRACE(Narrow(Arguments));
    const FUniqueHandle StandardUser = StandardUserToken();
    ASSERT_TRUE(StandardUser.IsValid()) << "no limited token linked to this process's";
    SetEnvironmentVariableW(L"QPL_TEST_ELEVATION", L"denied");
    const DWORD ExitCode =
        RunWithTimeout(TestPathFromEnv("QPL_TEST_UNELEVATED_INSTALLER"), Arguments, 60, StandardUser.Get());
    SetEnvironmentVariableW(L"QPL_TEST_ELEVATION", nullptr);
    EXPECT_EQ(ExitCode, static_cast<DWORD>(InsufficientPrivileges));
    const std::vector<std::vector<std::string>> Logs = ProgramLogs();
    // A copy that missed its marker would have relaunched again, and each
    // process leaves one log.
    ASSERT_EQ(Logs.size(), 2u);
    const std::string Relaunching = "FWinApplication: Relaunching with " + Narrow(Arguments) + " /selfelevated";
    const std::string Failed = "FApplication: Elevation attempt failed, did not gain admin access";
    const std::string Completed = "FApplication: Run completed with InsufficientPrivileges (4)";
    const bool bParentFirst = HasLine(Logs[0], "FApplication: Elevation required");
    const std::vector<std::string>& Parent = Logs[bParentFirst ? 0 : 1];
    const std::vector<std::string>& Child = Logs[bParentFirst ? 1 : 0];
    EXPECT_EQ(std::count_if(Parent.begin(), Parent.end(),
                            [](const std::string& Line) { return Line.rfind("FWinApplication: Relaunching", 0) == 0; }),
              1);
    EXPECT_TRUE(HasLine(Parent, Relaunching));
    EXPECT_TRUE(HasLine(Parent, "FWinApplication: Completed with InsufficientPrivileges"));
    EXPECT_TRUE(HasLine(Parent, Completed));
    EXPECT_TRUE(HasLine(Child, "FApplication: Version " + std::string(CarriedVersionNarrowText) + " ran with " +
                                   Narrow(Arguments) + " /selfelevated"));
    EXPECT_TRUE(HasLine(Child, Failed));
    EXPECT_FALSE(HasLineStarting(Child, "FWinApplication: Relaunching"));
    EXPECT_TRUE(HasLine(Child, Completed));
    // The caller's process was a standard user's: it logged in the user's folder.
    const std::wstring UserLogs = UserLogFolder();
    const std::vector<std::wstring> Names = NamesIn(UserLogs, L"QPLInstaller-*");
    EXPECT_TRUE(std::any_of(Names.begin(), Names.end(), [&UserLogs](const std::wstring& Name) {
        return HasLine(LogMessages(ReadWholeFile(UserLogs + L"\\" + Name)), "FApplication: Elevation required");
    }));
}

INSTANTIATE_TEST_SUITE_P(, RelaunchMarker, ::testing::Range(0, static_cast<int>(std::size(CallerTexts))));
} // namespace
