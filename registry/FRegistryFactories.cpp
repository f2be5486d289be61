#include "registry/FRegistryFactories.h"

#include "registry/FRegistryKey.h"
#include "registry/FRegistryNode.h"
#include "registry/FRegistryValue.h"

std::unique_ptr<IRegistryValue> FRegistryValueFactory::Create()
{
    return std::make_unique<FRegistryValue>(Api);
}

std::unique_ptr<IRegistryNode> FRegistryNodeFactory::Create()
{
    return std::make_unique<FRegistryNode>(ValueFactory, Api);
}

std::unique_ptr<IRegistryKey> FRegistryKeyFactory::Create(HKEY Root, const std::wstring& Path)
{
    std::unique_ptr<IRegistryNode> Node = NodeFactory.Create();
    return std::make_unique<FRegistryKey>(Root, Path, std::move(Node), Api);
}

FRegistryLayer MakeRegistryLayer(std::unique_ptr<IRegistryApi> Api)
{
    FRegistryLayer Layer;
    Layer.Api = std::move(Api);
    Layer.ValueFactory = std::make_unique<FRegistryValueFactory>(*Layer.Api);
    Layer.NodeFactory = std::make_unique<FRegistryNodeFactory>(*Layer.Api, *Layer.ValueFactory);
    Layer.KeyFactory = std::make_unique<FRegistryKeyFactory>(*Layer.Api, *Layer.NodeFactory);
    return Layer;
}
