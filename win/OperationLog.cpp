#include "win/OperationLog.h"

#include "log/LogLine.h"
#include "log/LogPaths.h"
#include "log/ProgramLogWin.h"
#include "package/DirectoryCreation.h"
#include "package/FPlatformServices.h"
#include "package/FileSystemErrors.h"
#include "package/MachineTree.h"
#include "package/ProductNames.h"
#include "win/IMsiApi.h"

namespace
{
// Where the operation's log file ended: made, or why there is none.
enum class ELogFileOutcome
{
    Made,
    NoDataDirectory,
    TooLong,
    Refused,
};

struct FLogFile
{
    ELogFileOutcome Outcome = ELogFileOutcome::Made;
    // The file made; the name refused for its length; or the folder refused.
    std::wstring Path;
    DWORD Error = ERROR_SUCCESS;
};

// Makes the log file of one operation. The engine takes no longer path than
// LongestInstallerPath: checked on the name before anything is made, and on
// each name probed, which may carry a "(n)"; a name it would not take is
// never created.
FLogFile MakeLogFile(FPlatformServices& Platform, const FMachineTree& Tree, const wchar_t* Stem)
{
    FLogFile File;
    std::wstring DataDirectory;
    if (!Platform.GetProductDataDirectory(DataDirectory))
    {
        File.Outcome = ELogFileOutcome::NoDataDirectory;
        return File;
    }
    const std::wstring LogDirectory = LogDirectoryBelow(DataDirectory, InstallerName);
    const std::wstring Name = MakeTimestampedName(Stem);
    File.Path = LogDirectory + L"\\" + Name + L".log";
    if (File.Path.size() > LongestInstallerPath)
    {
        File.Outcome = ELogFileOutcome::TooLong;
        return File;
    }
    File.Path = LogDirectory;
    File.Error = static_cast<DWORD>(Tree.CheckPath(LogDirectory));
    if (File.Error == ERROR_SUCCESS)
    {
        File.Error = static_cast<DWORD>(CreateDirectoryTree(LogDirectory));
    }
    if (File.Error == ERROR_SUCCESS)
    {
        CreateLogFileExclusively(LogDirectory, Name, GENERIC_WRITE, File.Path, File.Error, LongestInstallerPath);
        if (File.Path.size() > LongestInstallerPath)
        {
            File.Outcome = ELogFileOutcome::TooLong;
            return File;
        }
    }
    File.Outcome = File.Error == ERROR_SUCCESS ? ELogFileOutcome::Made : ELogFileOutcome::Refused;
    return File;
}
} // namespace

void EnableOperationLog(IMsiApi& Msi, FPlatformServices& Platform, const FMachineTree& Tree, const wchar_t* Stem,
                        const wchar_t* FailureLine)
{
    const FLogFile File = MakeLogFile(Platform, Tree, Stem);
    switch (File.Outcome)
    {
    case ELogFileOutcome::NoDataDirectory:
        // No place for a log at all: the engine is asked without one.
        if (Msi.EnableLog(INSTALLLOGMODE_VERBOSE, L"", 0) != ERROR_SUCCESS)
        {
            LogLine(FailureLine);
        }
        return;
    case ELogFileOutcome::TooLong:
        LogLine(L"FWinApplication: Running the Windows Installer without a log: " + QuotedPath(File.Path) +
                L" is longer than the " + std::to_wstring(LongestInstallerPath) + L" characters it accepts " +
                SystemErrorText(PathTooLongError));
        // A null path turns off a log an earlier operation of this process set.
        Msi.EnableLog(0, nullptr, 0);
        return;
    case ELogFileOutcome::Refused:
        LogLine(L"FWinApplication: Running the Windows Installer without a log; refused " + QuotedPath(File.Path) +
                L" " + SystemErrorText(static_cast<int>(File.Error)));
        Msi.EnableLog(0, nullptr, 0);
        return;
    case ELogFileOutcome::Made:
        if (Msi.EnableLog(INSTALLLOGMODE_VERBOSE, File.Path.c_str(), 0) != ERROR_SUCCESS)
        {
            LogLine(FailureLine);
        }
        return;
    }
}
