#include "win/FWinApplication.h"

// Placeholder until the registration store is built: nothing registered.
bool FWinApplication::ValidateProductId(std::wstring&)
{
    return false;
}

bool FWinApplication::GetRegisteredProducts(std::vector<std::wstring>&)
{
    return false;
}

bool FWinApplication::IsProductRegistered(const std::wstring&)
{
    return false;
}

bool FWinApplication::RegisterProduct(const std::wstring&)
{
    return false;
}

bool FWinApplication::UnregisterProduct(const std::wstring&)
{
    return false;
}
