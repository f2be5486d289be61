#include "win/Elevation.h"

#include "log/LogLine.h"
#include "package/WinHandles.h"
#include "win/RunLock.h"

#include <shellapi.h>

namespace
{
// Longer than any path Windows can name.
constexpr std::size_t LongestPath = 32768;

// The most characters a process's command line can have, its terminating NUL
// included (CreateProcessW's limit, which the "runas" launch passes on).
constexpr std::size_t LongestCommandLine = 32767;

// The command line the launch makes: the quoted executable, one space and
// the arguments. A longer one would reach the child cut, without the
// "/selfelevated" at its end, and the child would then relaunch itself again.
std::size_t RelaunchCommandLineLength(const std::wstring& Executable, const std::wstring& Arguments)
{
    return Executable.size() + 3 + Arguments.size();
}

// The full path of this executable. GetModuleFileNameW cuts a path that does
// not fit and reports the cut only through its length, so the buffer grows
// until the whole path fits: a cut path could name another program. Empty
// when the path is not available.
std::wstring OwnExecutablePath()
{
    std::wstring Buffer(MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD Length = GetModuleFileNameW(nullptr, Buffer.data(), static_cast<DWORD>(Buffer.size()));
        if (Length == 0)
        {
            return std::wstring();
        }
        if (Length < Buffer.size())
        {
            Buffer.resize(Length);
            return Buffer;
        }
        if (Buffer.size() >= LongestPath)
        {
            return std::wstring();
        }
        Buffer.resize(Buffer.size() * 2);
    }
}

// Starts the executable with the "runas" verb, waits for it and gives its
// exit code, the launch's error code, or STILL_ACTIVE (259) when the exit code
// cannot be read.
DWORD LaunchElevatedAndWait(const std::wstring& Executable, const wchar_t* Arguments)
{
    SHELLEXECUTEINFOW Request{};
    Request.cbSize = sizeof(Request);
    Request.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_UNICODE | SEE_MASK_NOZONECHECKS;
    Request.hwnd = nullptr;
    Request.lpVerb = L"runas";
    Request.lpFile = Executable.c_str();
    Request.lpParameters = Arguments;
    Request.lpDirectory = nullptr;
    Request.nShow = SW_SHOW;
    if (!ShellExecuteExW(&Request))
    {
        return GetLastError();
    }
    const FUniqueHandle Process(Request.hProcess);
    WaitForSingleObject(Process.Get(), INFINITE);
    DWORD ExitCode = 0;
    if (!GetExitCodeProcess(Process.Get(), &ExitCode))
    {
        return STILL_ACTIVE;
    }
    return ExitCode;
}

// A declined prompt and a cancelled installation both mean the user said no.
EInstallResult MapRelaunchResult(DWORD Value)
{
    if (Value == ERROR_CANCELLED || Value == ERROR_INSTALL_USEREXIT)
    {
        return CancelledByUser;
    }
    return static_cast<EInstallResult>(Value);
}
} // namespace

EInstallResult RelaunchElevated(const wchar_t* Arguments, FRunLock& Lock)
{
    const std::wstring ArgumentText(Arguments != nullptr ? Arguments : L"");
    const std::wstring Executable = OwnExecutablePath();
    const std::size_t CommandLineLength = RelaunchCommandLineLength(Executable, ArgumentText);
    const bool bFits = CommandLineLength < LongestCommandLine;
    if (!bFits)
    {
        // Nothing is started: a cut command line is another request. The
        // relaunch then ends as one that could not be prepared.
        LogLine(L"FWinApplication: Could not relaunch: the command line would have " +
                std::to_wstring(CommandLineLength) + L" characters, more than the " +
                std::to_wstring(LongestCommandLine - 1) + L" a process accepts");
    }
    LogLine(L"FWinApplication: Relaunching with " + ArgumentText);
    const bool bLaunch = bFits && !Executable.empty();
    // A process never waits on itself: the relaunched run takes the
    // machine-wide lock, so this one gives it up while the child runs and
    // takes it back before it goes on (ResumeAfterRelaunch tells the caller
    // whether it did).
    const bool bHandOver = bLaunch && Lock.HandOver();
    FlushLogFile();
    const EInstallResult Result =
        bLaunch ? MapRelaunchResult(LaunchElevatedAndWait(Executable, Arguments)) : InsufficientPrivileges;
    LogLine(L"FWinApplication: Completed with " + ResultToString(Result));
    if (bHandOver)
    {
        FlushLogFile();
        Lock.TakeBack();
    }
    return Result;
}
