#include "registry/FRegistrationStore.h"

#include "package/PathJoin.h"
#include "package/ProductNames.h"
#include "package/TextRules.h"
#include "registry/FRegistryHandle.h"
#include "registry/FRegistryValue.h"
#include "registry/FStringHelper.h"
#include "registry/IRegistryKey.h"
#include "registry/IRegistryNode.h"
#include "registry/IRegistryValue.h"
#include "registry/RegistryListing.h"
#include "registry/RegistryNameOrder.h"

#include <algorithm>
#include <memory>

namespace
{
const HKEY StoreRoot = HKEY_LOCAL_MACHINE;
const std::wstring StorePath = JoinPath(ProductRecordPath, RegistrationStoreKey);
constexpr std::size_t HexIdLength = 32;

bool IsHexDigit(wchar_t C)
{
    return (C >= L'0' && C <= L'9') || (C >= L'a' && C <= L'f') || (C >= L'A' && C <= L'F');
}

bool IsHexProductId(const std::wstring& Id)
{
    return Id.size() == HexIdLength && std::all_of(Id.begin(), Id.end(), IsHexDigit);
}

// The value name the registry would see for this id: its text up to the first NUL.
std::wstring ValueNameOf(const std::wstring& Id)
{
    return std::wstring(Id.c_str());
}

bool ValueCounts(const IRegistryValue& Value)
{
    switch (Value.GetType())
    {
    case REG_SZ:
        return FStringHelper::Strfind(Value.GetString().c_str(), L"true", false) != nullptr;
    case REG_DWORD:
        return Value.GetDword() != 0;
    default:
        return false;
    }
}
// Every value name of the open store, in ascending order of code units; false
// when a name could not be listed.
bool ListStoreNames(IRegistryApi& Api, HKEY Store, std::vector<std::wstring>& Names)
{
    const bool bEveryName = ListEveryValueName(Api, Store, Names);
    std::sort(Names.begin(), Names.end(), FRegistryNameLess());
    // A name cut at a NUL inside it may repeat one that is there in full.
    Names.erase(std::unique(Names.begin(), Names.end()), Names.end());
    return bEveryName;
}

// The one value under the id's name, read by name: the registry finds it in one
// query, however many products are registered. False when the store or the
// value is missing or cannot be read.
bool ReadValueByName(IRegistryApi& Api, const std::wstring& ProductId, FRegistryValue& Value)
{
    FRegistryHandle Store(Api);
    if (Store.Open(StoreRoot, StorePath, KEY_READ) != ERROR_SUCCESS)
    {
        return false;
    }
    return Value.Load(Store.Get(), ValueNameOf(ProductId));
}
} // namespace

bool FRegistrationStore::ValidateProductId(std::wstring& InOutProductId, bool bStoredLetterCase) const
{
    // The default value has the empty name: an empty id would name it.
    if (InOutProductId.empty())
    {
        return false;
    }
    for (const wchar_t* Fixed : {ManualId, LauncherId})
    {
        if (EqualsIgnoreAsciiCase(InOutProductId, Fixed))
        {
            InOutProductId = Fixed;
            return true;
        }
    }
    if (!bStoredLetterCase && IsHexProductId(InOutProductId))
    {
        return true;
    }
    FRegistryHandle Store(Api);
    if (Store.Open(StoreRoot, StorePath, KEY_READ) == ERROR_SUCCESS)
    {
        std::vector<std::wstring> Names;
        ListStoreNames(Api, Store.Get(), Names);
        for (const std::wstring& Name : Names)
        {
            if (EqualsIgnoreAsciiCase(Name, InOutProductId))
            {
                InOutProductId = Name;
                return true;
            }
        }
    }
    return IsHexProductId(InOutProductId);
}

// An uninstall removes the runtime only when this list is complete and holds no
// other product, so every doubt ends in false: a store that exists but cannot
// be opened, a listing that stops, a name that cannot be addressed, a value
// that cannot be read.
bool FRegistrationStore::GetRegisteredProducts(std::vector<std::wstring>& Products) const
{
    FRegistryHandle Store(Api);
    const LSTATUS Opened = Store.Open(StoreRoot, StorePath, KEY_READ);
    if (Opened == ERROR_FILE_NOT_FOUND)
    {
        return true;
    }
    if (Opened != ERROR_SUCCESS)
    {
        return false;
    }
    std::vector<std::wstring> Names;
    bool bComplete = ListStoreNames(Api, Store.Get(), Names);
    for (const std::wstring& Name : Names)
    {
        // The default value has the empty name, which no product id can have:
        // it is nobody's registration and must not keep the runtime.
        if (Name.empty())
        {
            continue;
        }
        FRegistryValue Value(Api);
        if (!Value.Load(Store.Get(), Name))
        {
            bComplete = false;
        }
        else if (ValueCounts(Value))
        {
            Products.push_back(Name);
        }
    }
    return bComplete;
}

bool FRegistrationStore::IsProductRegistered(const std::wstring& ProductId) const
{
    FRegistryValue Value(Api);
    return ReadValueByName(Api, ProductId, Value) && Value.GetType() == REG_DWORD && Value.GetDword() == 1;
}

bool FRegistrationStore::IsMissing() const
{
    FRegistryHandle Store(Api);
    return Store.Open(StoreRoot, StorePath, KEY_READ) == ERROR_FILE_NOT_FOUND;
}

bool FRegistrationStore::CountsAsRegistered(const std::wstring& ProductId) const
{
    FRegistryValue Value(Api);
    return ReadValueByName(Api, ProductId, Value) && ValueCounts(Value);
}

bool FRegistrationStore::RegisterProduct(const std::wstring& ProductId) const
{
    const std::unique_ptr<IRegistryKey> Store = KeyFactory.Create(StoreRoot, StorePath);
    Store->GetNode().SetDword(ValueNameOf(ProductId), 1);
    return Store->Save(false);
}

// Writing a loaded model back with a mirroring save would delete every value
// that another process added since the load, and so unregister a product that
// still uses the runtime. Only the one value is deleted instead: the one the
// store lists under this name in any letter case, as the registry matches names
// (it holds at most one such value). A value another program wrote as
// "QUORVELLAUNCHER" or "manual" is the caller's registration too, and nothing
// else would ever remove it. The listing alone decides: a value of another
// product that cannot be read is no reason to leave this product registered
// after its uninstall.
bool FRegistrationStore::UnregisterProduct(const std::wstring& ProductId) const
{
    std::vector<std::wstring> Names;
    bool bEveryName = false;
    {
        FRegistryHandle Store(Api);
        if (Store.Open(StoreRoot, StorePath, KEY_READ) != ERROR_SUCCESS)
        {
            return false;
        }
        bEveryName = ListEveryValueName(Api, Store.Get(), Names);
    }
    // A listed name with a NUL inside cannot be addressed by its full name, and
    // an id with one matches no name the registry could find.
    const auto Stored = std::find_if(Names.begin(), Names.end(), [&](const std::wstring& Name) {
        return Name == ValueNameOf(Name) && EqualsIgnoreAsciiCase(Name, ProductId);
    });
    if (Stored == Names.end())
    {
        return bEveryName;
    }
    FRegistryHandle Key(Api);
    if (Key.Open(StoreRoot, StorePath, KEY_SET_VALUE) != ERROR_SUCCESS)
    {
        return false;
    }
    const LSTATUS Status = Api.DeleteValue(Key.Get(), Stored->c_str());
    return Status == ERROR_SUCCESS || Status == ERROR_FILE_NOT_FOUND;
}
