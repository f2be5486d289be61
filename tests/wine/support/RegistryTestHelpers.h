#pragma once

// Direct Win32 access to the registry for the Wine tests, always in the native
// 64-bit view and by physical path, so that a test can see where the layer
// really wrote (the 32-bit view lies under SOFTWARE\Wow6432Node).

#include "package/WinHandles.h"
#include "tests/support/RegistryBytes.h"
#include "tests/wine/support/UniqueHkey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RegistryTest
{
constexpr REGSAM Native = KEY_WOW64_64KEY;

inline bool KeyExists(const std::wstring& Path)
{
    FUniqueHkey Key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, Path.c_str(), 0, KEY_READ | Native, Key.Receive()) == ERROR_SUCCESS;
}

inline LSTATUS Put(const std::wstring& Path, const std::wstring& Name, DWORD Type, const std::vector<BYTE>& Data)
{
    FUniqueHkey Key;
    const LSTATUS Status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, Path.c_str(), 0, nullptr, 0, KEY_WRITE | Native,
                                           nullptr, Key.Receive(), nullptr);
    if (Status != ERROR_SUCCESS)
    {
        return Status;
    }
    // A non-NUL guard unit behind the data, so that an unterminated text is
    // stored as it is (RegSetValueExW counts a NUL it finds just past it).
    std::vector<BYTE> Guarded(Data);
    Guarded.insert(Guarded.end(), {0xFF, 0xFF});
    return RegSetValueExW(Key.Get(), Name.c_str(), 0, Type, Data.empty() ? nullptr : Guarded.data(),
                          static_cast<DWORD>(Data.size()));
}

// False when the value cannot be read.
inline bool Read(const std::wstring& Path, const std::wstring& Name, DWORD& Type, std::vector<BYTE>& Data)
{
    FUniqueHkey Key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Path.c_str(), 0, KEY_READ | Native, Key.Receive()) != ERROR_SUCCESS)
    {
        return false;
    }
    DWORD Size = 0;
    if (RegQueryValueExW(Key.Get(), Name.c_str(), nullptr, &Type, nullptr, &Size) != ERROR_SUCCESS)
    {
        return false;
    }
    Data.assign(Size, 0);
    return RegQueryValueExW(Key.Get(), Name.c_str(), nullptr, nullptr, Data.empty() ? nullptr : Data.data(),
                            &Size) == ERROR_SUCCESS &&
           Size == Data.size();
}

// The value names of a key, in the registry's order; empty when it is missing.
inline std::vector<std::wstring> ValueNames(const std::wstring& Path)
{
    std::vector<std::wstring> Names;
    FUniqueHkey Key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Path.c_str(), 0, KEY_READ | Native, Key.Receive()) != ERROR_SUCCESS)
    {
        return Names;
    }
    std::vector<wchar_t> Buffer(16384);
    for (DWORD Index = 0;; ++Index)
    {
        DWORD Length = static_cast<DWORD>(Buffer.size());
        if (RegEnumValueW(Key.Get(), Index, Buffer.data(), &Length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
        {
            return Names;
        }
        Names.emplace_back(Buffer.data(), Length);
    }
}

// Removes Parent\Leaf and everything below it.
inline void DeleteTree(const std::wstring& Parent, const std::wstring& Leaf)
{
    FUniqueHkey Key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Parent.c_str(), 0, KEY_ALL_ACCESS | Native, Key.Receive()) ==
        ERROR_SUCCESS)
    {
        RegDeleteTreeW(Key.Get(), Leaf.c_str());
    }
}
// Both views of the maker's keys, so that a test starts from a machine that
// never saw the product.
inline void RemoveMakersKeys()
{
    DeleteTree(L"SOFTWARE\\Wow6432Node", L"Quorvel Studios");
    DeleteTree(L"SOFTWARE", L"Quorvel Studios");
}

// A test that starts from a machine without the maker's keys.
class FCleanRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { RemoveMakersKeys(); }
};
} // namespace RegistryTest
