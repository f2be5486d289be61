#pragma once

#include "win/PlaceholderRecords.h"

#include <optional>
#include <string>
#include <vector>

class IRegistryApi;
class IRegistryKeyFactory;

// The registration store as a run sees it: the store's values less the
// placeholder ids of repairs. A repair's placeholder (its own id, or the
// "Manual" it adds while it removes the installed products) is registered
// only while that repair runs, or until an elevated run finds that it died. It
// is nobody's registration: it neither keeps the runtime for others nor stands
// for a caller that names that id, whether the repair is alive or dead. A
// value whose record this program would not have written stays a
// registration.
//
// Made for each operation, over the application's registry layer; a fresh
// store object (and within it a fresh key object) for every call.
class FProductRegistrations
{
public:
    FProductRegistrations(IRegistryApi& InApi, IRegistryKeyFactory& InKeys) : Api(InApi), Keys(InKeys), Records(InApi)
    {
    }

    // 32 hexadecimal digits are valid whatever the store holds; the store
    // could only give them its letter case. An uninstall needs that case,
    // because it deletes the value of exactly that name and counts the other
    // products by exact name, and it lists the whole store anyway. Every other
    // run takes the id as given and reads the caller's one value by name: the
    // registry finds it in any letter case, so the run decides the same, and
    // its cost does not grow with the number of registered products.
    bool ValidateProductId(std::wstring& InOutProductId, bool bUninstall) const;
    bool GetRegisteredProducts(std::vector<std::wstring>& Products) const;
    bool IsProductRegistered(const std::wstring& Id) const;
    // Whether the store holds the id in any form that counts, placeholder or not.
    bool CountsAsRegistered(const std::wstring& Id) const;
    bool RegisterProduct(const std::wstring& Id) const;
    // A placeholder's record goes with its registration.
    bool UnregisterProduct(const std::wstring& Id) const;
    void RecordPlaceholderId(const std::wstring& Id) const;

    // Unregisters the placeholder of every repair whose process died before
    // it could; called under the machine-wide lock. OwnProductId: see
    // FPlaceholderRecords::OfDeadOwners.
    void RemovePlaceholdersOfDeadRuns(const std::optional<std::wstring>& OwnProductId) const;

private:
    IRegistryApi& Api;
    IRegistryKeyFactory& Keys;
    FPlaceholderRecords Records;
};
