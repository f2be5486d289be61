/*
 * Creating a key only builds the model: the key takes ownership of a node from NodeFactory, and
 * nothing is read from the registry until the key's own methods are called.
 */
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
