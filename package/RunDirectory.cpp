#include "package/RunDirectory.h"

#include "package/CarriedPackage.h"
#include "package/DirectoryCreation.h"
#include "package/PathParts.h"
#include "package/PathProbe.h"

FPackageWriteResult WriteCarriedPackage(const FMachineTree& Tree, const std::wstring& TempDirectory,
                                        const std::wstring& MsiPath, FHeldFile& Held)
{
    // A path that names no place of its own gets the file system's own
    // refusal (which touches nothing) rather than the gate's.
    int DirectoryError =
        IsAbsolutePath(TempDirectory) ? Tree.CheckPath(TempDirectory) : CreateDirectoryTree(TempDirectory);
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
    const int PackageRefused = Tree.CheckPath(MsiPath);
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

bool RemoveRunDirectory(const FMachineTree& Tree, const std::wstring& TempDirectory, int& Error)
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
    Error = Tree.RemoveTree(TempDirectory);
    return true;
}
