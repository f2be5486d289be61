// Times the two parts of the log file object's start-up that grow with the log
// directory, alone: the retention pass over the log directory, and the
// descriptor put on the whole per-machine tree.
//
// usage: StartupPartsBench.exe
#include <windows.h>

#include "bench/BenchClock.h"

#include "log/LogPaths.h"
#include "log/LogRetention.h"
#include "log/ProductDataDirectory.h"
#include "log/SecurityWin.h"

#include <cstdio>

int wmain()
{
    std::wstring Directory;
    if (!GetProductDataDirectory(Directory, /*bElevated*/ true))
    {
        return 1;
    }
    const double Start = NowMilliseconds();
    RemoveExpiredLogs(LogDirectoryBelow(Directory, L"QPLInstaller"));
    const double Retained = NowMilliseconds();
    SetPrivilege(SE_RESTORE_NAME, true);
    const bool bApplied = ApplySecurityDescriptor(SE_FILE_OBJECT, Directory, MachineTreeSddl, true, false, true);
    const double Applied = NowMilliseconds();
    std::printf("retention_ms=%.1f descriptor_ms=%.1f applied=%d\n", Retained - Start, Applied - Retained,
                bApplied ? 1 : 0);
    return bApplied ? 0 : 1;
}
