#include "win/ProductRegistrations.h"

#include "log/LogLine.h"
#include "registry/FRegistrationStore.h"

#include <cstddef>

bool FProductRegistrations::ValidateProductId(std::wstring& InOutProductId, bool bUninstall) const
{
    return FRegistrationStore(Api, Keys).ValidateProductId(InOutProductId, bUninstall);
}

bool FProductRegistrations::GetRegisteredProducts(std::vector<std::wstring>& Products) const
{
    const std::size_t First = Products.size();
    const bool bComplete = FRegistrationStore(Api, Keys).GetRegisteredProducts(Products);
    Records.DropFrom(Products, First);
    return bComplete;
}

bool FProductRegistrations::IsProductRegistered(const std::wstring& Id) const
{
    return FRegistrationStore(Api, Keys).IsProductRegistered(Id) && !Records.Has(Id);
}

bool FProductRegistrations::CountsAsRegistered(const std::wstring& Id) const
{
    return FRegistrationStore(Api, Keys).CountsAsRegistered(Id);
}

bool FProductRegistrations::RegisterProduct(const std::wstring& Id) const
{
    return FRegistrationStore(Api, Keys).RegisterProduct(Id);
}

bool FProductRegistrations::UnregisterProduct(const std::wstring& Id) const
{
    const FRegistrationStore Store(Api, Keys);
    const bool bGone = Store.UnregisterProduct(Id);
    // A placeholder's record goes with its registration, and only then: while
    // the registration stays, the record lets a later run take it away. With
    // no store at all (a repair whose reinstall failed on a machine that never
    // had one) nothing is registered, and the record goes too.
    if (bGone || Store.IsMissing())
    {
        Records.Delete(Id);
    }
    return bGone;
}

void FProductRegistrations::RecordPlaceholderId(const std::wstring& Id) const
{
    Records.Record(Id);
}

void FProductRegistrations::RemovePlaceholdersOfDeadRuns(const std::optional<std::wstring>& OwnProductId) const
{
    for (const std::wstring& Name : Records.OfDeadOwners(OwnProductId))
    {
        // Never the empty name: the default value would name no placeholder.
        if (Name.empty())
        {
            Records.Delete(Name);
            continue;
        }
        // A repair killed after it started its reinstall leaves the reinstall
        // running, waiting for the lock that this run holds; once it has the
        // lock it registers the id. Without its record the id would then be
        // taken for a product's and keep the runtime for good, so an id not
        // registered yet keeps its record while the reinstall may run. A
        // registered one goes: the reinstall registers at its end alone.
        if (!CountsAsRegistered(Name) && Records.OwnersChildRuns(Name))
        {
            LogLine(L"FWinApplication: Keeping the placeholder record " + Name +
                    L": the repair that did not finish started a process that still runs");
            continue;
        }
        LogLine(L"FWinApplication: Unregistering the placeholder productid of a repair that did not finish " + Name);
        // A placeholder its reinstall never registered has only the record to go.
        if (!UnregisterProduct(Name) && !CountsAsRegistered(Name))
        {
            Records.Delete(Name);
        }
    }
}
