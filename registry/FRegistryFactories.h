#pragma once

#include "registry/IRegistryApi.h"
#include "registry/RegistryFactories.h"

#include <memory>

// The factories of the model. Each holds references to what it hands on to
// the objects it makes; none of them is owned.

class FRegistryValueFactory : public IRegistryValueFactory
{
public:
    explicit FRegistryValueFactory(IRegistryApi& InApi) : Api(InApi) {}
    std::unique_ptr<IRegistryValue> Create() override;

private:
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

private:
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

private:
    IRegistryApi& Api;
    IRegistryNodeFactory& NodeFactory;
};

// The registry layer one application works through: the API object and the
// three factories over it, made in this order. Each factory refers to those
// made before it, so they are released in the reverse order, as the members
// below are.
struct FRegistryLayer
{
    std::unique_ptr<IRegistryApi> Api;
    std::unique_ptr<IRegistryValueFactory> ValueFactory;
    std::unique_ptr<IRegistryNodeFactory> NodeFactory;
    std::unique_ptr<IRegistryKeyFactory> KeyFactory;
};

// The factories above made over Api, which the layer then owns.
FRegistryLayer MakeRegistryLayer(std::unique_ptr<IRegistryApi> Api);
