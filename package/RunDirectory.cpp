#include "package/RunDirectory.h"

#include "log/LogLine.h"
#include "log/MachineTree.h"
#include "package/FileSystem.h"

void RemoveRunDirectory(const std::wstring& TempDirectory)
{
    // A path that is empty or relative was never made into a directory by
    // BuildMsi, so there is nothing of this run's to remove.
    if (!IsAbsolutePath(TempDirectory))
    {
        return;
    }
    // When the check itself fails (access denied, say) the removal is still
    // tried: its result, logged below, says more than the failed check would.
    int ProbeError = 0;
    if (ProbePath(TempDirectory, ProbeError) == EPathState::Absent)
    {
        return;
    }
    const int Refused = CheckMachineTreePath(TempDirectory);
    const int Error = Refused != 0 ? Refused : RemoveDirectoryTree(TempDirectory);
    LogLine(L"FApplication: Cleaned " + QuotedPath(TempDirectory) + L" " + SystemErrorText(Error));
}
