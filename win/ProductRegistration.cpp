#include "win/FWinApplication.h"

#include "registry/FRegistrationStore.h"

// The registration store through the application's registry layer; a fresh
// store object (and within it a fresh key object) for every call.

// 32 hexadecimal digits are valid whatever the store holds; the store could
// only give them its letter case. An uninstall needs that case, because it
// deletes the value of exactly that name and counts the other products by exact
// name, and it lists the whole store anyway. Every other run takes the id as
// given and reads the caller's one value by name: the registry finds it in any
// letter case, so the run decides the same, and its cost does not grow with
// the number of registered products.
bool FWinApplication::ValidateProductId(std::wstring& InOutProductId)
{
    return FRegistrationStore(*RegistryApi, *RegistryKeyFactory).ValidateProductId(InOutProductId, bUninstall);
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

// UnregisterProduct is in RepairPlaceholders.cpp: it also drops a placeholder's record.
