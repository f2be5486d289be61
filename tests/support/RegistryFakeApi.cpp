/*
 * Keeps a registry in memory and answers registry calls from it with Windows status codes. The
 * keys form a tree of shared nodes under Root, which stands for HKEY_LOCAL_MACHINE. Tests fill and
 * inspect the tree by path, while the code under test works through handles: OpenKey and CreateKey
 * enter a node and its folded path in Handles, the other calls look the handle up through Resolve,
 * and CloseKey drops it. A deleted key leaves the tree but lives on, marked, for as long as a
 * handle holds it.
 */
#include "tests/support/RegistryFakeApi.h"

#include "package/TextRules.h"

#include <algorithm>
#include <cstring>

namespace
{
using FKey = FFakeRegistryApi::FKey;
using FValue = FFakeRegistryApi::FValue;

// A null name is treated as the empty one: the unnamed value of a key, or a subkey path without
// parts.
std::wstring Text(LPCWSTR Name)
{
    return Name == nullptr ? std::wstring() : std::wstring(Name);
}

// Empty parts are dropped, so leading, doubled and trailing backslashes make no difference: \A\\B
// gives A and B, and an empty path gives no parts.
std::vector<std::wstring> SplitPath(const std::wstring& Path)
{
    std::vector<std::wstring> Parts;
    std::wstring Part;
    for (const wchar_t C : Path)
    {
        if (C == L'\\')
        {
            if (!Part.empty())
            {
                Parts.push_back(Part);
            }
            Part.clear();
        }
        else
        {
            Part.push_back(C);
        }
    }
    if (!Part.empty())
    {
        Parts.push_back(Part);
    }
    return Parts;
}

// Only Name is folded, so Base must be folded already. That holds for the paths kept with handles,
// which grow part by part from the empty path of the root: Software and then Foo give
// software\foo.
std::wstring JoinFolded(const std::wstring& Base, const std::wstring& Name)
{
    return Base.empty() ? LowerAsciiCopy(Name) : Base + L"\\" + LowerAsciiCopy(Name);
}

// Hands out shared ownership, so that a caller can still use the node after it has been taken out
// of SubKeys.
std::shared_ptr<FKey> FindChild(const FKey& Key, const std::wstring& Name)
{
    for (const auto& Child : Key.SubKeys)
    {
        if (EqualsIgnoreAsciiCase(Child->Name, Name))
        {
            return Child;
        }
    }
    return nullptr;
}

// The result points into the Values vector, so it must not be kept across adding or erasing a
// value of the same key.
FValue* FindIn(FKey& Key, const std::wstring& Name)
{
    for (FValue& Value : Key.Values)
    {
        if (EqualsIgnoreAsciiCase(Value.Name, Name))
        {
            return &Value;
        }
    }
    return nullptr;
}

// Marks the whole subtree, so that handles open on keys further down also get ERROR_KEY_DELETED
// from Resolve.
void MarkDeleted(FKey& Key)
{
    Key.bDeleted = true;
    for (const auto& Child : Key.SubKeys)
    {
        MarkDeleted(*Child);
    }
}

// Copies a name into a caller's buffer of *Length characters, NUL included.
LSTATUS CopyName(const std::wstring& Name, LPWSTR Buffer, LPDWORD Length)
{
    if (Buffer == nullptr || Length == nullptr)
    {
        return ERROR_INVALID_PARAMETER;
    }
    // The capacity must cover the NUL, but the length handed back leaves it out: a name of 3
    // characters needs a *Length of at least 4 and sets it to 3. When the buffer is too small,
    // *Length stays as it was.
    if (Name.size() + 1 > *Length)
    {
        return ERROR_MORE_DATA;
    }
    std::copy(Name.begin(), Name.end(), Buffer);
    Buffer[Name.size()] = L'\0';
    *Length = static_cast<DWORD>(Name.size());
    return ERROR_SUCCESS;
}

// The data part of RegQueryValueExW and RegEnumValueW.
LSTATUS CopyData(FValue& Value, LPDWORD Type, LPBYTE Data, LPDWORD DataSize)
{
    if (Type != nullptr)
    {
        *Type = Value.Type;
    }
    if (Data == nullptr)
    {
        if (DataSize != nullptr)
        {
            *DataSize = static_cast<DWORD>(Value.Data.size());
        }
        // Swapping the data only after its size was reported lets a test change a value between a
        // caller's size query and its read. If the new data is longer, a read with the old size
        // gets ERROR_MORE_DATA. The reset makes the swap happen once.
        if (Value.DataAfterSizeQuery)
        {
            Value.Data = *Value.DataAfterSizeQuery;
            Value.DataAfterSizeQuery.reset();
        }
        return ERROR_SUCCESS;
    }
    if (DataSize == nullptr)
    {
        return ERROR_INVALID_PARAMETER;
    }
    // The offered size is saved before it is overwritten, because the needed size is reported even
    // when the buffer is too small. With 4 bytes offered for 10 stored, *DataSize becomes 10 and
    // nothing is copied.
    const DWORD Available = *DataSize;
    *DataSize = static_cast<DWORD>(Value.Data.size());
    if (Available < Value.Data.size())
    {
        return ERROR_MORE_DATA;
    }
    std::copy(Value.Data.begin(), Value.Data.end(), Data);
    return ERROR_SUCCESS;
}
} // namespace

