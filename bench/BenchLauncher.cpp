// Starts programs one after the other, several times over, and reports for
// each its wall time and the peak memory accounted to it: the peak working
// set (every page it touched, the executable image's pages included) and the
// peak of its private bytes (what it allocated for itself).
//
// usage: BenchLauncher.exe <runs> -- <exe> [args...] [-- <exe> [args...]]...
// The programs take turns in each round, so that a drift of the machine falls
// on all of them alike. One line per program with the medians.
#include "package/WinHandles.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace
{
struct FProgram
{
    std::wstring CommandLine;
    std::vector<double> Milliseconds;
    std::vector<double> PeakWorkingSet;
    std::vector<double> PeakPrivate;
    DWORD LastExitCode = 0;
};

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? 0.0 : Values[Values.size() / 2];
}

bool RunOnce(FProgram& Program)
{
    STARTUPINFOW Startup{};
    Startup.cb = sizeof(Startup);
    PROCESS_INFORMATION Process{};
    std::wstring CommandLine = Program.CommandLine;
    LARGE_INTEGER Frequency{};
    LARGE_INTEGER Start{};
    LARGE_INTEGER End{};
    QueryPerformanceFrequency(&Frequency);
    QueryPerformanceCounter(&Start);
    if (!CreateProcessW(nullptr, CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup,
                        &Process))
    {
        std::fwprintf(stderr, L"cannot start %ls: %lu\n", Program.CommandLine.c_str(), GetLastError());
        return false;
    }
    const FUniqueHandle Started(Process.hProcess);
    const FUniqueHandle StartedThread(Process.hThread);
    // Wine answers memory questions about another process only while it
    // lives, so the peaks are read every millisecond until it ends; what the
    // last millisecond adds can be missed.
    PROCESS_MEMORY_COUNTERS Counters{};
    while (WaitForSingleObject(Started.Get(), 1) == WAIT_TIMEOUT)
    {
        PROCESS_MEMORY_COUNTERS Now{};
        Now.cb = sizeof(Now);
        if (GetProcessMemoryInfo(Started.Get(), &Now, sizeof(Now)))
        {
            Counters.PeakWorkingSetSize = std::max(Counters.PeakWorkingSetSize, Now.PeakWorkingSetSize);
            Counters.PeakPagefileUsage = std::max(Counters.PeakPagefileUsage, Now.PeakPagefileUsage);
        }
    }
    QueryPerformanceCounter(&End);
    GetExitCodeProcess(Started.Get(), &Program.LastExitCode);
    Program.Milliseconds.push_back(1000.0 * static_cast<double>(End.QuadPart - Start.QuadPart) /
                                   static_cast<double>(Frequency.QuadPart));
    Program.PeakWorkingSet.push_back(static_cast<double>(Counters.PeakWorkingSetSize));
    Program.PeakPrivate.push_back(static_cast<double>(Counters.PeakPagefileUsage));
    return true;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4 || std::wcscmp(argv[2], L"--") != 0)
    {
        std::fwprintf(stderr, L"usage: BenchLauncher.exe <runs> -- <exe> [args...] [-- <exe> [args...]]...\n");
        return 2;
    }
    const int Runs = _wtoi(argv[1]);
    std::vector<FProgram> Programs;
    for (int Index = 2; Index < argc; ++Index)
    {
        if (std::wcscmp(argv[Index], L"--") == 0)
        {
            Programs.emplace_back();
            continue;
        }
        std::wstring& Line = Programs.back().CommandLine;
        Line += (Line.empty() ? L"\"" + std::wstring(argv[Index]) + L"\"" : L" " + std::wstring(argv[Index]));
    }
    for (int Round = 0; Round < Runs; ++Round)
    {
        for (FProgram& Program : Programs)
        {
            if (!RunOnce(Program))
            {
                return 1;
            }
        }
    }
    for (const FProgram& Program : Programs)
    {
        std::wprintf(L"median_ms=%.2f peak_working_set_kb=%.0f peak_private_kb=%.0f exit=%lu runs=%d : %ls\n",
                     Median(Program.Milliseconds), Median(Program.PeakWorkingSet) / 1024.0,
                     Median(Program.PeakPrivate) / 1024.0, Program.LastExitCode, Runs, Program.CommandLine.c_str());
    }
    return 0;
}
