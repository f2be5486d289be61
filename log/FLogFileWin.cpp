#include "log/FLogFile.h"

#include "log/LogLine.h"
#include "log/LogPaths.h"
#include "log/LogRetention.h"
#include "log/LogStream.h"
#include "log/ProductDataDirectory.h"
#include "log/ProgramLogSequence.h"
#include "log/ProgramLogWin.h"
#include "package/DirectoryCreation.h"
#include "package/PathProbe.h"
#include "package/ProcessElevation.h"
#include "package/ProductNames.h"

bool PrepareProgramLogDirectory(const FMachineTree& Tree, const std::wstring& ProductDataDirectory,
                                std::wstring& LogDirectory)
{
    LogDirectory = LogDirectoryBelow(ProductDataDirectory, InstallerName);
    // A link at QPLInstaller or Logs, planted before the tree was secured,
    // would carry the program log out of it.
    if (Tree.CheckPath(LogDirectory) != 0)
    {
        return false;
    }
    // A new log directory is made; an existing one loses its expired logs.
    int Error = 0;
    if (ProbePath(LogDirectory, Error) == EPathState::Absent)
    {
        return CreateDirectoryTree(LogDirectory) == 0;
    }
    RemoveExpiredLogs(LogDirectory);
    return true;
}

void StartProgramLog(const std::wstring& LogDirectory)
{
    LogFileStream().Attach(OpenProgramLog(LogDirectory), /*bTextMode*/ true);
    LogLine(L"Log file opened.");
}

void EndProgramLog()
{
    FLogStream& Stream = LogFileStream();
    if (!Stream.IsOpen())
    {
        return;
    }
    LogLine(L"Log file closed.");
    Stream.Close();
}

FLogFile::FLogFile() : FLogFile(IsProcessElevated())
{
}

FLogFile::FLogFile(bool bElevated)
{
    // The stream is a function-local static: touching it first makes it
    // outlive this object.
    LogFileStream();
    std::wstring ProductDataDirectory;
    GetProductDataDirectory(ProductDataDirectory, bElevated);
    if (ProductDataDirectory.empty())
    {
        return;
    }
    Tree = bElevated ? SecureMachineTree(ProductDataDirectory) : FMachineTree::UngatedUserTree(ProductDataDirectory);
    std::wstring LogDirectory;
    if (Tree.CheckPath(ProductDataDirectory) != 0 ||
        !PrepareProgramLogDirectory(Tree, ProductDataDirectory, LogDirectory))
    {
        return;
    }
    StartProgramLog(LogDirectory);
}

FLogFile::~FLogFile()
{
    EndProgramLog();
}