FFakeRegistryApi::FFakeRegistryApi() : Root(std::make_shared<FKey>())
{
}

FFakeRegistryApi::~FFakeRegistryApi() = default;

// Walks down from Root and adds the parts that are missing. An existing key matches in any ASCII
// letter case and keeps its first spelling; an empty path gives Root itself.
FKey& FFakeRegistryApi::MakeKey(const std::wstring& Path)
{
    FKey* Key = Root.get();
    for (const std::wstring& Part : SplitPath(Path))
    {
        std::shared_ptr<FKey> Child = FindChild(*Key, Part);
        if (!Child)
        {
            Child = std::make_shared<FKey>();
            Child->Name = Part;
            Key->SubKeys.push_back(Child);
        }
        Key = Child.get();
    }
    return *Key;
}

FKey* FFakeRegistryApi::FindKey(const std::wstring& Path)
{
    FKey* Key = Root.get();
    for (const std::wstring& Part : SplitPath(Path))
    {
        std::shared_ptr<FKey> Child = FindChild(*Key, Part);
        if (!Child)
        {
            return nullptr;
        }
        Key = Child.get();
    }
    return Key;
}

// Replaces the type and data of a value whose name differs only in ASCII letter case, and keeps
// the stored spelling. It bypasses SetValue, so filling the registry for a test neither raises
// SetValueCalls nor meets FailSetValueNames.
void FFakeRegistryApi::Put(const std::wstring& Path, const std::wstring& Name, DWORD Type, std::vector<BYTE> Data)
{
    FKey& Key = MakeKey(Path);
    FValue* Value = FindIn(Key, Name);
    if (Value == nullptr)
    {
        Key.Values.emplace_back();
        Value = &Key.Values.back();
        Value->Name = Name;
    }
    Value->Type = Type;
    Value->Data = std::move(Data);
}

void FFakeRegistryApi::PutDword(const std::wstring& Path, const std::wstring& Name, DWORD Number)
{
    Put(Path, Name, REG_DWORD, DwordBytes(Number));
}

void FFakeRegistryApi::PutString(const std::wstring& Path, const std::wstring& Name, const std::wstring& String)
{
    Put(Path, Name, REG_SZ, Utf16Bytes(String));
}

FValue* FFakeRegistryApi::FindValue(const std::wstring& Path, const std::wstring& Name)
{
    FKey* Key = FindKey(Path);
    return Key == nullptr ? nullptr : FindIn(*Key, Name);
}

// A missing key and a key without values both give an empty list.
std::vector<std::wstring> FFakeRegistryApi::ValueNames(const std::wstring& Path)
{
    std::vector<std::wstring> Names;
    if (FKey* Key = FindKey(Path))
    {
        for (const FValue& Value : Key->Values)
        {
            Names.push_back(Value.Name);
        }
    }
    return Names;
}

