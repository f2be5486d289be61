// The registry model's Load and the registration store's five operations over
// whatever names, types and data the registry double serves under the product
// record. The input first fills the record (the store and other subkeys),
// then names a sequence of store operations and the ids they get. Invariants:
// - every handle the layer opens is closed exactly once, after every step;
// - Load: subkey names come in ascending order of their UTF-16 units, every
//   value in the model stands in the registry with the same name, type and
//   data, and a load that reports success holds every subkey and value the
//   registry lists before the first name too long for the listing buffer
//   (more than 255 units), and no other;
// - ValidateProductId, GetRegisteredProducts and IsProductRegistered change
//   nothing; a validated id is "Manual", "QuorvelLauncher", a stored name that
//   equals the id but for the case of A to Z, or 32 hexadecimal digits; a
//   rejected id is left as it was; the list holds stored names only, once
//   each; "registered" means a REG_DWORD 1 under the id;
// - RegisterProduct leaves every other value alone and, when it succeeds,
//   the id is registered; UnregisterProduct leaves every value but the one
//   named exactly by the id alone and, when it succeeds, that one is gone;
//   when it fails, nothing changed.
#include "registry/FRegistrationStore.h"
#include "registry/FRegistryFactories.h"
#include "registry/IRegistryKey.h"
#include "registry/IRegistryNode.h"
#include "registry/IRegistryValue.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tests/support/RegistryFakeApi.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
const std::wstring RecordPath = L"SOFTWARE\\Quorvel Studios\\QPL";
const std::wstring StoreName = L"RegisteredProducts";
const std::wstring StorePath = RecordPath + L"\\" + StoreName;

class FReader
{
public:
    FReader(const std::uint8_t* InData, std::size_t InSize) : Data(InData), Size(InSize) {}
    std::uint8_t Byte() { return Position < Size ? Data[Position++] : 0; }
    bool AtEnd() const { return Position >= Size; }

    // A name: mostly the letters of the fixed ids, hexadecimal digits and a
    // few awkward units; now and then longer than a listing buffer holds. Only
    // an id may hold a NUL: the registry's own names end at the first one.
    std::wstring Name(bool bNulAllowed = false)
    {
        static constexpr wchar_t Alphabet[] = L"MmAaNnUuLlQq0123456789abcdefABCDEF\"\\ \x00E9\x00C9";
        static constexpr std::size_t AlphabetSize = sizeof(Alphabet) / sizeof(Alphabet[0]) - 1;
        const std::uint8_t Length = Byte();
        std::wstring Text;
        if (Length >= 0xF8)
        {
            Text.assign(250 + (Length - 0xF8), Alphabet[Byte() % AlphabetSize]);
            return Text;
        }
        for (int I = 0; I < Length % 12; ++I)
        {
            const std::uint8_t Pick = Byte();
            Text.push_back(Pick == 0xFF && bNulAllowed ? L'\0' : Alphabet[Pick % AlphabetSize]);
        }
        return Text;
    }

    std::vector<BYTE> Bytes()
    {
        std::vector<BYTE> Out(Byte() % 12);
        for (BYTE& B : Out)
        {
            B = Byte();
        }
        return Out;
    }

private:
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t Position = 0;
};

DWORD TypeFrom(std::uint8_t Pick)
{
    static constexpr DWORD Types[] = {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, 11};
    return Pick < 0xF0 ? Types[Pick % 7] : Pick;
}

bool SameIgnoringAsciiCase(const std::wstring& A, const std::wstring& B)
{
    const auto Fold = [](wchar_t C) { return C >= L'A' && C <= L'Z' ? static_cast<wchar_t>(C + 32) : C; };
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(),
                                              [&](wchar_t X, wchar_t Y) { return Fold(X) == Fold(Y); });
}

bool IsHexId(const std::wstring& Id)
{
    return Id.size() == 32 && std::all_of(Id.begin(), Id.end(), [](wchar_t C) {
               return (C >= L'0' && C <= L'9') || (C >= L'a' && C <= L'f') || (C >= L'A' && C <= L'F');
           });
}

// A key's values as stored, name to type and data.
using FValues = std::map<std::wstring, std::pair<DWORD, std::vector<BYTE>>>;

FValues ValuesOf(FFakeRegistryApi& Api, const std::wstring& Path)
{
    FValues Values;
    if (FFakeRegistryApi::FKey* Key = Api.FindKey(Path))
    {
        for (const FFakeRegistryApi::FValue& Value : Key->Values)
        {
            Values[Value.Name] = {Value.Type, Value.Data};
        }
    }
    return Values;
}

