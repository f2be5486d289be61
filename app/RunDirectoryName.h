#pragma once

#include "package/FPlatformServices.h"

#include <string>

// Where a run puts its package: a directory of its own below the product
// data directory's installer folder, named after a new UUID, and the package
// file in it.
struct FRunDirectoryName
{
    std::wstring TempDirectory;
    std::wstring MsiPath;
};

// The run's directory below DataDirectory. Without a product data directory
// (empty) there is none at all, both paths empty: a relative path would put
// the 256 MB package into the working directory, which for an elevated
// process is System32.
FRunDirectoryName NameRunDirectory(const std::wstring& DataDirectory, const FUuidBytes& Uuid);
