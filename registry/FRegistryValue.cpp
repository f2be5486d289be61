#include "registry/FRegistryValue.h"

#include <cstdint>
#include <limits>
#include <type_traits>

namespace
{
void AppendUnit(std::vector<BYTE>& Bytes, std::uint32_t Unit)
{
    Bytes.push_back(static_cast<BYTE>(Unit & 0xFF));
    Bytes.push_back(static_cast<BYTE>((Unit >> 8) & 0xFF));
}

// A wchar_t is one UTF-16 code unit throughout the program. Where wchar_t is
// wider (native builds) a code point above U+FFFF is written as its surrogate
// pair, and anything that is no code point as U+FFFD, so that no bits are lost
// silently.
void AppendUtf16(std::vector<BYTE>& Bytes, wchar_t C)
{
    const auto Code = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(C));
    if (Code <= 0xFFFF)
    {
        AppendUnit(Bytes, Code);
    }
    else if (Code <= 0x10FFFF)
    {
        AppendUnit(Bytes, 0xD800 + ((Code - 0x10000) >> 10));
        AppendUnit(Bytes, 0xDC00 + ((Code - 0x10000) & 0x3FF));
    }
    else
    {
        AppendUnit(Bytes, 0xFFFD);
    }
}

// Type and size of a value; false on any status but ERROR_SUCCESS.
bool QueryTypeAndSize(IRegistryApi& Api, HKEY Key, const std::wstring& Name, DWORD& Type, DWORD& Size)
{
    Size = 0;
    return Api.QueryValue(Key, Name.c_str(), nullptr, &Type, nullptr, &Size) == ERROR_SUCCESS;
}

// Fills Buffer, sized by the caller; Size comes back as the size the registry reported.
bool QueryData(IRegistryApi& Api, HKEY Key, const std::wstring& Name, std::vector<BYTE>& Buffer, DWORD& Size)
{
    Size = static_cast<DWORD>(Buffer.size());
    return Api.QueryValue(Key, Name.c_str(), nullptr, nullptr, Buffer.empty() ? nullptr : Buffer.data(), &Size) ==
           ERROR_SUCCESS;
}
} // namespace

void FRegistryValue::SetDword(DWORD Number)
{
    Type = REG_DWORD;
    Data.clear();
    for (int Shift = 0; Shift < 32; Shift += 8)
    {
        Data.push_back(static_cast<BYTE>((Number >> Shift) & 0xFF));
    }
}

void FRegistryValue::SetString(const std::wstring& Text)
{
    Type = REG_SZ;
    Data.clear();
    Data.reserve((Text.size() + 1) * 2);
    for (const wchar_t C : Text)
    {
        AppendUtf16(Data, C);
    }
    AppendUnit(Data, 0);
}

bool FRegistryValue::Load(HKEY Key, const std::wstring& Name)
{
    DWORD QueriedType = REG_NONE;
    DWORD Size = 0;
    if (!QueryTypeAndSize(Api, Key, Name, QueriedType, Size))
    {
        return false;
    }
    Type = QueriedType;
    Data.resize(Size);
    DWORD ReadSize = 0;
    if (!QueryData(Api, Key, Name, Data, ReadSize))
    {
        return false;
    }
    // A value rewritten with another size between the two queries was not read completely.
    return ReadSize == Data.size();
}

bool FRegistryValue::Save(HKEY Key, const std::wstring& Name) const
{
    if (Data.size() > std::numeric_limits<DWORD>::max())
    {
        return false;
    }
    return Api.SetValue(Key, Name.c_str(), 0, Type, Data.empty() ? nullptr : Data.data(),
                        static_cast<DWORD>(Data.size())) == ERROR_SUCCESS;
}

bool FRegistryValue::Matches(HKEY Key, const std::wstring& Name) const
{
    DWORD QueriedType = REG_NONE;
    DWORD Size = 0;
    if (!QueryTypeAndSize(Api, Key, Name, QueriedType, Size))
    {
        return false;
    }
    std::vector<BYTE> Stored(Size, 0);
    DWORD ReadSize = 0;
    if (!QueryData(Api, Key, Name, Stored, ReadSize))
    {
        return false;
    }
    return ReadSize == Stored.size() && QueriedType == Type && Stored == Data;
}

std::wstring FRegistryValue::GetString() const
{
    std::wstring Text;
    if (Type != REG_SZ)
    {
        return Text;
    }
    // An odd last byte belongs to no code unit and is dropped.
    for (std::size_t I = 0; I + 1 < Data.size(); I += 2)
    {
        const auto Unit = static_cast<wchar_t>(Data[I] | (Data[I + 1] << 8));
        if (Unit == L'\0')
        {
            break;
        }
        Text.push_back(Unit);
    }
    return Text;
}

DWORD FRegistryValue::GetDword() const
{
    if (Data.size() < 4)
    {
        return 0;
    }
    return static_cast<DWORD>(Data[0]) | (static_cast<DWORD>(Data[1]) << 8) | (static_cast<DWORD>(Data[2]) << 16) |
           (static_cast<DWORD>(Data[3]) << 24);
}
