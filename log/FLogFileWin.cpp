#include "log/FLogFile.h"

#include "log/LogLine.h"
#include "log/LogPaths.h"
#include "log/LogRetention.h"
#include "log/LogStream.h"
#include "log/ProductDataDirectory.h"
#include "log/ProgramLogSequence.h"
#include "log/ProgramLogWin.h"
#include "log/SecurityWin.h"
#include "package/FileSystem.h"
#include "package/ProcessElevation.h"
#include "package/ProductNames.h"

namespace
{
// The known folder the product data directory lies in: the directory two
// levels up (ProgramData above Quorvel\QuorvelPlatform). Links are looked for
// below it.
std::wstring KnownFolderOf(const std::wstring& ProductDataDirectory)
{
    std::wstring Base = ProductDataDirectory;
    for (int Level = 0; Level < 2; ++Level)
    {
        const std::size_t Cut = Base.find_last_of(L'\\');
        Base = Cut == std::wstring::npos ? std::wstring() : Base.substr(0, Cut);
    }
    return Base;
}

// Creates the per-machine product data directory and puts the descriptor on
// its whole tree, replacing whatever entries anything below carried. Nothing
// is created or secured through a link at the company folder or the product
// data directory: the tree is refused instead.
bool SecureTree(const std::wstring& KnownFolder, const std::wstring& ProductDataDirectory)
{
    if (ProductDataDirectory.empty() || KnownFolder.empty() ||
        FindLinkBelow(KnownFolder, ProductDataDirectory) != 0 || CreateDirectoryTree(ProductDataDirectory) != 0 ||
        FindLinkBelow(KnownFolder, ProductDataDirectory) != 0)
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

} // namespace

FMachineTree SecureMachineTree(const std::wstring& ProductDataDirectory)
{
    const std::wstring KnownFolder = KnownFolderOf(ProductDataDirectory);
    return SecureTree(KnownFolder, ProductDataDirectory) ? FMachineTree::Secured(KnownFolder, ProductDataDirectory)
                                                         : FMachineTree::Unsecured(ProductDataDirectory);
}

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