// The whole record: every key's path and values.
std::map<std::wstring, FValues> Snapshot(FFakeRegistryApi& Api)
{
    std::map<std::wstring, FValues> Keys;
    if (FFakeRegistryApi::FKey* Record = Api.FindKey(RecordPath))
    {
        Keys[RecordPath] = ValuesOf(Api, RecordPath);
        for (const auto& Sub : Record->SubKeys)
        {
            Keys[RecordPath + L"\\" + Sub->Name] = ValuesOf(Api, RecordPath + L"\\" + Sub->Name);
        }
    }
    return Keys;
}

// The snapshot without the store's values that Skip picks out.
template <typename FSkip> std::map<std::wstring, FValues> Without(std::map<std::wstring, FValues> Keys, FSkip Skip)
{
    for (auto& [Path, Values] : Keys)
    {
        if (!SameIgnoringAsciiCase(Path, StorePath))
        {
            continue;
        }
        for (auto It = Values.begin(); It != Values.end();)
        {
            It = Skip(It->first) ? Values.erase(It) : std::next(It);
        }
    }
    // Keys without values are left out: registering may create the store
    // and the record above it, which changes no value.
    for (auto It = Keys.begin(); It != Keys.end();)
    {
        It = It->second.empty() ? Keys.erase(It) : std::next(It);
    }
    return Keys;
}

void RequireHandlesClosed(const FFakeRegistryApi& Api)
{
    Require(Api.OpenHandleCount() == 0 && Api.Violations.empty(), "every handle is closed exactly once");
}

bool UnitsAscending(const std::vector<std::wstring>& Names)
{
    for (std::size_t I = 1; I < Names.size(); ++I)
    {
        const std::wstring& A = Names[I - 1];
        const std::wstring& B = Names[I];
        const auto UnitLess = [](wchar_t X, wchar_t Y) {
            return static_cast<std::uint16_t>(X) < static_cast<std::uint16_t>(Y);
        };
        const bool bLess = std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(), UnitLess);
        if (!bLess)
        {
            return false;
        }
    }
    return true;
}

// What a listing of the double's key shows: the names in listing order up to
// the first one longer than 255 units.
template <typename FItems, typename FNameOf> std::set<std::wstring> Listable(const FItems& Items, FNameOf NameOf)
{
    std::set<std::wstring> Names;
    for (const auto& Item : Items)
    {
        if (NameOf(Item).size() > 255)
        {
            break;
        }
        Names.insert(NameOf(Item));
    }
    return Names;
}

// A name as the registry calls address it: up to its first NUL.
std::wstring Addressed(const std::wstring& Name)
{
    return std::wstring(Name.c_str());
}

// The model of one key against the double's key at Path. A stored name with a
// NUL inside can only be addressed up to that NUL, so the model may know such
// a value by that shorter name, or with the data of the value that has it.
void CheckModel(FFakeRegistryApi& Api, IRegistryNode& Node, const std::wstring& Path, bool bLoaded)
{
    std::vector<std::wstring> Names;
    Node.GetValueNames(Names);
    const FValues Stored = ValuesOf(Api, Path);
    const auto HasNul = [](const std::wstring& Name) { return Name.find(L'\0') != std::wstring::npos; };
    for (const std::wstring& Name : Names)
    {
        const auto It = Stored.find(Name);
        if (It == Stored.end() || HasNul(Name))
        {
            const bool bReachedThroughNul = std::any_of(Stored.begin(), Stored.end(), [&](const auto& Entry) {
                return HasNul(Entry.first) && Addressed(Entry.first) == Addressed(Name);
            });
            Require(bReachedThroughNul, "a loaded value stands in the registry under its exact name");
            continue;
        }
        const IRegistryValue& Value = Node.GetValue(Name);
        Require(Value.GetType() == It->second.first && Value.GetData() == It->second.second,
                "a loaded value has the stored type and data");
    }
    const FFakeRegistryApi::FKey* Key = Api.FindKey(Path);
    if (bLoaded && Key != nullptr)
    {
        const auto Listed = Listable(Key->Values, [](const FFakeRegistryApi::FValue& V) { return Addressed(V.Name); });
        std::set<std::wstring> Loaded;
        for (const std::wstring& Name : Names)
        {
            Loaded.insert(Addressed(Name));
        }
        Require(Loaded == Listed, "a successful load holds every value listed");
    }
}

