#pragma once

#include "registry/RegistryTypes.h"

#include <string>
#include <vector>

// One registry value of the in-memory model: a type number and the bytes
// exactly as the registry stores them. A value of a type the layer does not
// know by name is carried unchanged. Only Load, Save and Matches touch the
// registry; they take an open key handle that stays owned by the caller.
class IRegistryValue
{
public:
    virtual ~IRegistryValue() = default;

    // REG_DWORD, four bytes least significant first.
    virtual void SetDword(DWORD Number) = 0;
    // REG_SZ, the text's UTF-16 code units (least significant byte first) and one NUL unit.
    virtual void SetString(const std::wstring& Text) = 0;
    // Reads type and data; false leaves the value unchanged when the first
    // query fails, otherwise as far as it got.
    virtual bool Load(HKEY Key, const std::wstring& Name) = 0;
    // Writes type and data; true on ERROR_SUCCESS.
    virtual bool Save(HKEY Key, const std::wstring& Name) const = 0;
    // True when the registry holds this name with the same type and bytes.
    virtual bool Matches(HKEY Key, const std::wstring& Name) const = 0;
    // REG_NONE (0) until set or loaded.
    virtual DWORD GetType() const = 0;
    virtual const std::vector<BYTE>& GetData() const = 0;
    // The text of a REG_SZ value up to its first NUL; empty for every other type.
    virtual std::wstring GetString() const = 0;
    // The first four bytes, least significant first, whatever the type; 0 when
    // there are fewer.
    virtual DWORD GetDword() const = 0;
};
