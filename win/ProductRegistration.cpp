#include "win/FWinApplication.h"

#include "registry/FRegistrationStore.h"

#include <cstddef>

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

// A repair's placeholder (its own id, or the "Manual" it adds while it removes
// the installed products) is registered only while that repair runs, or
// until an elevated run finds that it died. It is nobody's registration: it
// neither keeps the runtime for others nor stands for a caller that names
// that id, whether the repair is alive or dead. A value whose record this
// program would not have written stays a registration.
bool FWinApplication::GetRegisteredProducts(std::vector<std::wstring>& Products)
{
    const std::size_t First = Products.size();
    const bool bComplete = FRegistrationStore(*RegistryApi, *RegistryKeyFactory).GetRegisteredProducts(Products);
    DropPlaceholderIds(Products, First);
    return bComplete;
}

bool FWinApplication::IsProductRegistered(const std::wstring& Id)
{
    return FRegistrationStore(*RegistryApi, *RegistryKeyFactory).IsProductRegistered(Id) && !HasPlaceholderRecord(Id);
}

bool FWinApplication::RegisterProduct(const std::wstring& Id)
{
    return FRegistrationStore(*RegistryApi, *RegistryKeyFactory).RegisterProduct(Id);
}

// UnregisterProduct is in RepairPlaceholders.cpp: it also drops a placeholder's record.
