#include "app/FApplication.h"

#include "log/LogLine.h"
#include "package/FileSystemErrors.h"
#include "package/RunDirectory.h"

// Writes the carried package to MsiPath inside a fresh TempDirectory. Any
// failure ends the preparation with false, so that Run reports FileSystemError
// rather than hand the Windows Installer a missing or truncated package; the
// directory, once made, is left to the destructor. The written package stays
// held (PackageFile) until the application object is destroyed, after the
// Windows Installer has finished with it.
bool FApplication::BuildMsi()
{
    // Refused before the directory is made, so that nothing is left behind.
    if (MsiPath.size() > LongestInstallerPath || TempDirectory.size() > LongestInstallerPath)
    {
        LogLine(L"FApplication: Could not create MSI file " + QuotedPath(MsiPath) + L": the path is longer than the " +
                std::to_wstring(LongestInstallerPath) + L" characters the Windows Installer accepts " +
                SystemErrorText(PathTooLongError));
        return false;
    }
    const FPackageWriteResult Written = WriteCarriedPackage(MachineTree, TempDirectory, MsiPath, PackageFile);
    switch (Written.FailedStep)
    {
    case EPackageWriteStep::None:
        return true;
    case EPackageWriteStep::Directory:
        LogLine(L"FApplication: Could not create temp directory " + QuotedPath(TempDirectory) + L" " +
                SystemErrorText(Written.Error));
        return false;
    case EPackageWriteStep::CreatePackage:
        LogLine(L"FApplication: Could not create MSI file " + QuotedPath(MsiPath));
        return false;
    case EPackageWriteStep::WritePackage:
        LogLine(L"FApplication: Could not write MSI file " + QuotedPath(MsiPath) + L" " +
                SystemErrorText(Written.Error));
        return false;
    }
    return false;
}

void FApplication::RemoveRunDirectory()
{
    PackageFile.Close();
    int Error = 0;
    if (::RemoveRunDirectory(MachineTree, TempDirectory, Error))
    {
        LogLine(L"FApplication: Cleaned " + QuotedPath(TempDirectory) + L" " + SystemErrorText(Error));
    }
}
