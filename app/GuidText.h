#pragma once

#include "package/FPlatformServices.h"

#include <string>

// The one text form the product prints a UUID in: it names the run's
// directory and the placeholder registration.
enum class EGuidFormat : int
{
    Digits = 0, // 32 upper-case hexadecimal digits
};

// Prints the bytes in their stored order, two upper-case digits each.
std::string GuidToString(const FUuidBytes& Bytes, EGuidFormat Format);

// Appends the UTF-16 form of Utf8 to Wide, one "?" per invalid sequence.
// Returns false when at least one sequence was replaced. Units are appended as
// UTF-16 code units whatever the width of wchar_t.
bool Utf8ToWide(const std::string& Utf8, std::wstring& Wide);
