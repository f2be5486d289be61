#pragma once

#include <string>

// The product data directory: ProgramData\Quorvel\QuorvelPlatform when the
// process is elevated, LocalAppData\Quorvel Studios\Quorvel Platform otherwise.
// On failure returns false and leaves Directory unchanged. Creates nothing.
bool GetProductDataDirectory(std::wstring& Directory);
