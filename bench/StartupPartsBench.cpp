// Times the two parts of the log file object's start-up that grow with the log
// directory, alone and with the product's own steps (log/ProgramLogSequence.h), in
// the product's order: the descriptor put on the whole per-machine tree, and
// the log directory's preparation, which is the retention pass over it.
//
// usage: StartupPartsBench.exe
#include <windows.h>

#include "bench/BenchClock.h"

#include "log/ProductDataDirectory.h"
#include "log/ProgramLogSequence.h"

#include <cstdio>

int wmain()
{
    std::wstring Directory;
    if (!GetProductDataDirectory(Directory, /*bElevated*/ true))
    {
        return 1;
    }
    const double Start = NowMilliseconds();
    const FMachineTree Tree = SecureMachineTree(Directory);
    const bool bApplied = Tree.IsSecured();
    const double Applied = NowMilliseconds();
    std::wstring LogDirectory;
    const bool bPrepared = bApplied && PrepareProgramLogDirectory(Tree, Directory, LogDirectory);
    const double Retained = NowMilliseconds();
    std::printf("retention_ms=%.1f descriptor_ms=%.1f applied=%d\n", Retained - Applied, Applied - Start,
                bApplied && bPrepared ? 1 : 0);
    return bApplied && bPrepared ? 0 : 1;
}
