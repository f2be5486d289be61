// Runs a test program in an elevated process, whatever rights the caller has,
// and hands back its exit code and what it wrote: the way a test that needs
// administrator rights obtains them, on a platform that starts programs as a
// standard user as on one that starts them elevated.
//
//   QplRunElevated.exe <program> [arguments...]
//
// The first instance starts itself again with the "runas" verb, which gives
// the new process no handles of ours, so the elevated instance runs the
// program with its output going to a file that the first instance then copies
// to its own standard output. The exit code is the program's, or 1 with a
// message when the elevated instance could not be started or did not report.
#include "package/WinHandles.h"
#include "tests/wine/support/WineStartRetry.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace
{
constexpr wchar_t ChildSwitch[] = L"--elevated-child";

// The rest of a command line after its first argument, as it was written
// (the first argument follows the rules CommandLineToArgvW gives argv[0]).
const wchar_t* SkipFirstArgument(const wchar_t* Line)
{
    if (*Line == L'"')
    {
        ++Line;
        while (*Line != L'\0' && *Line != L'"')
        {
            ++Line;
        }
        if (*Line == L'"')
        {
            ++Line;
        }
    }
    else
    {
        while (*Line != L'\0' && *Line != L' ' && *Line != L'\t')
        {
            ++Line;
        }
    }
    while (*Line == L' ' || *Line == L'\t')
    {
        ++Line;
    }
    return Line;
}

int Fail(const char* What)
{
    std::fprintf(stderr, "QplRunElevated: %s (error %lu)\n", What, GetLastError());
    return 1;
}

// The elevated instance: runs the program with its standard output and error
// going to the file, and ends with its exit code.
int RunChild(const wchar_t* Rest)
{
    const wchar_t* AfterSwitch = SkipFirstArgument(Rest);
    // The output file's path, quoted, then the program's command line.
    if (*AfterSwitch != L'"')
    {
        return Fail("the elevated instance was given no output file");
    }
    const wchar_t* PathEnd = wcschr(AfterSwitch + 1, L'"');
    if (PathEnd == nullptr)
    {
        return Fail("the elevated instance was given no output file");
    }
    const std::wstring OutputPath(AfterSwitch + 1, PathEnd);
    std::wstring ProgramLine = SkipFirstArgument(AfterSwitch);

    SECURITY_ATTRIBUTES Inheritable{sizeof(Inheritable), nullptr, TRUE};
    FUniqueHandle Output(CreateFileW(OutputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &Inheritable,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!Output.IsValid())
    {
        return Fail("the elevated instance cannot write its output file");
    }
    STARTUPINFOW Startup{};
    Startup.cb = sizeof(Startup);
    Startup.dwFlags = STARTF_USESTDHANDLES;
    Startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    Startup.hStdOutput = Output.Get();
    Startup.hStdError = Output.Get();
    PROCESS_INFORMATION Process{};
    std::size_t LostStarts = 0;
    if (!StartRetryingWineStartUpEnds(
            [&] {
                return CreateProcessW(nullptr, ProgramLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &Startup, &Process);
            },
            LostStarts))
    {
        return Fail("the elevated instance cannot start the program");
    }
    const FUniqueHandle Program(Process.hProcess);
    const FUniqueHandle ProgramThread(Process.hThread);
    // The program holds the output file now; this copy's handle goes, so
    // that the parent can read the file whole once the program has ended.
    Output.Reset();
    WaitForSingleObject(Program.Get(), INFINITE);
    DWORD ExitCode = 1;
    GetExitCodeProcess(Program.Get(), &ExitCode);
    return static_cast<int>(ExitCode);
}

int RunParent(const wchar_t* ProgramLine)
{
    if (*ProgramLine == L'\0')
    {
        std::fprintf(stderr, "usage: QplRunElevated.exe <program> [arguments...]\n");
        return 2;
    }
    wchar_t TempFolder[MAX_PATH];
    wchar_t OutputPath[MAX_PATH];
    if (GetTempPathW(MAX_PATH, TempFolder) == 0 || GetTempFileNameW(TempFolder, L"qre", 0, OutputPath) == 0)
    {
        return Fail("cannot make the output file");
    }
    wchar_t Self[MAX_PATH];
    if (GetModuleFileNameW(nullptr, Self, MAX_PATH) == 0)
    {
        return Fail("cannot find its own path");
    }
    const std::wstring Parameters = std::wstring(ChildSwitch) + L" \"" + OutputPath + L"\" " + ProgramLine;
    SHELLEXECUTEINFOW Info{};
    Info.cbSize = sizeof(Info);
    Info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    Info.lpVerb = L"runas";
    Info.lpFile = Self;
    Info.lpParameters = Parameters.c_str();
    Info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&Info) || Info.hProcess == nullptr)
    {
        DeleteFileW(OutputPath);
        return Fail("cannot start the elevated instance");
    }
    DWORD ExitCode = 1;
    {
        const FUniqueHandle Elevated(Info.hProcess);
        WaitForSingleObject(Elevated.Get(), INFINITE);
        GetExitCodeProcess(Elevated.Get(), &ExitCode);
    }

    const FUniqueHandle Output(CreateFileW(OutputPath, GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (Output.IsValid())
    {
        char Buffer[65536];
        DWORD Read = 0;
        while (ReadFile(Output.Get(), Buffer, sizeof(Buffer), &Read, nullptr) && Read > 0)
        {
            std::fwrite(Buffer, 1, Read, stdout);
        }
        std::fflush(stdout);
    }
    DeleteFileW(OutputPath);
    return static_cast<int>(ExitCode);
}
} // namespace

int main()
{
    const wchar_t* Rest = SkipFirstArgument(GetCommandLineW());
    if (wcsncmp(Rest, ChildSwitch, wcslen(ChildSwitch)) == 0)
    {
        return RunChild(Rest);
    }
    return RunParent(Rest);
}
