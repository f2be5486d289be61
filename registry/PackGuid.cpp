#include "registry/PackGuid.h"

#include "package/TextRules.h"

#include <array>
#include <cstddef>

namespace
{
constexpr std::size_t GuidDigits = 32;

// Source positions of the packed digits, in output order.
constexpr std::array<std::size_t, GuidDigits> PackedOrder = {
    7,  6,  5,  4,  3,  2,  1,  0,      // first field, reversed
    11, 10, 9,  8,                      // second field, reversed
    15, 14, 13, 12,                     // third field, reversed
    17, 16, 19, 18, 21, 20, 23, 22,     // last eight bytes,
    25, 24, 27, 26, 29, 28, 31, 30,     // each with its digits swapped
};

bool IsSeparator(wchar_t C)
{
    return C == L'{' || C == L'}' || C == L'(' || C == L')' || C == L'-';
}

bool IsUpperHexDigit(wchar_t C)
{
    return (C >= L'0' && C <= L'9') || (C >= L'A' && C <= L'F');
}
} // namespace

std::wstring PackGuid(std::wstring_view Guid)
{
    std::wstring Digits;
    for (const wchar_t C : Guid)
    {
        if (IsSeparator(C))
        {
            continue;
        }
        Digits.push_back(UpperAscii(C));
        if (Digits.size() > GuidDigits)
        {
            return std::wstring();
        }
    }
    if (Digits.size() != GuidDigits)
    {
        return std::wstring();
    }
    std::wstring Packed;
    Packed.reserve(GuidDigits);
    for (const std::size_t Index : PackedOrder)
    {
        if (!IsUpperHexDigit(Digits[Index]))
        {
            return std::wstring();
        }
        Packed.push_back(Digits[Index]);
    }
    return Packed;
}
