#include "registry/RegistryListing.h"

#include <algorithm>

namespace
{
constexpr DWORD NameBufferLength = 256;
// The longest value name the registry allows, 16,383 characters, and its NUL.
constexpr DWORD LongestValueNameLength = 16384;

enum class EListed
{
    Subkeys,
    Values,
};

LSTATUS EnumName(IRegistryApi& Api, EListed What, HKEY Key, DWORD Index, wchar_t* Buffer, DWORD* Length)
{
    if (What == EListed::Subkeys)
    {
        return Api.EnumKey(Key, Index, Buffer, Length, nullptr, nullptr, nullptr, nullptr);
    }
    return Api.EnumValue(Key, Index, Buffer, Length, nullptr, nullptr, nullptr, nullptr);
}

bool ListNames(IRegistryApi& Api, EListed What, HKEY Key, std::vector<std::wstring>& Names)
{
    wchar_t Buffer[NameBufferLength] = {};
    for (DWORD Index = 0;; ++Index)
    {
        DWORD Length = NameBufferLength;
        const LSTATUS Status = EnumName(Api, What, Key, Index, Buffer, &Length);
        if (Status == ERROR_NO_MORE_ITEMS)
        {
            return true;
        }
        if (Status != ERROR_SUCCESS)
        {
            return false;
        }
        // Up to the NUL, and never past the buffer even if none was written.
        const wchar_t* End = std::find(Buffer, Buffer + NameBufferLength, L'\0');
        Names.emplace_back(static_cast<const wchar_t*>(Buffer), End);
    }
}
} // namespace

bool ListSubKeyNames(IRegistryApi& Api, HKEY Key, std::vector<std::wstring>& Names)
{
    return ListNames(Api, EListed::Subkeys, Key, Names);
}

bool ListValueNames(IRegistryApi& Api, HKEY Key, std::vector<std::wstring>& Names)
{
    return ListNames(Api, EListed::Values, Key, Names);
}

bool ListEveryValueName(IRegistryApi& Api, HKEY Key, std::vector<std::wstring>& Names)
{
    std::vector<wchar_t> Buffer(NameBufferLength, L'\0');
    bool bEveryName = true;
    for (DWORD Index = 0;;)
    {
        DWORD Length = static_cast<DWORD>(Buffer.size());
        const LSTATUS Status = Api.EnumValue(Key, Index, Buffer.data(), &Length, nullptr, nullptr, nullptr, nullptr);
        if (Status == ERROR_MORE_DATA && Buffer.size() < LongestValueNameLength)
        {
            // The same index again, with room for any name.
            Buffer.assign(LongestValueNameLength, L'\0');
            continue;
        }
        if (Status == ERROR_NO_MORE_ITEMS)
        {
            return bEveryName;
        }
        if (Status != ERROR_SUCCESS)
        {
            return false;
        }
        // The length the registry reports, never past the buffer; a NUL inside
        // it marks a name that no call taking a NUL-terminated name reaches.
        const std::size_t Count = std::min<std::size_t>(Length, Buffer.size());
        const std::wstring Name(Buffer.data(), Count);
        if (Name.find(L'\0') != std::wstring::npos)
        {
            bEveryName = false;
        }
        else
        {
            Names.push_back(Name);
        }
        ++Index;
    }
}
