#include "registry/RegistryListing.h"

#include <algorithm>

namespace
{
constexpr DWORD NameBufferLength = 256;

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
