/*
 * Keeps a registry value in memory as a type number and raw bytes; GetData hands out a reference
 * to the buffer itself, which must not be used after the object is gone.
 */
#pragma once

#include "registry/IRegistryApi.h"
#include "registry/IRegistryValue.h"

// One value of the model. The API object is not owned.
class FRegistryValue : public IRegistryValue
{
public:
    explicit FRegistryValue(IRegistryApi& InApi) : Api(InApi) {}

    void SetDword(DWORD Number) override;
    void SetString(const std::wstring& Text) override;
    bool Load(HKEY Key, const std::wstring& Name) override;
    bool Save(HKEY Key, const std::wstring& Name) const override;
    bool Matches(HKEY Key, const std::wstring& Name) const override;
    DWORD GetType() const override { return Type; }
    const std::vector<BYTE>& GetData() const override { return Data; }
    std::wstring GetString() const override;
    DWORD GetDword() const override;

    DWORD Type = REG_NONE;
    std::vector<BYTE> Data;
    // Held by reference, so the API object must outlive this value.
    IRegistryApi& Api;
};
