#pragma once

#include "registry/IRegistryApi.h"

#include <string>

// Owns a key handle that an IRegistryApi opened or created and hands it back to
// that same API's CloseKey exactly once, on every path. Neither copyable nor
// movable: it lives in the scope of the operation that opened the key.
class FRegistryHandle
{
public:
    explicit FRegistryHandle(IRegistryApi& InApi) : Api(InApi) {}
    ~FRegistryHandle() { Close(); }
    FRegistryHandle(const FRegistryHandle&) = delete;
    FRegistryHandle& operator=(const FRegistryHandle&) = delete;

    // OpenKey with options 0; the handle is kept only on ERROR_SUCCESS.
    LSTATUS Open(HKEY Parent, const std::wstring& Path, REGSAM Desired);
    // CreateKey with no class, options 0 (non-volatile), default security and
    // no disposition; the handle is kept only on ERROR_SUCCESS.
    LSTATUS Create(HKEY Parent, const std::wstring& Path, REGSAM Desired);

    HKEY Get() const { return Key; }

private:
    void Close();

    IRegistryApi& Api;
    HKEY Key = nullptr;
};
