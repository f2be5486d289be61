#include "win/FWinApplication.h"

// Placeholder until detection is built: nothing found.
void FWinApplication::DetectInstalledProducts()
{
}

bool FWinApplication::HasInstalledProducts()
{
    return !RelatedProducts.empty();
}

bool FWinApplication::GetInstalledProductCode(std::wstring& ProductCode)
{
    if (!HasInstalledProducts())
    {
        return false;
    }
    ProductCode = RelatedProducts.front();
    return true;
}

bool FWinApplication::IsInstallationBroken()
{
    return bInstallationBroken;
}

std::wstring FWinApplication::GetInstalledVersion()
{
    return InstalledVersion;
}
