#pragma once

#include "package/FPlatformServices.h"

#include <string>

enum class EGuidFormat : int
{
    Digits = 0,        // 32 upper-case hexadecimal digits
    Hyphenated = 1,    // 8-4-4-4-12
    Braced = 2,        // {8-4-4-4-12}
    Parenthesized = 3, // (8-4-4-4-12)
};

// Prints the bytes in their stored order, two upper-case digits each.
// A format value outside 0..3 is treated as Digits.
std::string GuidToString(const FUuidBytes& Bytes, EGuidFormat Format);

// Appends the UTF-16 form of Utf8 to Wide, one "?" per invalid sequence.
// Returns false when at least one sequence was replaced. Units are appended as
// UTF-16 code units whatever the width of wchar_t.
bool Utf8ToWide(const std::string& Utf8, std::wstring& Wide);
