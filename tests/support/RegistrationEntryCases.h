#pragma once

// One table of what the registration store may hold under a product's id, and
// whether the program counts that product as registered when the product
// itself starts it (the state flag AlreadyRegistered: only the REG_DWORD 1
// that the program writes; an older form is rewritten by that start). The
// program's own reading runs over it natively (tests/native/RegistryStoreTest.cpp),
// and the deployment tools' detection script (examples/detect-qpl.vbs) over the
// same entries in the real registry under Wine (tests/wine/DetectionScriptTest.cpp),
// so that the two readers cannot drift apart. Only types the script host
// documents reading are here.

#include "registry/RegistryTypes.h"
#include "tests/support/RegistryBytes.h"

#include <string>
#include <vector>

struct FRegistrationEntryCase
{
    const char* What;
    DWORD Type;
    std::vector<BYTE> Data;
    bool bRegistered;
};

inline const std::vector<FRegistrationEntryCase>& RegistrationEntryCases()
{
    static const std::vector<FRegistrationEntryCase> Cases = {
        {"REG_DWORD 1", REG_DWORD, DwordBytes(1), true},
        {"REG_DWORD 0", REG_DWORD, DwordBytes(0), false},
        {"REG_DWORD 2", REG_DWORD, DwordBytes(2), false},
        {"REG_DWORD 0xFFFFFFFF", REG_DWORD, DwordBytes(0xFFFFFFFF), false},
        {"REG_SZ true", REG_SZ, Utf16Bytes(L"true"), false},
        {"REG_SZ True", REG_SZ, Utf16Bytes(L"True"), false},
        {"REG_SZ \"true\"", REG_SZ, Utf16Bytes(L"\"true\""), false},
        {"REG_SZ say \"true\"", REG_SZ, Utf16Bytes(L"say \"true\""), false},
        {"REG_SZ 1", REG_SZ, Utf16Bytes(L"1"), false},
        {"REG_EXPAND_SZ true", REG_EXPAND_SZ, Utf16Bytes(L"true"), false},
        {"REG_BINARY 01 00 00 00", REG_BINARY, DwordBytes(1), false},
        {"REG_MULTI_SZ true", REG_MULTI_SZ, Utf16Bytes(std::wstring(L"true\0", 5)), false},
    };
    return Cases;
}
