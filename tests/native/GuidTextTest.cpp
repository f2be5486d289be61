// UUID bytes as text (app/GuidText.h).
#include "app/GuidText.h"

#include <gtest/gtest.h>

namespace
{
TEST(GuidToString, DigitsInStoredOrder)
{
    const FUuidBytes Zero{};
    const FUuidBytes Sample{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(GuidToString(Zero, EGuidFormat::Digits), "00000000000000000000000000000000");
    EXPECT_EQ(GuidToString(Sample, EGuidFormat::Digits), "00112233445566778899AABBCCDDEEFF");
}
} // namespace
