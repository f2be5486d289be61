#include "tests/wine/support/WineTestSupport.h"

#include "log/ProductDataDirectory.h"
#include "log/ProgramLogSequence.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::wstring WindowsPathOf(const std::string& UnixPath)
{
    std::wstring Path = L"Z:";
    for (const char C : UnixPath)
    {
        // Each byte becomes one wide character, with no UTF-8 decoding: "/tmp/a" gives "Z:\tmp\a".
        // Going through unsigned char keeps a byte such as 0xC3 at 0x00C3 where char is signed,
        // instead of extending it to 0xFFC3.
        Path.push_back(C == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(C)));
    }
    return Path;
}

std::wstring TestValueFromEnv(const char* Name)
{
    const char* Value = std::getenv(Name);
    return Value == nullptr ? std::wstring() : std::wstring(Value, Value + std::char_traits<char>::length(Value));
}

std::wstring TestPathFromEnv(const char* Name)
{
    const char* Value = std::getenv(Name);
    // EXPECT records the failure and goes on, since ASSERT cannot be used in a function that
    // returns a value; the null is therefore handled again below.
    EXPECT_NE(Value, nullptr) << Name << " is not set; run the test through ctest";
    return Value == nullptr ? std::wstring() : WindowsPathOf(Value);
}

namespace
{
// Says on the test's output that starts were made again, so that it is seen.
void ReportLostStarts(const std::wstring& Program, std::size_t LostStarts)
{
    if (LostStarts != 0)
    {
        std::fprintf(stderr, "%zu start(s) of %ls ended inside Wine's start-up and were made again\n", LostStarts,
                     Program.c_str());
    }
}
} // namespace

FStartedProcess StartProcess(const std::wstring& Program, const std::wstring& Arguments, HANDLE Token)
{
    std::wstring CommandLine = L"\"" + Program + L"\" " + Arguments;
    STARTUPINFOW Startup{};
    Startup.cb = sizeof(Startup);
    PROCESS_INFORMATION Information{};
    FStartedProcess Started;
    std::size_t LostStarts = 0;
    const BOOL bStarted = StartRetryingWineStartUpEnds(
        [&] {
            return Token != nullptr ? CreateProcessAsUserW(Token, Program.c_str(), CommandLine.data(), nullptr,
                                                           nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                                           &Startup, &Information)
                                    : CreateProcessW(Program.c_str(), CommandLine.data(), nullptr, nullptr, FALSE,
                                                     CREATE_NO_WINDOW, nullptr, nullptr, &Startup, &Information);
        },
        LostStarts);
    ReportLostStarts(Program, LostStarts);
    if (bStarted)
    {
        Started.Process = FUniqueHandle(Information.hProcess);
        Started.Thread = FUniqueHandle(Information.hThread);
    }
    return Started;
}

FProcessResult RunProcess(const std::wstring& Program, const std::wstring& Arguments, HANDLE Token)
{
    FProcessResult Result;
    SECURITY_ATTRIBUTES Inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    FUniqueHandle ReadEnd;
    FUniqueHandle WriteEnd;
    if (!CreatePipe(ReadEnd.Receive(), WriteEnd.Receive(), &Inherit, 0))
    {
        // The caller still gets a result, with the exit code left at 0xFFFFFFFF and no output.
        ADD_FAILURE() << "CreatePipe failed";
        return Result;
    }
    // The pipe was created with both ends inheritable; the child needs only the write end, so the
    // read end is taken out of inheritance before the start.
    SetHandleInformation(ReadEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW Startup{};
    Startup.cb = sizeof(Startup);
    Startup.dwFlags = STARTF_USESTDHANDLES;
    Startup.hStdOutput = WriteEnd.Get();
    Startup.hStdError = WriteEnd.Get();
    Startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring CommandLine = L"\"" + Program + L"\"";
    if (!Arguments.empty())
    {
        CommandLine += L" " + Arguments;
    }
    PROCESS_INFORMATION Information{};
    std::size_t LostStarts = 0;
    const BOOL bStarted = StartRetryingWineStartUpEnds(
        [&] {
            return Token != nullptr ? CreateProcessAsUserW(Token, Program.c_str(), CommandLine.data(), nullptr,
                                                           nullptr, TRUE, 0, nullptr, nullptr, &Startup, &Information)
                                    : CreateProcessW(Program.c_str(), CommandLine.data(), nullptr, nullptr, TRUE, 0,
                                                     nullptr, nullptr, &Startup, &Information);
        },
        LostStarts);
    // Saved at once, because printing the report and closing the write end may both change the
    // thread's last error.
    const DWORD StartError = GetLastError();
    ReportLostStarts(Program, LostStarts);
    // Only the child holds the write end from here on.
    WriteEnd = FUniqueHandle();
    if (!bStarted)
    {
        ADD_FAILURE() << "CreateProcess failed: " << StartError;
        return Result;
    }
    const FUniqueHandle Process(Information.hProcess);
    const FUniqueHandle Thread(Information.hThread);
    // Read until the program has ended and the pipe holds nothing more, not
    // until the pipe's end of file: a process the program's start brought up
    // (Wine's desktop, say) may inherit the write end and keep it open long
    // after the program ended.
    char Buffer[4096];
    // Once the end is seen, the loop peeks again before leaving, so output written between the
    // last peek and the exit is still collected.
    for (bool bEnded = false;;)
    {
        DWORD Available = 0;
        // Fails when the pipe is empty and no write end is open any more, which could not happen
        // while this process kept its own.
        if (!PeekNamedPipe(ReadEnd.Get(), nullptr, 0, nullptr, &Available, nullptr))
        {
            break;
        }
        if (Available == 0)
        {
            if (bEnded)
            {
                break;
            }
            // The 20 ms wait is both the test for the end and the pause between peeks.
            bEnded = WaitForSingleObject(Process.Get(), 20) == WAIT_OBJECT_0;
            continue;
        }
        DWORD Read = 0;
        // Bytes are known to be waiting, so this does not block; what exceeds the buffer's 4096
        // bytes is read on the next turns.
        if (!ReadFile(ReadEnd.Get(), Buffer, sizeof(Buffer), &Read, nullptr) || Read == 0)
        {
            break;
        }
        Result.Output.append(Buffer, Read);
    }
    // The loop can also end because the pipe closed while the program still runs; without this
    // wait the exit code could be STILL_ACTIVE.
    WaitForSingleObject(Process.Get(), INFINITE);
    GetExitCodeProcess(Process.Get(), &Result.ExitCode);
    return Result;
}

std::string ReadWholeFile(const std::wstring& Path)
{
    std::ifstream In(Path.c_str(), std::ios::binary);
    std::ostringstream Content;
    Content << In.rdbuf();
    return Content.str();
}

bool HasLine(const std::vector<std::string>& Lines, const std::string& Wanted)
{
    return std::find(Lines.begin(), Lines.end(), Wanted) != Lines.end();
}

bool HasLineStarting(const std::vector<std::string>& Lines, const std::string& Prefix)
{
    // Searching backwards from position 0 can match only at the start: "ab" is found in "abc" but
    // not in "xab".
    return std::any_of(Lines.begin(), Lines.end(), [&](const std::string& L) { return L.rfind(Prefix, 0) == 0; });
}

FMachineTree SecuredMachineTree()
{
    std::wstring DataDirectory;
    if (!GetProductDataDirectory(DataDirectory, /*bElevated*/ true))
    {
        return FMachineTree();
    }
    return SecureMachineTree(DataDirectory);
}
