#include "registry/FRegistrationStore.h"

#include "app/TextRules.h"
#include "registry/FRegistryHandle.h"
#include "registry/FStringHelper.h"
#include "registry/IRegistryKey.h"
#include "registry/IRegistryNode.h"
#include "registry/IRegistryValue.h"

#include <algorithm>
#include <memory>

namespace
{
const HKEY StoreRoot = HKEY_LOCAL_MACHINE;
constexpr const wchar_t* StorePath = L"SOFTWARE\\Quorvel Studios\\QPL\\RegisteredProducts";
constexpr const wchar_t* ManualId = L"Manual";
constexpr const wchar_t* LauncherId = L"QuorvelLauncher";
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

bool CountsAsRegistered(const IRegistryValue& Value)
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
} // namespace

bool FRegistrationStore::ValidateProductId(std::wstring& InOutProductId) const
{
    for (const wchar_t* Fixed : {ManualId, LauncherId})
    {
        if (EqualsIgnoreAsciiCase(InOutProductId, Fixed))
        {
            InOutProductId = Fixed;
            return true;
        }
    }
    const std::unique_ptr<IRegistryKey> Store = KeyFactory.Create(StoreRoot, StorePath);
    Store->Load();
    if (Store->Exists())
    {
        std::vector<std::wstring> Names;
        Store->GetNode().GetValueNames(Names);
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

bool FRegistrationStore::GetRegisteredProducts(std::vector<std::wstring>& Products) const
{
    const std::unique_ptr<IRegistryKey> Store = KeyFactory.Create(StoreRoot, StorePath);
    Store->Load();
    if (!Store->Exists())
    {
        return false;
    }
    IRegistryNode& Node = Store->GetNode();
    std::vector<std::wstring> Names;
    Node.GetValueNames(Names);
    for (const std::wstring& Name : Names)
    {
        if (CountsAsRegistered(Node.GetValue(Name)))
        {
            Products.push_back(Name);
        }
    }
    return true;
}

bool FRegistrationStore::IsProductRegistered(const std::wstring& ProductId) const
{
    const std::unique_ptr<IRegistryKey> Store = KeyFactory.Create(StoreRoot, StorePath);
    Store->Load();
    if (!Store->Exists())
    {
        return false;
    }
    const IRegistryValue& Value = Store->GetNode().GetValue(ValueNameOf(ProductId));
    return Value.GetType() == REG_DWORD && Value.GetDword() == 1;
}

bool FRegistrationStore::RegisterProduct(const std::wstring& ProductId) const
{
    const std::unique_ptr<IRegistryKey> Store = KeyFactory.Create(StoreRoot, StorePath);
    Store->GetNode().SetDword(ValueNameOf(ProductId), 1);
    return Store->Save(false);
}

// Writing the loaded model back with a mirroring save would delete every value
// that another process added since the load, and so unregister a product that
// still uses the runtime. Only the one value is deleted instead, and only when
// the store holds it under exactly this name (the registry itself would also
// delete a name that differs in letter case).
bool FRegistrationStore::UnregisterProduct(const std::wstring& ProductId) const
{
    const std::unique_ptr<IRegistryKey> Store = KeyFactory.Create(StoreRoot, StorePath);
    if (!Store->Load())
    {
        return false;
    }
    std::vector<std::wstring> Names;
    Store->GetNode().GetValueNames(Names);
    if (std::find(Names.begin(), Names.end(), ProductId) == Names.end())
    {
        return true;
    }
    FRegistryHandle Key(Api);
    if (Key.Open(StoreRoot, StorePath, KEY_SET_VALUE) != ERROR_SUCCESS)
    {
        return false;
    }
    const LSTATUS Status = Api.DeleteValue(Key.Get(), ProductId.c_str());
    return Status == ERROR_SUCCESS || Status == ERROR_FILE_NOT_FOUND;
}
