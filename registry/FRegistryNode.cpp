/*
 * Carries a subtree between the model and the registry by recursion. Each level opens or creates
 * its key and reaches its children through that handle, so a parent stays open while its subtree
 * is handled. Saving and matching take the child keys before the values. The first child or value
 * that fails ends the walk, and false is passed up to the caller.
 */
#include "registry/FRegistryNode.h"

#include "registry/FRegistryHandle.h"
#include "registry/FRegistryValue.h"
#include "registry/RegistryListing.h"

namespace
{
// True for an empty list. The lookup uses the map's own comparer, so names match here just as they
// do in the model.
template <typename MapType> bool AllNamesIn(const std::vector<std::wstring>& Names, const MapType& Map)
{
    for (const std::wstring& Name : Names)
    {
        if (Map.find(Name) == Map.end())
        {
            return false;
        }
    }
    return true;
}
} // namespace

// Asking for a child also adds it: an unknown name gets an empty node, which a later save creates
// as a key and a later match expects to find. The reference stays good as long as the child
// remains in the map.
IRegistryNode& FRegistryNode::GetSubKey(const std::wstring& Name)
{
    std::unique_ptr<IRegistryNode>& Child = SubKeys[Name];
    if (!Child)
    {
        Child = std::make_unique<FRegistryNode>(ValueFactory, Api);
    }
    return *Child;
}

IRegistryValue& FRegistryNode::GetValue(const std::wstring& Name)
{
    std::unique_ptr<IRegistryValue>& Value = Values[Name];
    if (!Value)
    {
        Value = std::make_unique<FRegistryValue>(Api);
    }
    return *Value;
}

// Changes the model only and returns 1 or 0. The key in the registry stays until a mirroring save
// finds it without a model.
std::size_t FRegistryNode::RemoveSubKey(const std::wstring& Name)
{
    return SubKeys.erase(Name);
}

std::size_t FRegistryNode::RemoveValue(const std::wstring& Name)
{
    return Values.erase(Name);
}

void FRegistryNode::SetDword(const std::wstring& Name, DWORD Number)
{
    GetValue(Name).SetDword(Number);
}

void FRegistryNode::SetString(const std::wstring& Name, const std::wstring& Text)
{
    GetValue(Name).SetString(Text);
}

bool FRegistryNode::LoadFrom(HKEY Parent, const std::wstring& Path)
{
    FRegistryHandle Key(Api);
    if (Key.Open(Parent, Path, KEY_READ) != ERROR_SUCCESS)
    {
        return false;
    }
    return Load(Key.Get());
}

// A listing that stops early is not a failure here: the names listed before
// it are loaded, the rest are left out.
bool FRegistryNode::Load(HKEY Key)
{
    // Nothing is cleared first, so entries the model already holds but the registry lacks remain:
    // loading into a used node merges.
    std::vector<std::wstring> Names;
    ListSubKeyNames(Api, Key, Names);
    for (const std::wstring& Name : Names)
    {
        if (!GetSubKey(Name).LoadFrom(Key, Name))
        {
            return false;
        }
    }
    Names.clear();
    ListValueNames(Api, Key, Names);
    for (const std::wstring& Name : Names)
    {
        if (!GetValue(Name).Load(Key, Name))
        {
            return false;
        }
    }
    return true;
}

bool FRegistryNode::SaveTo(HKEY Parent, const std::wstring& Path, bool bMirror) const
{
    FRegistryHandle Key(Api);
    // Creating instead of opening lets a save build missing keys. Read access is needed as well,
    // because a mirroring save lists the names under this handle.
    if (Key.Create(Parent, Path, KEY_READ | KEY_WRITE) != ERROR_SUCCESS)
    {
        return false;
    }
    return Save(Key.Get(), bMirror);
}

// Not transactional: whatever was deleted or written before a failure stays so.
bool FRegistryNode::Save(HKEY Key, bool bMirror) const
{
    // With A in the model and A and B in the registry, a mirroring save deletes B and then writes
    // A; a plain save leaves B alone. The flag goes down to every child.
    if (bMirror && (!DeleteUnmodelledValues(Key) || !DeleteUnmodelledSubKeys(Key)))
    {
        return false;
    }
    for (const auto& [Name, Child] : SubKeys)
    {
        if (!Child->SaveTo(Key, Name, bMirror))
        {
            return false;
        }
    }
    for (const auto& [Name, Value] : Values)
    {
        if (!Value->Save(Key, Name))
        {
            return false;
        }
    }
    return true;
}

bool FRegistryNode::DeleteUnmodelledValues(HKEY Key) const
{
    // The names are collected before the first deletion, since deleting during an enumeration
    // shifts the indexes and can skip entries.
    std::vector<std::wstring> Names;
    ListValueNames(Api, Key, Names);
    for (const std::wstring& Name : Names)
    {
        if (Values.find(Name) == Values.end() && Api.DeleteValue(Key, Name.c_str()) != ERROR_SUCCESS)
        {
            return false;
        }
    }
    return true;
}

bool FRegistryNode::DeleteUnmodelledSubKeys(HKEY Key) const
{
    std::vector<std::wstring> Names;
    ListSubKeyNames(Api, Key, Names);
    for (const std::wstring& Name : Names)
    {
        // DeleteTree takes the key with everything below it; a key that still has subkeys could
        // not be deleted on its own.
        if (SubKeys.find(Name) == SubKeys.end() && Api.DeleteTree(Key, Name.c_str()) != ERROR_SUCCESS)
        {
            return false;
        }
    }
    return true;
}

bool FRegistryNode::MatchesAt(HKEY Parent, const std::wstring& Path, bool bExact) const
{
    FRegistryHandle Key(Api);
    if (Key.Open(Parent, Path, KEY_READ) != ERROR_SUCCESS)
    {
        return false;
    }
    return Matches(Key.Get(), bExact);
}

bool FRegistryNode::Matches(HKEY Key, bool bExact) const
{
    // This finds names the registry has beyond the model, and the loops below find what it lacks
    // or holds differently. With A in the model and A and B in the registry, only an inexact match
    // succeeds.
    if (bExact && !RegistryHasOnlyModelledNames(Key))
    {
        return false;
    }
    for (const auto& [Name, Child] : SubKeys)
    {
        if (!Child->MatchesAt(Key, Name, bExact))
        {
            return false;
        }
    }
    for (const auto& [Name, Value] : Values)
    {
        if (!Value->Matches(Key, Name))
        {
            return false;
        }
    }
    return true;
}

bool FRegistryNode::RegistryHasOnlyModelledNames(HKEY Key) const
{
    std::vector<std::wstring> Names;
    ListValueNames(Api, Key, Names);
    if (!AllNamesIn(Names, Values))
    {
        return false;
    }
    Names.clear();
    ListSubKeyNames(Api, Key, Names);
    return AllNamesIn(Names, SubKeys);
}

// Appends in the map's order and keeps whatever Names already holds.
void FRegistryNode::GetSubKeyNames(std::vector<std::wstring>& Names) const
{
    for (const auto& Entry : SubKeys)
    {
        Names.push_back(Entry.first);
    }
}

void FRegistryNode::GetValueNames(std::vector<std::wstring>& Names) const
{
    for (const auto& Entry : Values)
    {
        Names.push_back(Entry.first);
    }
}
