#pragma once

#include "registry/RegistryTypes.h"

#include <string>
#include <vector>

// Data as the registry stores it: a DWORD little-endian, text as UTF-16LE
// units (each wchar_t taken as one unit), with or without the terminating NUL.

inline std::vector<BYTE> DwordBytes(DWORD Number)
{
    return {static_cast<BYTE>(Number & 0xFF), static_cast<BYTE>((Number >> 8) & 0xFF),
            static_cast<BYTE>((Number >> 16) & 0xFF), static_cast<BYTE>((Number >> 24) & 0xFF)};
}

inline std::vector<BYTE> Utf16Bytes(const std::wstring& Text, bool bTerminated = true)
{
    std::vector<BYTE> Bytes;
    for (const wchar_t C : Text)
    {
        Bytes.push_back(static_cast<BYTE>(C & 0xFF));
        Bytes.push_back(static_cast<BYTE>((C >> 8) & 0xFF));
    }
    if (bTerminated)
    {
        Bytes.push_back(0);
        Bytes.push_back(0);
    }
    return Bytes;
}
