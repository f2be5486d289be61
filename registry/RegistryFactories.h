#pragma once

// Placeholder: the three factories of the registry layer.
class IRegistryValueFactory
{
public:
    virtual ~IRegistryValueFactory() = default;
};

class IRegistryNodeFactory
{
public:
    virtual ~IRegistryNodeFactory() = default;
};

class IRegistryKeyFactory
{
public:
    virtual ~IRegistryKeyFactory() = default;
};
