#include "app/GuidText.h"

#include <cstdio>

std::string GuidToString(const FUuidBytes& B, EGuidFormat)
{
    char Buffer[100];
    std::snprintf(Buffer, sizeof(Buffer), "%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X", B[0], B[1], B[2], B[3], B[4], B[5], B[6], B[7], B[8], B[9], B[10],
                  B[11], B[12], B[13], B[14], B[15]);
    return Buffer;
}
