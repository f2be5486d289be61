#pragma once

#include <string>

// The product data directory: ProgramData\Quorvel\QuorvelPlatform when the
// process is elevated, LocalAppData\Quorvel Studios\Quorvel Platform otherwise.
// On failure returns false and leaves Directory unchanged. Creates nothing.
bool GetProductDataDirectory(std::wstring& Directory);

// The same for the given elevation rather than the process's own: the log
// file object's opening sequence is built on it, so that either kind of
// process can be prepared in one test process.
bool GetProductDataDirectory(std::wstring& Directory, bool bElevated);
