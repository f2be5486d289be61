#pragma once

#include "registry/RegistryTypes.h"

class IRegistryNode;

// A key address (root hive and path, in the 32-bit view) bound to the model of
// its subtree. Made for one operation and destroyed at its end; only Exists,
// Load, Save and Matches touch the registry.
class IRegistryKey
{
public:
    virtual ~IRegistryKey() = default;

    // The key can be opened for reading.
    virtual bool Exists() const = 0;
    // Adds the key's whole subtree to the model; false when the key cannot be
    // opened or a subkey or value is not read completely.
    virtual bool Load() = 0;
    // Creates the key and any missing key above it, then writes the model.
    virtual bool Save(bool bMirror) const = 0;
    virtual bool Matches(bool bExact) const = 0;
    // The model; it stays owned by the key.
    virtual IRegistryNode& GetNode() = 0;
};
