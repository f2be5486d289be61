#pragma once

#include <string>

// Removes, from the folder that holds the per-run directories (InstallerFolder,
// the "QPLInstaller" folder of the per-machine product data directory), every
// directory named as a run names its own: 32 upper-case hexadecimal digits.
// Called under the machine-wide lock, when no live run of the family has such
// a directory, so each one is the leftover of a run that was killed or lost
// power, with the 256 MB package still in it.
//
// Links are never followed: nothing is done when the folder itself is a link,
// a link that carries a run's name is left alone, and a link inside a run's
// directory is removed itself, never what it points to. Each removal is
// logged with its outcome.
void RemoveDeadRunDirectories(const std::wstring& InstallerFolder);

// Whether the name is one that a run gives its own directory.
bool IsRunDirectoryName(const std::wstring& Name);
