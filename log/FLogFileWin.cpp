#include "log/FLogFile.h"

#include "log/LogLine.h"
#include "log/LogPaths.h"
#include "log/LogRetention.h"
#include "log/LogStream.h"
#include "log/ProcessElevation.h"
#include "log/ProductDataDirectory.h"
#include "log/ProgramLogWin.h"
#include "log/SecurityWin.h"
#include "package/FileSystem.h"

namespace
{
// Creates the per-machine product data directory and puts the descriptor on
// its whole tree, replacing whatever entries anything below carried.
bool SecureMachineTree(const std::wstring& ProductDataDirectory)
{
    if (ProductDataDirectory.empty() || CreateDirectoryTree(ProductDataDirectory) != 0)
    {
        return false;
    }
    // Needed to make SYSTEM, not one of this token's own identities, the owner.
    SetPrivilege(SE_RESTORE_NAME, true);
    const bool bApplied = ApplySecurityDescriptor(SE_FILE_OBJECT, ProductDataDirectory, MachineTreeSddl,
                                                  /*bWholeTree*/ true, /*bInheritFromParent*/ false,
                                                  /*bResetTree*/ true);
    SetPrivilege(SE_RESTORE_NAME, false);
    return bApplied;
}

// A new log directory is made; an existing one loses its expired logs.
bool PrepareLogDirectory(const std::wstring& LogDirectory)
{
    int Error = 0;
    if (ProbePath(LogDirectory, Error) == EPathState::Absent)
    {
        return CreateDirectoryTree(LogDirectory) == 0;
    }
    RemoveExpiredLogs(LogDirectory);
    return true;
}
} // namespace

FLogFile::FLogFile() : FLogFile(IsProcessElevated())
{
}

FLogFile::FLogFile(bool bElevated)
{
    // The stream is a function-local static: touching it first makes it
    // outlive this object.
    FLogStream& Stream = LogFileStream();
    std::wstring ProductDataDirectory;
    GetProductDataDirectory(ProductDataDirectory, bElevated);
    if ((bElevated && !SecureMachineTree(ProductDataDirectory)) || ProductDataDirectory.empty())
    {
        return;
    }
    const std::wstring LogDirectory = LogDirectoryBelow(ProductDataDirectory, L"QPLInstaller");
    if (!PrepareLogDirectory(LogDirectory))
    {
        return;
    }
    // A file that cannot be made leaves the stream closed; the line still
    // reaches the debugger output and standard output.
    Stream.Attach(OpenProgramLog(LogDirectory), /*bTextMode*/ true);
    LogLine(L"Log file opened.");
}

FLogFile::~FLogFile()
{
    FLogStream& Stream = LogFileStream();
    if (!Stream.IsOpen())
    {
        return;
    }
    LogLine(L"Log file closed.");
    Stream.Close();
}
