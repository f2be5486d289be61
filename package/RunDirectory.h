#pragma once

#include <string>

// Removes the run's package directory with everything in it, when it exists,
// and logs the outcome. An empty path counts as not existing. Nothing is
// removed through a link in the per-machine tree (log/MachineTree.h): the
// line then carries that refusal's error.
void RemoveRunDirectory(const std::wstring& TempDirectory);
