// Link-time stand-ins for what the fuzz targets' code references but the host
// does not provide: the product data directory and the carried package.
#include "tests/fuzz/support/FuzzPlatform.h"

#include "log/ProductDataDirectory.h"
#include "package/CarriedPackage.h"

namespace
{
bool bDirectoryAvailable = true;
}

void SetFuzzProductDataDirectoryAvailable(bool bAvailable)
{
    bDirectoryAvailable = bAvailable;
}

bool GetProductDataDirectory(std::wstring& Directory)
{
    if (!bDirectoryAvailable)
    {
        return false;
    }
    Directory = L"C:\\ProgramData\\Quorvel\\QuorvelPlatform";
    return true;
}

// A few bytes: nothing in a fuzz run writes the package.
extern "C" const unsigned char QplCarriedPackage[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
extern "C" const std::size_t QplCarriedPackageSize = sizeof(QplCarriedPackage);
