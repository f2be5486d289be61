#pragma once

#include "registry/RegistryTypes.h"

#include <memory>
#include <string>

class IRegistryValue;
class IRegistryNode;
class IRegistryKey;

// The three factories of the registry layer. What Create returns belongs to
// the caller. Slot order: Create, then the destructor.

// A new value: REG_NONE, no data.
class IRegistryValueFactory
{
public:
    virtual std::unique_ptr<IRegistryValue> Create() = 0;
    virtual ~IRegistryValueFactory() = default;
};

// A new node with no subkeys and no values.
class IRegistryNodeFactory
{
public:
    virtual std::unique_ptr<IRegistryNode> Create() = 0;
    virtual ~IRegistryNodeFactory() = default;
};

// A new key object for Root and a copy of Path, holding an empty model.
class IRegistryKeyFactory
{
public:
    virtual std::unique_ptr<IRegistryKey> Create(HKEY Root, const std::wstring& Path) = 0;
    virtual ~IRegistryKeyFactory() = default;
};
