// A product's launcher for QPLInstaller.exe: starts it with a command line,
// waits for it, and acts on its exit code as the README's table of exit codes
// says. Copy it into your product and replace the usage text with your own
// fixed command line.
//
// usage: QPLLauncher.exe <path of QPLInstaller.exe> <its command line>
// e.g.   QPLLauncher.exe "C:\Program Files\MyProduct\QPLInstaller.exe" /install productid=<32 hex digits> /quiet
//
// QPLInstaller.exe reads its command line as one text, not as C runtime
// arguments (property text such as INSTALLDIR="C:\a b" reaches the Windows
// Installer as written), so the text is passed on exactly as given; only the
// program's path is quoted.
//
// Built with mingw-w64 or MSVC: a console program, Unicode, no dependencies.
#include <windows.h>

#include <cstdio>
#include <string>

namespace
{
// Closes a kernel handle on every path.
class FHandle
{
public:
    explicit FHandle(HANDLE InHandle = nullptr) : Handle(InHandle) {}
    ~FHandle()
    {
        if (Handle != nullptr && Handle != INVALID_HANDLE_VALUE)
        {
            CloseHandle(Handle);
        }
    }
    FHandle(const FHandle&) = delete;
    FHandle& operator=(const FHandle&) = delete;
    HANDLE Get() const { return Handle; }

private:
    HANDLE Handle;
};

// The text of a command line after its first element, a program's path
// (quoted, or up to the first blank), and the blanks that follow it.
const wchar_t* AfterProgramPath(const wchar_t* Text)
{
    const auto Blank = [](wchar_t C) { return C == L' ' || C == L'\t'; };
    while (Blank(*Text))
    {
        ++Text;
    }
    if (*Text == L'"')
    {
        do
        {
            ++Text;
        } while (*Text != L'\0' && *Text != L'"');
        if (*Text == L'"')
        {
            ++Text;
        }
    }
    while (*Text != L'\0' && !Blank(*Text))
    {
        ++Text;
    }
    while (Blank(*Text))
    {
        ++Text;
    }
    return Text;
}

// Starts the installer, waits for it and returns its exit code, or nothing
// when it could not be started (the reason is printed).
bool RunInstaller(const std::wstring& Installer, const std::wstring& Arguments, DWORD& ExitCode)
{
    // The program's own path comes first, quoted: a path cannot hold a double
    // quote, so plain quotes are enough. CreateProcessW may write into the
    // command line, so it gets a buffer of its own.
    std::wstring CommandLine = L"\"" + Installer + L"\" " + Arguments;
    STARTUPINFOW Startup{};
    Startup.cb = sizeof(Startup);
    PROCESS_INFORMATION Started{};
    // The application name is given too, so that Windows never searches for
    // the program by a prefix of an unquoted path.
    if (!CreateProcessW(Installer.c_str(), CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup,
                        &Started))
    {
        std::wprintf(L"Could not start %ls (error %lu)\n", Installer.c_str(), GetLastError());
        return false;
    }
    FHandle Process(Started.hProcess);
    FHandle Thread(Started.hThread);
    if (WaitForSingleObject(Process.Get(), INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(Process.Get(), &ExitCode))
    {
        std::wprintf(L"Could not wait for %ls (error %lu)\n", Installer.c_str(), GetLastError());
        return false;
    }
    return true;
}

// Another installation is in progress: try again with a growing pause, each
// twice the one before. A build may choose the first pause (the example's own
// test uses a millisecond, so that it does not wait).
#ifndef QPL_LAUNCHER_FIRST_BUSY_PAUSE_MS
#define QPL_LAUNCHER_FIRST_BUSY_PAUSE_MS 1000
#endif
constexpr int BusyAttempts = 5;
constexpr DWORD FirstBusyPauseMilliseconds = QPL_LAUNCHER_FIRST_BUSY_PAUSE_MS;

// The launcher's own exit code: 0 when the runtime is ready for the product,
// else the installer's code (or 1 when it could not be run at all).
int Launch(const std::wstring& Installer, const std::wstring& Arguments)
{
    DWORD Code = 0;
    DWORD Pause = FirstBusyPauseMilliseconds;
    bool bRepaired = false;
    for (int Attempt = 1;; ++Attempt)
    {
        if (!RunInstaller(Installer, Arguments, Code))
        {
            return 1;
        }
        if (Code == 1618 && Attempt < BusyAttempts)
        {
            if (Pause % 1000 == 0)
            {
                std::wprintf(L"Another installation is in progress; trying again in %lu s\n", Pause / 1000);
            }
            else
            {
                std::wprintf(L"Another installation is in progress; trying again in %lu ms\n", Pause);
            }
            Sleep(Pause);
            Pause *= 2;
            continue;
        }
        if ((Code == 1612 || Code == 1619 || Code == 1620) && !bRepaired)
        {
            // The installed runtime's package is unusable: reinstall it once,
            // then do what was asked.
            std::wprintf(L"The installed runtime is damaged (%lu); repairing it\n", Code);
            bRepaired = true;
            DWORD RepairCode = 0;
            if (!RunInstaller(Installer, L"/repair /quiet", RepairCode) || RepairCode != 0)
            {
                std::wprintf(L"The repair failed (%lu)\n", RepairCode);
                return RepairCode != 0 ? static_cast<int>(RepairCode) : 1;
            }
            continue;
        }
        break;
    }

    switch (Code)
    {
    case 0:
        std::wprintf(L"Done: the runtime is installed or removed as asked (0)\n");
        return 0;
    case 1:
        std::wprintf(L"The installer could not start (1): try again later\n");
        break;
    case 2:
        std::wprintf(L"The installer's command line is wrong (2): fix the launcher\n");
        break;
    case 3:
        std::wprintf(L"The installer could not write its package (3): free disk space and try again\n");
        break;
    case 4:
        std::wprintf(L"Administrator rights are needed (4): run as an administrator\n");
        break;
    case 5:
        std::wprintf(L"The installation was cancelled (5): ask again later\n");
        break;
    case 6:
        std::wprintf(L"The installed runtime is broken and this installer cannot repair it (6): do not retry; "
                     L"repair it with an installer of its version or newer, or reinstall it\n");
        break;
    case 1603:
        std::wprintf(L"The Windows Installer failed (1603): see the logs under ProgramData\\Quorvel\\QuorvelPlatform\\QPLInstaller\\Logs\n");
        break;
    case 1618:
        std::wprintf(L"Another installation is still in progress (1618): try again when it has finished\n");
        break;
    case 3010:
        std::wprintf(L"The runtime was installed but needs a restart (3010): restart, then run again\n");
        break;
    default:
        std::wprintf(L"The installer failed with Windows error %lu\n", Code);
        break;
    }
    return static_cast<int>(Code);
}
} // namespace

int wmain(int ArgumentCount, wchar_t** Arguments)
{
    if (ArgumentCount < 3)
    {
        std::wprintf(L"usage: QPLLauncher.exe <path of QPLInstaller.exe> <its command line>\n");
        return 2;
    }
    // The installer's path as the C runtime read it; the rest of this
    // program's own command line, untouched, is the installer's.
    const wchar_t* Text = AfterProgramPath(AfterProgramPath(GetCommandLineW()));
    const int Result = Launch(Arguments[1], Text);
    std::fflush(stdout);
    return Result;
}
