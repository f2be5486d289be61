#pragma once

#include "registry/IRegistryApi.h"
#include "registry/IRegistryKey.h"
#include "registry/IRegistryNode.h"

#include <memory>
#include <string>

// A key address with the model of its subtree. The node is owned, the API
// object is not.
class FRegistryKey : public IRegistryKey
{
public:
    FRegistryKey(HKEY InRoot, std::wstring InPath, std::unique_ptr<IRegistryNode> InNode, IRegistryApi& InApi)
        : Root(InRoot), Path(std::move(InPath)), Node(std::move(InNode)), Api(InApi)
    {
    }

    bool Exists() const override;
    bool Load() override;
    bool Save(bool bMirror) const override;
    bool Matches(bool bExact) const override;
    IRegistryNode& GetNode() override { return *Node; }

    HKEY Root;
    std::wstring Path;
    std::unique_ptr<IRegistryNode> Node;
    IRegistryApi& Api;
};
