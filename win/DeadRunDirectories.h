#pragma once

#include "package/MachineTree.h"

class FPlatformServices;

#include <string>

// Removes, from the folder that holds the per-run directories (InstallerFolder,
// the "QPLInstaller" folder of the per-machine product data directory), every
// directory named as a run names its own: 32 upper-case hexadecimal digits.
// Called under the machine-wide lock, when no live run of the family has such
// a directory, so each one is the leftover of a run that was killed or lost
// power, with the 256 MB package still in it.
//
// Nothing is removed unless the tree's gate lets the folder through: a tree
// this process did not secure, or a link anywhere from the known folder down
// to the folder, refuses the whole sweep with one line naming the folder and
// the error. Links are never followed: a link that carries a run's name is
// left alone, and each removal walks its directory without being led out of
// it (FMachineTree::RemoveTree). Each removal is logged with its outcome.
void RemoveDeadRunDirectories(const FMachineTree& Tree, const std::wstring& InstallerFolder);

// The same for the installer's folder of the product data directory
// (FMachineTree::DataDirectory); nothing when none is named.
void RemoveDeadRunDirectories(FPlatformServices& Platform, const FMachineTree& Tree);

// Whether the name is one that a run gives its own directory.
bool IsRunDirectoryName(const std::wstring& Name);
