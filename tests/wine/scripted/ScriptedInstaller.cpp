// Stands in front of QPLInstaller.exe for the caller's example test. While
// answers.txt beside it holds exit codes, each start answers the first of them
// and removes it from the file; once it is empty, a start runs the
// QPLInstaller.exe beside it with the same arguments and returns its code.
// The real product answers 1618 only after waiting 10 minutes for the
// machine-wide lock, and 3010 only when a package asks for a restart.
#include "package/WinHandles.h"
#include "tests/wine/support/WineStartRetry.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int wmain()
{
    wchar_t Module[MAX_PATH];
    const DWORD Length = GetModuleFileNameW(nullptr, Module, MAX_PATH);
    if (Length == 0 || Length == MAX_PATH)
    {
        return 90;
    }
    std::wstring Folder(Module, Length);
    Folder.erase(Folder.find_last_of(L'\\') + 1);

    const std::wstring AnswersFile = Folder + L"answers.txt";
    std::stringstream Answers;
    Answers << std::ifstream(AnswersFile.c_str()).rdbuf();
    int Answer = 0;
    if (Answers >> Answer)
    {
        std::ofstream(AnswersFile.c_str(), std::ios::trunc) << Answers.rdbuf();
        return Answer;
    }

    // The arguments: the command line after this program's own (quoted) path.
    std::wstring Arguments = GetCommandLineW();
    const size_t PathEnd = Arguments[0] == L'"' ? Arguments.find(L'"', 1) + 1 : Arguments.find(L' ');
    Arguments = PathEnd == std::wstring::npos ? L"" : Arguments.substr(PathEnd);
    const std::wstring Installer = Folder + L"QPLInstaller.exe";
    std::wstring CommandLine = L"\"" + Installer + L"\"" + Arguments;
    STARTUPINFOW Startup{};
    Startup.cb = sizeof(Startup);
    PROCESS_INFORMATION Process{};
    std::size_t LostStarts = 0;
    if (!StartRetryingWineStartUpEnds(
            [&] {
                return CreateProcessW(Installer.c_str(), CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &Startup, &Process);
            },
            LostStarts))
    {
        std::fprintf(stderr, "Scripted.exe: cannot start %ls: error %lu\n", Installer.c_str(), GetLastError());
        return 91;
    }
    const FUniqueHandle Started(Process.hProcess);
    const FUniqueHandle StartedThread(Process.hThread);
    DWORD Code = 92;
    WaitForSingleObject(Started.Get(), INFINITE);
    GetExitCodeProcess(Started.Get(), &Code);
    return static_cast<int>(Code);
}
