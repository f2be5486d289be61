#pragma once

// One table of what a registry value may hold, and one body that carries each
// through the value layer, run natively over the registry double and under
// Wine over the real registry (both through IRegistryApi).

#include "registry/FRegistryHandle.h"
#include "registry/FRegistryValue.h"
#include "registry/IRegistryApi.h"
#include "tests/support/RegistryBytes.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct FRegistryValueCase
{
    std::wstring Name;
    DWORD Type;
    std::vector<BYTE> Data;
};

// Whatever another program may have left: the default value under the empty
// name, text without a terminator or of odd size, no data at all, types the
// layer knows nothing about.
inline const std::vector<FRegistryValueCase>& RegistryValueCases()
{
    static const std::vector<FRegistryValueCase> Cases = {
        {L"", REG_SZ, Utf16Bytes(L"default")},
        {L"unterminated", REG_SZ, Utf16Bytes(L"abc", false)},
        {L"odd size", REG_SZ, {'a', 0, 'b'}},
        {L"odd size expandable", REG_EXPAND_SZ, {'a', 0, 'b'}},
        {L"expandable", REG_EXPAND_SZ, Utf16Bytes(L"%TEMP%")},
        {L"dword", REG_DWORD, DwordBytes(7)},
        {L"binary", REG_BINARY, {0, 0xFF, 0x10}},
        {L"empty binary", REG_BINARY, {}},
        {L"unknown type", 0x4711, {0, 1, 2, 0xFF, 0}},
        {L"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {L"none with data", REG_NONE, {9, 9}},
    };
    return Cases;
}

// Writes a case under Path (HKEY_LOCAL_MACHINE) through the API. A non-NUL
// guard unit lies behind the data, so that an unterminated text is stored as
// it is (the real registry counts a NUL it finds just past it).
inline LSTATUS PutRegistryValueCase(IRegistryApi& Api, const std::wstring& Path, const FRegistryValueCase& Case)
{
    FRegistryHandle Key(Api);
    const LSTATUS Status = Key.Create(HKEY_LOCAL_MACHINE, Path, KEY_READ | KEY_WRITE);
    if (Status != ERROR_SUCCESS)
    {
        return Status;
    }
    std::vector<BYTE> Guarded(Case.Data);
    Guarded.insert(Guarded.end(), {0xFF, 0xFF});
    return Api.SetValue(Key.Get(), Case.Name.c_str(), 0, Case.Type, Case.Data.empty() ? nullptr : Guarded.data(),
                        static_cast<DWORD>(Case.Data.size()));
}

// Each case, written under From, is loaded by FRegistryValue with its type and
// every byte, saved under To, and read back through the API unchanged.
inline void ExpectRegistryValuesCarriedUnchanged(IRegistryApi& Api, const std::wstring& From, const std::wstring& To)
{
    for (const FRegistryValueCase& C : RegistryValueCases())
    {
        SCOPED_TRACE("value \"" + Narrow(C.Name) + "\"");
        ASSERT_EQ(PutRegistryValueCase(Api, From, C), ERROR_SUCCESS);
        FRegistryHandle FromKey(Api);
        FRegistryHandle ToKey(Api);
        ASSERT_EQ(FromKey.Open(HKEY_LOCAL_MACHINE, From, KEY_READ), ERROR_SUCCESS);
        ASSERT_EQ(ToKey.Create(HKEY_LOCAL_MACHINE, To, KEY_READ | KEY_WRITE), ERROR_SUCCESS);
        FRegistryValue Value(Api);
        ASSERT_TRUE(Value.Load(FromKey.Get(), C.Name));
        EXPECT_EQ(Value.GetType(), C.Type);
        EXPECT_EQ(Value.GetData(), C.Data);
        ASSERT_TRUE(Value.Save(ToKey.Get(), C.Name));

        DWORD Type = 0;
        DWORD Size = 0;
        ASSERT_EQ(Api.QueryValue(ToKey.Get(), C.Name.c_str(), nullptr, &Type, nullptr, &Size), ERROR_SUCCESS);
        std::vector<BYTE> Saved(Size);
        ASSERT_EQ(Api.QueryValue(ToKey.Get(), C.Name.c_str(), nullptr, nullptr, Saved.empty() ? nullptr : Saved.data(),
                                 &Size),
                  ERROR_SUCCESS);
        Saved.resize(Size);
        EXPECT_EQ(Type, C.Type);
        EXPECT_EQ(Saved, C.Data);
    }
}
