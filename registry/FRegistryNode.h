/*
 * Declares a tree node that is filled by edits or by a load, then saved to or compared with the
 * registry. LoadFrom, SaveTo and MatchesAt obtain the key and pass its handle to Load, Save and
 * Matches, which call them again for each child.
 */
#pragma once

#include "registry/IRegistryApi.h"
#include "registry/IRegistryNode.h"
#include "registry/IRegistryValue.h"
#include "registry/RegistryFactories.h"
#include "registry/RegistryNameOrder.h"

#include <map>
#include <memory>

// One key of the model. Children and values are owned; the value factory and
// the API object are not, and are handed on to every child node.
class FRegistryNode : public IRegistryNode
{
public:
    FRegistryNode(IRegistryValueFactory& InValueFactory, IRegistryApi& InApi)
        : ValueFactory(InValueFactory), Api(InApi)
    {
    }

    IRegistryNode& GetSubKey(const std::wstring& Name) override;
    IRegistryValue& GetValue(const std::wstring& Name) override;
    std::size_t RemoveSubKey(const std::wstring& Name) override;
    std::size_t RemoveValue(const std::wstring& Name) override;
    void SetDword(const std::wstring& Name, DWORD Number) override;
    void SetString(const std::wstring& Name, const std::wstring& Text) override;
    bool LoadFrom(HKEY Parent, const std::wstring& Path) override;
    bool Load(HKEY Key) override;
    bool SaveTo(HKEY Parent, const std::wstring& Path, bool bMirror) const override;
    bool Save(HKEY Key, bool bMirror) const override;
    bool MatchesAt(HKEY Parent, const std::wstring& Path, bool bExact) const override;
    bool Matches(HKEY Key, bool bExact) const override;
    void GetSubKeyNames(std::vector<std::wstring>& Names) const override;
    void GetValueNames(std::vector<std::wstring>& Names) const override;

    // FRegistryNameLess decides which names share an entry and in what order entries are saved. No
    // entry may stay null, because Save and Matches dereference each one unchecked.
    std::map<std::wstring, std::unique_ptr<IRegistryNode>, FRegistryNameLess> SubKeys;
    std::map<std::wstring, std::unique_ptr<IRegistryValue>, FRegistryNameLess> Values;
    // Both referenced objects must outlive this node and its children.
    IRegistryValueFactory& ValueFactory;
    IRegistryApi& Api;

private:
    // Both compare names only; a modelled entry with other contents is left for Save to overwrite.
    bool DeleteUnmodelledValues(HKEY Key) const;
    bool DeleteUnmodelledSubKeys(HKEY Key) const;
    bool RegistryHasOnlyModelledNames(HKEY Key) const;
};
