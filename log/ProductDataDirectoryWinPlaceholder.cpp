#include "log/ProductDataDirectory.h"

// Placeholder until the log directory is built: the Windows build answers
// "no product data directory", which the application treats as "no place for
// a package" (a fresh installation then ends with FileSystemError). Delete
// this file when the real GetProductDataDirectory arrives.
bool GetProductDataDirectory(std::wstring&)
{
    return false;
}
