#pragma once

#include "package/HeldFileWrite.h"
#include "package/MachineTree.h"

#include <string>

// The run's package directory: the carried package written into it, and the
// directory removed with everything in it. Nothing here logs; the application
// reports each outcome. Nothing is created, written or removed unless the
// tree's gate lets it through (package/MachineTree.h).

// Which step of writing the package failed.
enum class EPackageWriteStep
{
    None,          // the package is written and held
    Directory,     // the directory could not be made (or is refused)
    CreatePackage, // the package file could not be created (or is refused)
    WritePackage,  // a short write or a failed close: the file is not the package
};

struct FPackageWriteResult
{
    EPackageWriteStep FailedStep = EPackageWriteStep::None;
    int Error = 0; // the platform's error of the failed step; 0 when unknown
};

// Makes TempDirectory (and what is missing above it) and writes the carried
// package to MsiPath in it. On success the written file stays held in Held:
// nobody else can change, replace or delete it until Held is closed. The
// directory, once made, is left in place on failure for the caller's removal.
FPackageWriteResult WriteCarriedPackage(const FMachineTree& Tree, const std::wstring& TempDirectory,
                                        const std::wstring& MsiPath, FHeldFile& Held);

// Removes TempDirectory with everything in it. False when there is nothing of
// this run's to remove: the path is empty or relative (never made into a
// directory) or nothing stands there. Otherwise true, with Error holding the
// removal's result (0 when removed, or the refusal's error).
bool RemoveRunDirectory(const FMachineTree& Tree, const std::wstring& TempDirectory, int& Error);
