#include "package/RunDirectory.h"

#include "package/CarriedPackage.h"
#include "package/MachineTree.h"

FPackageWriteResult WriteCarriedPackage(const std::wstring& TempDirectory, const std::wstring& MsiPath,
                                        FHeldFile& Held)
{
    int DirectoryError = CheckMachineTreePath(TempDirectory);
    if (DirectoryError == 0)
    {
        DirectoryError = CreateDirectoryTree(TempDirectory);
    }
    if (DirectoryError != 0)
    {
        return {EPackageWriteStep::Directory, DirectoryError};
    }
    // Checked again once the directory is there: a link at the run directory
    // itself or at the package's own name is refused as well.
    const int PackageRefused = CheckMachineTreePath(MsiPath);
    if (PackageRefused != 0)
    {
        return {EPackageWriteStep::CreatePackage, PackageRefused};
    }
    const FFileWriteResult Written = WriteWholeFile(MsiPath, QplCarriedPackage, QplCarriedPackageSize, Held);
    switch (Written.FailedStep)
    {
    case EFileStep::None:
        return {};
    case EFileStep::Open:
        return {EPackageWriteStep::CreatePackage, Written.Error};
    default:
        return {EPackageWriteStep::WritePackage, Written.Error};
    }
}

bool RemoveRunDirectory(const std::wstring& TempDirectory, int& Error)
{
    if (!IsAbsolutePath(TempDirectory))
    {
        return false;
    }
    // When the check itself fails (access denied, say) the removal is still
    // tried: its result says more than the failed check would.
    int ProbeError = 0;
    if (ProbePath(TempDirectory, ProbeError) == EPathState::Absent)
    {
        return false;
    }
    const int Refused = CheckMachineTreePath(TempDirectory);
    Error = Refused != 0 ? Refused : RemoveDirectoryTree(TempDirectory);
    return true;
}
