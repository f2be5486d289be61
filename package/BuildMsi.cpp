#include "app/FApplication.h"

#include "log/LogLine.h"
#include "log/MachineTree.h"
#include "package/CarriedPackage.h"
#include "package/FileSystem.h"

// Writes the carried package to MsiPath inside a fresh TempDirectory. Any
// failure ends the preparation with false, so that Run reports FileSystemError
// rather than hand the Windows Installer a missing or truncated package; the
// directory, once made, is left to the destructor.
//
// In the per-machine tree nothing is created or written when the tree could
// not be secured or through a link (log/MachineTree.h); such a run ends with
// FileSystemError. The written package stays held (PackageFile) until the
// application object is destroyed, after the Windows Installer has finished
// with it: nobody else can change, replace or delete it in between.
bool FApplication::BuildMsi()
{
    int DirectoryError = CheckMachineTreePath(TempDirectory);
    if (DirectoryError == 0)
    {
        DirectoryError = CreateDirectoryTree(TempDirectory);
    }
    if (DirectoryError != 0)
    {
        LogLine(L"FApplication: Could not create temp directory " + QuotedPath(TempDirectory) + L" " +
                SystemErrorText(DirectoryError));
        return false;
    }
    // Checked again once the directory is there: a link at the run directory
    // itself or at the package's own name is refused as well.
    if (CheckMachineTreePath(MsiPath) != 0)
    {
        LogLine(L"FApplication: Could not create MSI file " + QuotedPath(MsiPath));
        return false;
    }
    const FFileWriteResult Written = WriteWholeFile(MsiPath, QplCarriedPackage, QplCarriedPackageSize, PackageFile);
    if (Written.FailedStep == EFileStep::None)
    {
        return true;
    }
    if (Written.FailedStep == EFileStep::Open)
    {
        LogLine(L"FApplication: Could not create MSI file " + QuotedPath(MsiPath));
        return false;
    }
    // A short write (a full disk) or a failed close: the file is not the package.
    LogLine(L"FApplication: Could not write MSI file " + QuotedPath(MsiPath) + L" " + SystemErrorText(Written.Error));
    return false;
}
