#include "app/FApplication.h"

#include "log/LogLine.h"
#include "package/CarriedPackage.h"
#include "package/FileSystem.h"

// Writes the carried package to MsiPath inside a fresh TempDirectory. Any
// failure ends the preparation with false, so that Run reports FileSystemError
// rather than hand the Windows Installer a missing or truncated package; the
// directory, once made, is left to the destructor.
bool FApplication::BuildMsi()
{
    const int DirectoryError = CreateDirectoryTree(TempDirectory);
    if (DirectoryError != 0)
    {
        LogLine(L"FApplication: Could not create temp directory " + QuotedPath(TempDirectory) + L" " +
                SystemErrorText(DirectoryError));
        return false;
    }
    const FFileWriteResult Written = WriteWholeFile(MsiPath, QplCarriedPackage, QplCarriedPackageSize);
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
