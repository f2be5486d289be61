// Times what the machine-wide lock adds to a run that nobody else competes
// with: making the lock object, taking it and giving it up again, as an
// elevated run does once (the hot run included, since every process under
// Wine is elevated). Each round is a new object, so the namespace and mutex
// are opened afresh as in a new process; the first round also pays for the
// first use of the calls.
//
// usage: MachineLockBench.exe [rounds]
// one line "machine_lock: first=<ms> median=<ms> p90=<ms> max=<ms>" goes to
// standard output.
#include "bench/BenchClock.h"
#include "win/MachineLock.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <vector>

int wmain(int Count, wchar_t** Arguments)
{
    const int Rounds = Count > 1 ? std::max(1, _wtoi(Arguments[1])) : 200;
    std::vector<double> Times;
    for (int Round = 0; Round < Rounds; ++Round)
    {
        const double Start = NowMilliseconds();
        {
            FMachineLock Lock(0);
            EInstallResult Failure = Success;
            if (!Lock.Acquire(Failure))
            {
                std::printf("machine_lock: not taken (%d)\n", static_cast<int>(Failure));
                return 1;
            }
        }
        Times.push_back(NowMilliseconds() - Start);
    }
    const double First = Times.front();
    std::sort(Times.begin(), Times.end());
    std::printf("machine_lock: rounds=%d first=%.3f median=%.3f p90=%.3f max=%.3f\n", Rounds, First,
                Times[Times.size() / 2], Times[Times.size() * 9 / 10], Times.back());
    return 0;
}
