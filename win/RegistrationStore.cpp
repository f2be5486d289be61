#include "win/FWinApplication.h"

#include "registry/FRegistrationStore.h"

// The registration store through the application's registry layer; a fresh
// store object (and within it a fresh key object) for every call.

bool FWinApplication::ValidateProductId(std::wstring& InOutProductId)
{
    return FRegistrationStore(*RegistryApi, *RegistryKeyFactory).ValidateProductId(InOutProductId);
}

bool FWinApplication::GetRegisteredProducts(std::vector<std::wstring>& Products)
{
    return FRegistrationStore(*RegistryApi, *RegistryKeyFactory).GetRegisteredProducts(Products);
}

bool FWinApplication::IsProductRegistered(const std::wstring& Id)
{
    return FRegistrationStore(*RegistryApi, *RegistryKeyFactory).IsProductRegistered(Id);
}

bool FWinApplication::RegisterProduct(const std::wstring& Id)
{
    return FRegistrationStore(*RegistryApi, *RegistryKeyFactory).RegisterProduct(Id);
}

bool FWinApplication::UnregisterProduct(const std::wstring& Id)
{
    return FRegistrationStore(*RegistryApi, *RegistryKeyFactory).UnregisterProduct(Id);
}