// HKEY_LOCAL_MACHINE needs no entry in Handles and has the empty path. A handle that is not open
// is also noted in Violations, so a test can notice the misuse even if the caller ignores the
// status.
LSTATUS FFakeRegistryApi::Resolve(HKEY Handle, FHandle& Out)
{
    if (Handle == HKEY_LOCAL_MACHINE)
    {
        Out = FHandle{Root, std::wstring()};
        return ERROR_SUCCESS;
    }
    const auto Found = Handles.find(Handle);
    if (Found == Handles.end())
    {
        Violations.push_back("use of a handle that is not open");
        return ERROR_INVALID_HANDLE;
    }
    Out = Found->second;
    return Out.Key->bDeleted ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

HKEY FFakeRegistryApi::NewHandle(std::shared_ptr<FKey> Key, std::wstring Path)
{
    // Values go up and are not reused after a close, so a stale handle cannot come to mean a key
    // opened later.
    const HKEY Handle = reinterpret_cast<HKEY>(NextHandle);
    NextHandle += 0x10;
    Handles[Handle] = FHandle{std::move(Key), std::move(Path)};
    return Handle;
}

LSTATUS FFakeRegistryApi::QueryValue(HKEY Key, LPCWSTR ValueName, LPDWORD, LPDWORD Type, LPBYTE Data,
                                     LPDWORD DataSize)
{
    FHandle Open;
    if (const LSTATUS Status = Resolve(Key, Open); Status != ERROR_SUCCESS)
    {
        return Status;
    }
    FValue* Value = FindIn(*Open.Key, Text(ValueName));
    return Value == nullptr ? ERROR_FILE_NOT_FOUND : CopyData(*Value, Type, Data, DataSize);
}

LSTATUS FFakeRegistryApi::SetValue(HKEY Key, LPCWSTR ValueName, DWORD, DWORD Type, const BYTE* Data, DWORD DataSize)
{
    // Counted before the checks, so failed attempts are included.
    ++SetValueCalls;
    FHandle Open;
    if (const LSTATUS Status = Resolve(Key, Open); Status != ERROR_SUCCESS)
    {
        return Status;
    }
    const std::wstring Name = Text(ValueName);
    if (Data == nullptr && DataSize != 0)
    {
        return ERROR_INVALID_PARAMETER;
    }
    // Refused before the lookup below, so an existing value keeps its data and no empty one is
    // added.
    if (FailSetValueNames.count(Name) != 0)
    {
        return ERROR_ACCESS_DENIED;
    }
    FValue* Value = FindIn(*Open.Key, Name);
    if (Value == nullptr)
    {
        Open.Key->Values.emplace_back();
        Value = &Open.Key->Values.back();
        Value->Name = Name;
    }
    // As the real function does: for a text type whose last counted unit is
    // not NUL, a NUL unit just past the count is counted in. This reads past
    // the count, so a caller that hands over an exact buffer is caught by the
    // address sanitizer.
    const bool bText = Type == REG_SZ || Type == REG_EXPAND_SZ || Type == REG_MULTI_SZ;
    if (bText && DataSize >= 2)
    {
        // Byte offsets of the last whole unit and of the one after it. For AB passed with a
        // DataSize of 4, Last is 2 and Next is 4; if bytes 4 and 5 are zero, 6 bytes are stored.
        // An odd size is rounded down first, so 5 gives the same offsets.
        const std::size_t Last = (DataSize / 2 - 1) * 2;
        const bool bLastIsNul = Data[Last] == 0 && Data[Last + 1] == 0;
        const std::size_t Next = (DataSize / 2) * 2;
        if (!bLastIsNul && Data[Next] == 0 && Data[Next + 1] == 0)
        {
            DataSize = static_cast<DWORD>(Next + 2);
        }
    }
    Value->Type = Type;
    // A null Data gets here only with a size of 0 and leaves the value empty.
    Value->Data.assign(Data, Data + DataSize);
    return ERROR_SUCCESS;
}

LSTATUS FFakeRegistryApi::OpenKey(HKEY Key, LPCWSTR SubKey, DWORD, REGSAM Desired, PHKEY Result)
{
    OpenAccess.push_back(Desired);
    FHandle Open;
    if (const LSTATUS Status = Resolve(Key, Open); Status != ERROR_SUCCESS)
    {
        return Status;
    }
    if (Result == nullptr)
    {
        return ERROR_INVALID_PARAMETER;
    }
    for (const std::wstring& Part : SplitPath(Text(SubKey)))
    {
        // Open is a copy of the entry in Handles, so stepping down through it does not move the
        // caller's own handle.
        Open.Key = FindChild(*Open.Key, Part);
        if (!Open.Key)
        {
            return ERROR_FILE_NOT_FOUND;
        }
        Open.Path = JoinFolded(Open.Path, Part);
    }
    // Only the key at the end of the path is checked; bDenyOpen on a key along the way does not
    // stop the walk.
    if (Open.Key->bDenyOpen)
    {
        return ERROR_ACCESS_DENIED;
    }
    *Result = NewHandle(Open.Key, Open.Path);
    return ERROR_SUCCESS;
}

LSTATUS FFakeRegistryApi::CloseKey(HKEY Key)
{
    // HKEY_LOCAL_MACHINE has no entry in Handles, so closing it is recorded as a violation too.
    if (Handles.erase(Key) == 0)
    {
        Violations.push_back("CloseKey of a handle that is not open");
        return ERROR_INVALID_HANDLE;
    }
    if (AfterNextCloseKey)
    {
        // The hook is moved out and cleared before it runs. It therefore fires once even if it
        // closes a handle itself, and it may set a new hook for a later close.
        const std::function<void()> Hook = std::move(AfterNextCloseKey);
        AfterNextCloseKey = nullptr;
        Hook();
    }
    return ERROR_SUCCESS;
}

LSTATUS FFakeRegistryApi::DeleteKey(HKEY Key, LPCWSTR SubKey, REGSAM, DWORD)
{
    FHandle Open;
    if (const LSTATUS Status = Resolve(Key, Open); Status != ERROR_SUCCESS)
    {
        return Status;
    }
    const std::vector<std::wstring> Parts = SplitPath(Text(SubKey));
    if (Parts.empty())
    {
        return ERROR_INVALID_PARAMETER;
    }
    std::shared_ptr<FKey> Parent = Open.Key;
    for (std::size_t I = 0; Parent && I + 1 < Parts.size(); ++I)
    {
        Parent = FindChild(*Parent, Parts[I]);
    }
    std::shared_ptr<FKey> Target = Parent ? FindChild(*Parent, Parts.back()) : nullptr;
    if (!Target)
    {
        return ERROR_FILE_NOT_FOUND;
    }
    // Subkeys block the deletion, as with RegDeleteKeyExW, but values do not. DeleteTree is the
    // call that takes subkeys along.
    if (!Target->SubKeys.empty())
    {
        return ERROR_ACCESS_DENIED;
    }
    // Both steps are needed: unlinking hides the key from new lookups, and the mark makes handles
    // already open on it fail in Resolve.
    MarkDeleted(*Target);
    Parent->SubKeys.erase(std::find(Parent->SubKeys.begin(), Parent->SubKeys.end(), Target));
    return ERROR_SUCCESS;
}

LSTATUS FFakeRegistryApi::DeleteValue(HKEY Key, LPCWSTR ValueName)
{
    ++DeleteValueCalls;
    FHandle Open;
    if (const LSTATUS Status = Resolve(Key, Open); Status != ERROR_SUCCESS)
    {
        return Status;
    }
    std::vector<FValue>& Values = Open.Key->Values;
    const std::wstring Name = Text(ValueName);
    const auto Found =
        std::find_if(Values.begin(), Values.end(), [&](const FValue& V) { return EqualsIgnoreAsciiCase(V.Name, Name); });
    if (Found == Values.end())
    {
        return ERROR_FILE_NOT_FOUND;
    }
    // Later values move down one index, so a caller that deletes while enumerating upwards would
    // skip the next one.
    Values.erase(Found);
    return ERROR_SUCCESS;
}

LSTATUS FFakeRegistryApi::DeleteTree(HKEY Key, LPCWSTR SubKey)
{
    FHandle Open;
    if (const LSTATUS Status = Resolve(Key, Open); Status != ERROR_SUCCESS)
    {
        return Status;
    }
    std::shared_ptr<FKey> Parent = Open.Key;
    const std::vector<std::wstring> Parts = SplitPath(Text(SubKey));
    // Without a subkey path the key is emptied but stays in the tree unmarked, so the caller's
    // handle remains usable.
    if (Parts.empty())
    {
        for (const auto& Child : Parent->SubKeys)
        {
            MarkDeleted(*Child);
        }
        Parent->SubKeys.clear();
        Parent->Values.clear();
        return ERROR_SUCCESS;
    }
    for (std::size_t I = 0; Parent && I + 1 < Parts.size(); ++I)
    {
        Parent = FindChild(*Parent, Parts[I]);
    }
    std::shared_ptr<FKey> Target = Parent ? FindChild(*Parent, Parts.back()) : nullptr;
    if (!Target)
    {
        return ERROR_FILE_NOT_FOUND;
    }
    MarkDeleted(*Target);
    Parent->SubKeys.erase(std::find(Parent->SubKeys.begin(), Parent->SubKeys.end(), Target));
    return ERROR_SUCCESS;
}

LSTATUS FFakeRegistryApi::EnumKey(HKEY Key, DWORD Index, LPWSTR Name, LPDWORD NameLength, LPDWORD, LPWSTR,
                                  LPDWORD, PFILETIME)
{
    FHandle Open;
    if (const LSTATUS Status = Resolve(Key, Open); Status != ERROR_SUCCESS)
    {
        return Status;
    }
    // Indexes follow the order in which the keys were added, and a deletion closes the gap.
    if (Index >= Open.Key->SubKeys.size())
    {
        return ERROR_NO_MORE_ITEMS;
    }
    return CopyName(Open.Key->SubKeys[Index]->Name, Name, NameLength);
}

LSTATUS FFakeRegistryApi::EnumValue(HKEY Key, DWORD Index, LPWSTR Name, LPDWORD NameLength, LPDWORD, LPDWORD Type,
                                    LPBYTE Data, LPDWORD DataSize)
{
    FHandle Open;
    if (const LSTATUS Status = Resolve(Key, Open); Status != ERROR_SUCCESS)
    {
        return Status;
    }
    if (Index >= Open.Key->Values.size())
    {
        return ERROR_NO_MORE_ITEMS;
    }
    FValue& Value = Open.Key->Values[Index];
    if (const LSTATUS Status = CopyName(Value.Name, Name, NameLength); Status != ERROR_SUCCESS)
    {
        return Status;
    }
    // With all three pointers null the caller wants just the name. CopyData would take that for a
    // size query and use up DataAfterSizeQuery.
    return (Type == nullptr && Data == nullptr && DataSize == nullptr) ? ERROR_SUCCESS
                                                                      : CopyData(Value, Type, Data, DataSize);
}

LSTATUS FFakeRegistryApi::CreateKey(HKEY Key, LPCWSTR SubKey, DWORD, LPWSTR, DWORD, REGSAM Desired,
                                    LPSECURITY_ATTRIBUTES, PHKEY Result, LPDWORD Disposition)
{
    CreateAccess.push_back(Desired);
    FHandle Open;
    if (const LSTATUS Status = Resolve(Key, Open); Status != ERROR_SUCCESS)
    {
        return Status;
    }
    if (Result == nullptr)
    {
        return ERROR_INVALID_PARAMETER;
    }
    // The whole folded path is built before anything is added, so a refused call leaves no parent
    // keys behind. FailCreatePaths is compared with this lower-case form, which has no root name
    // in front; only the full path counts, so listing a parent does not block its children.
    std::wstring Path = Open.Path;
    for (const std::wstring& Part : SplitPath(Text(SubKey)))
    {
        Path = JoinFolded(Path, Part);
    }
    if (FailCreatePaths.count(Path) != 0)
    {
        return ERROR_ACCESS_DENIED;
    }
    bool bCreated = false;
    for (const std::wstring& Part : SplitPath(Text(SubKey)))
    {
        std::shared_ptr<FKey> Child = FindChild(*Open.Key, Part);
        if (!Child)
        {
            Child = std::make_shared<FKey>();
            Child->Name = Part;
            Open.Key->SubKeys.push_back(Child);
            // Below a newly made key every further part is missing as well, so this also says
            // whether the last key is new.
            bCreated = true;
        }
        Open.Key = Child;
    }
    // The numbers are those of REG_CREATED_NEW_KEY and REG_OPENED_EXISTING_KEY.
    if (Disposition != nullptr)
    {
        *Disposition = bCreated ? 1 : 2;
    }
    *Result = NewHandle(Open.Key, Path);
    return ERROR_SUCCESS;
}