void CheckLoad(FFakeRegistryApi& Api, IRegistryKeyFactory& Keys)
{
    const std::unique_ptr<IRegistryKey> Record = Keys.Create(HKEY_LOCAL_MACHINE, RecordPath);
    const bool bLoaded = Record->Load();
    RequireHandlesClosed(Api);
    IRegistryNode& Node = Record->GetNode();
    std::vector<std::wstring> SubKeys;
    Node.GetSubKeyNames(SubKeys);
    Require(UnitsAscending(SubKeys), "subkey names in ascending order of their units");
    CheckModel(Api, Node, RecordPath, bLoaded);
    for (const std::wstring& Name : SubKeys)
    {
        CheckModel(Api, Node.GetSubKey(Name), RecordPath + L"\\" + Name, bLoaded);
    }
    if (bLoaded)
    {
        const FFakeRegistryApi::FKey* Stored = Api.FindKey(RecordPath);
        Require(Stored != nullptr, "a successful load found the key");
        const auto Listed = Listable(Stored->SubKeys, [](const auto& Sub) { return Sub->Name; });
        Require(std::set<std::wstring>(SubKeys.begin(), SubKeys.end()) == Listed,
                "a successful load holds every subkey listed");
    }
}

std::wstring PickId(FReader& Reader, FFakeRegistryApi& Api)
{
    const std::uint8_t Pick = Reader.Byte();
    const FValues Stored = ValuesOf(Api, StorePath);
    switch (Pick % 6)
    {
    case 0:
    case 1:
        if (!Stored.empty())
        {
            std::wstring Name = std::next(Stored.begin(), Reader.Byte() % Stored.size())->first;
            if (Pick % 6 == 1)
            {
                for (wchar_t& C : Name)
                {
                    C = (C >= L'a' && C <= L'z') ? C - 32 : (C >= L'A' && C <= L'Z') ? C + 32 : C;
                }
            }
            return Name;
        }
        return Reader.Name(true);
    case 2: return (Reader.Byte() & 1) != 0 ? L"manual" : L"QUORVELLAUNCHER";
    case 3:
    {
        std::wstring Hex;
        for (int I = 0; I < 32; ++I)
        {
            Hex.push_back(L"0123456789abcdefABCDEF"[Reader.Byte() % 22]);
        }
        return Hex;
    }
    default: return Reader.Name(true);
    }
}

// Whether the store's listing shows a value named exactly Name. (The
// registry keeps the first spelling of a name; the model looks names up
// exactly, as the callers' ids come in the stored spelling.)
bool ListedInStore(FFakeRegistryApi& Api, const std::wstring& Name)
{
    const FFakeRegistryApi::FKey* Key = Api.FindKey(StorePath);
    return Key != nullptr &&
           Listable(Key->Values, [](const FFakeRegistryApi::FValue& V) { return V.Name; }).count(Name) == 1;
}

