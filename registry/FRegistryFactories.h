#pragma once

#include "registry/IRegistryApi.h"
#include "registry/RegistryFactories.h"

// The factories of the model. Each holds references to what it hands on to
// the objects it makes; none of them is owned.

class FRegistryValueFactory : public IRegistryValueFactory
{
public:
    explicit FRegistryValueFactory(IRegistryApi& InApi) : Api(InApi) {}
    std::unique_ptr<IRegistryValue> Create() override;

    IRegistryApi& Api;
};

class FRegistryNodeFactory : public IRegistryNodeFactory
{
public:
    FRegistryNodeFactory(IRegistryApi& InApi, IRegistryValueFactory& InValueFactory)
        : Api(InApi), ValueFactory(InValueFactory)
    {
    }
    std::unique_ptr<IRegistryNode> Create() override;

    IRegistryApi& Api;
    IRegistryValueFactory& ValueFactory;
};

class FRegistryKeyFactory : public IRegistryKeyFactory
{
public:
    FRegistryKeyFactory(IRegistryApi& InApi, IRegistryNodeFactory& InNodeFactory)
        : Api(InApi), NodeFactory(InNodeFactory)
    {
    }
    std::unique_ptr<IRegistryKey> Create(HKEY Root, const std::wstring& Path) override;

    IRegistryApi& Api;
    IRegistryNodeFactory& NodeFactory;
};
