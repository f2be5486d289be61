#pragma once

#include "registry/IRegistryApi.h"
#include "registry/RegistryFactories.h"

#include <string>
#include <vector>

// The registration store: one value per product that uses the runtime, under
// HKEY_LOCAL_MACHINE\SOFTWARE\Quorvel Studios\QPL\RegisteredProducts in the
// 32-bit view, named by the product id, REG_DWORD 1. Every operation makes a
// fresh key object and releases it before returning, so a change by another
// process is seen by the next call. Nothing is logged; the callers log the
// outcome. The API object and the key factory are not owned.
class FRegistrationStore
{
public:
    FRegistrationStore(IRegistryApi& InApi, IRegistryKeyFactory& InKeyFactory) : Api(InApi), KeyFactory(InKeyFactory)
    {
    }

    // "Manual" and "QuorvelLauncher" in any letter case, a name the store holds
    // in any letter case (rewritten to the stored case), or 32 hexadecimal digits.
    bool ValidateProductId(std::wstring& InOutProductId) const;
    // Appends the names that count as registered; false when the store is missing.
    bool GetRegisteredProducts(std::vector<std::wstring>& Products) const;
    // True only for a REG_DWORD 1 under the id (up to its first NUL).
    bool IsProductRegistered(const std::wstring& ProductId) const;
    // Writes REG_DWORD 1 under the id (up to its first NUL), creating the store
    // if needed and leaving every other value alone.
    bool RegisterProduct(const std::wstring& ProductId) const;
    // Deletes the one value named exactly by the id (letter case included) and
    // nothing else, so that a product another process registers meanwhile stays
    // registered. False when the store is missing or unreadable; otherwise true
    // when that value is gone, whether deleted now or never there.
    bool UnregisterProduct(const std::wstring& ProductId) const;

private:
    IRegistryApi& Api;
    IRegistryKeyFactory& KeyFactory;
};
