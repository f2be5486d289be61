#pragma once

// Placeholder: the registry API object; its ten operations come with the registry layer.
class IRegistryApi
{
public:
    virtual ~IRegistryApi() = default;
};
