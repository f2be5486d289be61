#pragma once

#include <string>

// Removes the run's package directory with everything in it, when it exists,
// and logs the outcome. An empty path counts as not existing.
void RemoveRunDirectory(const std::wstring& TempDirectory);
