// Times what the machine-wide lock adds to a run that nobody else competes
// with: finding, opening and checking the lock's folder and file, taking the
// lock and giving it up again, as an elevated run does once (the hot run
// included, since every process under Wine is elevated). Each round is a new
// lock object, which opens both again as a new run does; the first round
// also makes them where they are missing, and pays for the first use of the
// calls.
//
// It also times the other step an elevated run takes before it detects
// anything: looking for the directories of runs that died, in a QPLInstaller
// folder that holds only "Logs" (the hot run's case; the folder is made when
// missing), through the tree the program log's opening secured, as the run
// does. A sweep the tree's
// gate refused would time only the refusal, so the benchmark fails instead.
//
// usage: MachineLockBench.exe [rounds]
// two lines "machine_lock: ..." and "dead_run_sweep: ..." (first round,
// median, 90th percentile and largest, in milliseconds) go to standard output.
#include "bench/BenchClock.h"
#include "log/ProductDataDirectory.h"
#include "log/ProgramLogSequence.h"
#include "package/DirectoryCreation.h"
#include "win/DeadRunDirectories.h"
#include "win/MachineLock.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace
{
void Report(const char* Name, std::vector<double> Times)
{
    const double First = Times.front();
    std::sort(Times.begin(), Times.end());
    std::printf("%s: rounds=%d first=%.3f median=%.3f p90=%.3f max=%.3f\n", Name, static_cast<int>(Times.size()),
                First, Times[Times.size() / 2], Times[Times.size() * 9 / 10], Times.back());
}
} // namespace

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
    Report("machine_lock", Times);

    std::wstring DataDirectory;
    if (!GetProductDataDirectory(DataDirectory, true))
    {
        return 1;
    }
    const std::wstring Folder = DataDirectory + L"\\QPLInstaller";
    const FMachineTree Tree = SecureMachineTree(DataDirectory);
    CreateDirectoryTree(Folder + L"\\Logs");
    if (const int Refused = Tree.CheckPath(Folder); Refused != 0)
    {
        std::printf("dead_run_sweep: the tree's gate refuses the folder (%d)\n", Refused);
        return 1;
    }
    Times.clear();
    for (int Round = 0; Round < Rounds; ++Round)
    {
        const double Start = NowMilliseconds();
        RemoveDeadRunDirectories(Tree, Folder);
        Times.push_back(NowMilliseconds() - Start);
    }
    Report("dead_run_sweep", Times);
    return 0;
}
