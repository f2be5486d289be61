#pragma once

#include "registry/IRegistryApi.h"
#include "registry/RegistryFactories.h"

#include <string>
#include <vector>

// The registration store: one value per product that uses the runtime, under
// HKEY_LOCAL_MACHINE\SOFTWARE\Quorvel Studios\QPL\RegisteredProducts in the
// 32-bit view, named by the product id, REG_DWORD 1. Every operation reads the
// registry afresh, so a change by another process is seen by the next call.
// Nothing is logged; the callers log the outcome. The API object and the key
// factory are not owned.
//
// A product counts as registered when its value is a REG_DWORD other than 0 or
// a REG_SZ holding "true" outside double quotation marks (the form products
// wrote before REG_DWORD 1). The queries read one value by name where they can,
// so that their cost does not grow with the number of registered products;
// only the operations that need every name list the store.
class FRegistrationStore
{
public:
    FRegistrationStore(IRegistryApi& InApi, IRegistryKeyFactory& InKeyFactory) : Api(InApi), KeyFactory(InKeyFactory)
    {
    }

    // "Manual" and "QuorvelLauncher" in any letter case, a name the store holds
    // in any letter case (rewritten to the stored case), or 32 hexadecimal
    // digits; never the empty id. With bStoredLetterCase clear, 32 hexadecimal
    // digits are accepted as given without reading the store: they are valid
    // whatever it holds, and it could only change their letter case.
    bool ValidateProductId(std::wstring& InOutProductId, bool bStoredLetterCase = true) const;
    // Appends the names that count as registered, in ascending order of their
    // code units; never the empty name of the default value. True when the list is complete: the store is missing (it
    // holds no product) or every value in it was read. False when the store
    // exists but could not be opened, listed or read whole: a product may then
    // be missing from the list.
    bool GetRegisteredProducts(std::vector<std::wstring>& Products) const;
    // True only for a REG_DWORD 1 under the id (up to its first NUL): the
    // registration is in the form this program writes.
    bool IsProductRegistered(const std::wstring& ProductId) const;
    // True when the value under the id (up to its first NUL) counts as registered,
    // in any of the forms above.
    bool CountsAsRegistered(const std::wstring& ProductId) const;
    // Writes REG_DWORD 1 under the id (up to its first NUL), creating the store
    // if needed and leaving every other value alone.
    bool RegisterProduct(const std::wstring& ProductId) const;
    // Deletes the one value named by the id in any letter case (as the registry
    // matches names) and nothing else, so that a product another process
    // registers meanwhile stays registered. False when the store is missing or cannot be opened for
    // writing, or when the listing stopped before it could tell whether the
    // value is there; otherwise true when that value is gone, whether deleted
    // now or never there. Another value that cannot be read does not keep this
    // one in place.
    bool UnregisterProduct(const std::wstring& ProductId) const;
    // True only when the store's key is not there at all; false when it is, or
    // when it exists but cannot be opened.
    bool IsMissing() const;

private:
    IRegistryApi& Api;
    IRegistryKeyFactory& KeyFactory;
};
