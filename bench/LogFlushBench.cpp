// What writing out the program log before each wait and engine call costs a
// hot run: the product's own log stream and file (`FLogStream`,
// `CreateProgramLogFile`) receive the 21 lines of a hot run, once buffered to
// the end of the run, once written out where the hot run writes them out (before
// the first and the second engine call, after 2 and 3 lines). Only the file
// output is timed: the debugger output and standard output are the same either
// way. The two forms take turns, in a log directory of their own.
//
// usage: LogFlushBench.exe <log directory> [runs]
// Prints one line: "log_flush: runs=<n> buffered_us=<median> flushed_us=<median>
// extra_us=<difference of the medians>".
#include "bench/BenchClock.h"
#include "log/LogStream.h"
#include "log/ProgramLogWin.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace
{
constexpr int HotRunLines = 21;
// After these lines the hot run reaches an engine call with something new in
// the buffer: the first related-product query, then the second one.
constexpr int FlushAfter[] = {2, 3};

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

// One hot run's log: a new file, its lines, the close. Microseconds.
double OneLog(const std::wstring& Directory, int Index, bool bFlushed)
{
    const std::wstring Line = L"[2026.12.16-00.18.06:894][---]FWinApplication: Found installed product "
                              L"{3F6A0C1E-7B2D-4E59-A8C4-1D9E2B7F6A30}\n";
    std::wstring Path;
    const double Start = NowMilliseconds();
    FLogStream Stream;
    Stream.Attach(CreateProgramLogFile(Directory, L"bench-" + std::to_wstring(Index), Path), true);
    for (int Number = 1; Number <= HotRunLines; ++Number)
    {
        Stream.Write(Line);
        if (bFlushed && std::find(std::begin(FlushAfter), std::end(FlushAfter), Number) != std::end(FlushAfter))
        {
            Stream.Flush();
        }
    }
    Stream.Close();
    const double Elapsed = (NowMilliseconds() - Start) * 1000.0;
    DeleteFileW(Path.c_str());
    return Elapsed;
}
} // namespace

int wmain(int Count, wchar_t** Arguments)
{
    if (Count < 2)
    {
        std::fprintf(stderr, "usage: LogFlushBench.exe <log directory> [runs]\n");
        return 2;
    }
    const std::wstring Directory = Arguments[1];
    const int Runs = Count > 2 ? std::max(1, static_cast<int>(std::wcstol(Arguments[2], nullptr, 10))) : 2000;
    CreateDirectoryW(Directory.c_str(), nullptr);
    std::vector<double> Buffered;
    std::vector<double> Flushed;
    for (int Run = 0; Run < Runs; ++Run)
    {
        Buffered.push_back(OneLog(Directory, 2 * Run, false));
        Flushed.push_back(OneLog(Directory, 2 * Run + 1, true));
    }
    const double BufferedUs = Median(Buffered);
    const double FlushedUs = Median(Flushed);
    std::printf("log_flush: runs=%d buffered_us=%.2f flushed_us=%.2f extra_us=%.2f\n", Runs, BufferedUs, FlushedUs,
                FlushedUs - BufferedUs);
    return 0;
}
