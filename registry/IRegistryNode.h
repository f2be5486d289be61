#pragma once

#include "registry/RegistryTypes.h"

#include <cstddef>
#include <string>
#include <vector>

class IRegistryValue;

// One key of the in-memory model: named subkeys and named values, each in a map
// ordered by UTF-16 code units with letter case significant (the key's default
// value has the empty name). The node owns its children and values. Handles
// passed in stay owned by the caller; handles the node opens itself are closed
// before the operation returns. Loads, saves and comparisons are not
// transactional: what was done before a failure stays done.
class IRegistryNode
{
public:
    virtual ~IRegistryNode() = default;

    // The child or value of exactly this name, inserted empty when missing.
    virtual IRegistryNode& GetSubKey(const std::wstring& Name) = 0;
    virtual IRegistryValue& GetValue(const std::wstring& Name) = 0;
    // Drop an entry (and a child's subtree) from the model; 0 or 1. The
    // registry is not touched.
    virtual std::size_t RemoveSubKey(const std::wstring& Name) = 0;
    virtual std::size_t RemoveValue(const std::wstring& Name) = 0;
    virtual void SetDword(const std::wstring& Name, DWORD Number) = 0;
    virtual void SetString(const std::wstring& Name, const std::wstring& Text) = 0;
    // Opens Path below Parent for reading (32-bit view) and loads it.
    virtual bool LoadFrom(HKEY Parent, const std::wstring& Path) = 0;
    // Adds the registry subtree below Key to the model without clearing it.
    virtual bool Load(HKEY Key) = 0;
    // Creates or opens Path below Parent (and any missing key above it) and saves into it.
    virtual bool SaveTo(HKEY Parent, const std::wstring& Path, bool bMirror) const = 0;
    // Writes every child and value; with bMirror, first deletes the values and
    // subkeys that the registry lists and the model lacks.
    virtual bool Save(HKEY Key, bool bMirror) const = 0;
    // Opens Path below Parent for reading and compares.
    virtual bool MatchesAt(HKEY Parent, const std::wstring& Path, bool bExact) const = 0;
    // True when the registry holds everything of the model; with bExact, also
    // nothing the model lacks.
    virtual bool Matches(HKEY Key, bool bExact) const = 0;
    // Append the names in map order; the list is not cleared.
    virtual void GetSubKeyNames(std::vector<std::wstring>& Names) const = 0;
    virtual void GetValueNames(std::vector<std::wstring>& Names) const = 0;
};