void RunOperation(FReader& Reader, FFakeRegistryApi& Api, FRegistrationStore& Store)
{
    const std::uint8_t Operation = Reader.Byte() % 5;
    const std::wstring Id = PickId(Reader, Api);
    const std::wstring Named = std::wstring(Id.c_str()); // the id as a value name: up to its first NUL
    const auto Before = Snapshot(Api);
    switch (Operation)
    {
    case 0:
    {
        std::wstring Validated = Id;
        const bool bValid = Store.ValidateProductId(Validated);
        const FValues Stored = ValuesOf(Api, StorePath);
        if (bValid)
        {
            Require((Validated == L"Manual" && SameIgnoringAsciiCase(Id, L"Manual")) ||
                        (Validated == L"QuorvelLauncher" && SameIgnoringAsciiCase(Id, L"QuorvelLauncher")) ||
                        (Stored.count(Validated) == 1 && SameIgnoringAsciiCase(Id, Validated)) ||
                        (Validated == Id && IsHexId(Id)),
                    "a validated id is a fixed id, a stored name or 32 hexadecimal digits");
        }
        else
        {
            Require(Validated == Id && !IsHexId(Id), "a rejected id is left as it was");
        }
        Require(Snapshot(Api) == Before, "validation changes nothing");
        break;
    }
    case 1:
    {
        std::vector<std::wstring> Products;
        const bool bComplete = Store.GetRegisteredProducts(Products);
        const FValues Stored = ValuesOf(Api, StorePath);
        if (Api.FindKey(StorePath) == nullptr)
        {
            Require(bComplete && Products.empty(), "without a store the list is complete and empty");
        }
        std::set<std::wstring> Seen;
        for (const std::wstring& Product : Products)
        {
            Require(Stored.count(Product) == 1 && Seen.insert(Product).second, "stored names only, once each");
            Require(!Product.empty(), "the default value is listed as nobody's registration");
        }
        // A list called complete misses no product: an uninstall removes the
        // runtime on its word.
        for (const auto& [Name, Value] : Stored)
        {
            const std::vector<BYTE>& Data = Value.second;
            const bool bDwordRegistration = Value.first == REG_DWORD && Data.size() >= 4 &&
                                            (Data[0] | Data[1] | Data[2] | Data[3]) != 0;
            // The default value (the empty name) is nobody's registration.
            if (bComplete && bDwordRegistration && !Name.empty())
            {
                Require(Seen.count(Name) == 1, "a complete list holds every REG_DWORD registration");
            }
        }
        Require(Snapshot(Api) == Before, "listing changes nothing");
        break;
    }
    case 2:
        if (Store.IsProductRegistered(Id))
        {
            const FFakeRegistryApi::FValue* Value = Api.FindValue(StorePath, Named);
            Require(Value != nullptr && Value->Type == REG_DWORD && Value->Data.size() >= 4 && Value->Data[0] == 1 &&
                        Value->Data[1] == 0 && Value->Data[2] == 0 && Value->Data[3] == 0,
                    "registered means REG_DWORD 1 under the id");
        }
        Require(Snapshot(Api) == Before, "the registration query changes nothing");
        break;
    case 3:
    {
        const bool bRegistered = Store.RegisterProduct(Id);
        const auto Others = [&](const std::wstring& Name) { return SameIgnoringAsciiCase(Name, Named); };
        Require(Without(Snapshot(Api), Others) == Without(Before, Others), "registering leaves other values alone");
        // A name longer than the listing buffer is written but never read
        // back, nor any listed after it: the store's listing ends there (a
        // known limit, kept).
        if (bRegistered && ListedInStore(Api, Named))
        {
            RequireHandlesClosed(Api);
            Require(Store.IsProductRegistered(Id), "a registered id is registered");
        }
        break;
    }
    default:
    {
        const bool bUnregistered = Store.UnregisterProduct(Id);
        // The caller's value goes in whatever letter case the store holds it.
        const auto Callers = [&](const std::wstring& Name) { return SameIgnoringAsciiCase(Name, Id); };
        Require(Without(Snapshot(Api), Callers) == Without(Before, Callers), "unregistering leaves other values alone");
        if (bUnregistered)
        {
            const FValues Stored = ValuesOf(Api, StorePath);
            Require(Stored.count(Id) == 0, "an unregistered id is gone");
        }
        else
        {
            Require(Snapshot(Api) == Before, "a failed unregistration changes nothing");
        }
        break;
    }
    }
    RequireHandlesClosed(Api);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    FReader Reader(Data, Size);
    FFakeRegistryApi Api;
    FRegistryValueFactory ValueFactory{Api};
    FRegistryNodeFactory NodeFactory{Api, ValueFactory};
    FRegistryKeyFactory KeyFactory{Api, NodeFactory};
    FRegistrationStore Store(Api, KeyFactory);

    // The record: values in the store or in a few other subkeys, until a 0 byte.
    const std::uint8_t Layout = Reader.Byte();
    if ((Layout & 1) != 0)
    {
        Api.MakeKey(StorePath);
    }
    for (std::uint8_t Kind = Reader.Byte(); Kind != 0 && !Reader.AtEnd(); Kind = Reader.Byte())
    {
        const std::wstring Path = (Kind & 0x03) != 0 ? StorePath : RecordPath + L"\\" + Reader.Name();
        // A name may hold a NUL: no call can address such a value, and the
        // store must then call its listing incomplete.
        const std::wstring Name = Reader.Name(true);
        const DWORD Type = TypeFrom(Reader.Byte());
        Api.Put(Path, Name, Type, Reader.Bytes());
    }
    CheckLoad(Api, KeyFactory);
    for (int Steps = 0; Steps < 8 && !Reader.AtEnd(); ++Steps)
    {
        RunOperation(Reader, Api, Store);
    }
    CheckLoad(Api, KeyFactory);
    return 0;
}
