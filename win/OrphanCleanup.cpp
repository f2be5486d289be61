#include "win/FWinApplication.h"

// Placeholder until orphan cleanup is built: nothing forgotten.
bool FWinApplication::ForgetOrphanedProduct(const std::wstring&)
{
    return false;
}

bool FWinApplication::ForgetOrphanedProducts()
{
    return false;
}
