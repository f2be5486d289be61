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
