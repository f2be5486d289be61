// PackGuid over arbitrary text, mostly made of the characters a product code
// is made of so that valid codes turn up. Invariants:
// - the result is empty or 32 upper-case hexadecimal digits;
// - it is non-empty exactly when the text, without braces, parentheses and
//   hyphens and with a to z upper-cased, is 32 hexadecimal digits;
// - it moves digits only within their group: each of the first three GUID
//   fields keeps its digits, and each of the last eight bytes its two;
// - packing the packed form gives the digits back (the packing is its own
//   inverse).
#include "registry/PackGuid.h"
#include "tests/fuzz/support/FuzzCheck.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace
{
constexpr wchar_t Alphabet[] = L"0123456789ABCDEFabcdef{}()-0123456789ABCDEF";
constexpr std::size_t AlphabetSize = sizeof(Alphabet) / sizeof(Alphabet[0]) - 1;

// An ASCII byte stands for itself, a byte from 0x80 to 0xEF picks a character
// of the alphabet, and a higher one takes the next two bytes as any UTF-16 unit.
std::wstring Decode(const std::uint8_t* Data, std::size_t Size)
{
    std::wstring Text;
    for (std::size_t I = 0; I < Size; ++I)
    {
        if (Data[I] < 0xF0 || I + 2 >= Size)
        {
            Text.push_back(Data[I] < 0x80 ? static_cast<wchar_t>(Data[I]) : Alphabet[Data[I] % AlphabetSize]);
            continue;
        }
        Text.push_back(static_cast<wchar_t>(Data[I + 1] | (Data[I + 2] << 8)));
        I += 2;
    }
    return Text;
}

bool IsUpperHex(wchar_t C)
{
    return (C >= L'0' && C <= L'9') || (C >= L'A' && C <= L'F');
}

std::wstring DigitsOf(const std::wstring& Text)
{
    std::wstring Digits;
    for (const wchar_t C : Text)
    {
        if (C == L'{' || C == L'}' || C == L'(' || C == L')' || C == L'-')
        {
            continue;
        }
        Digits.push_back(C >= L'a' && C <= L'z' ? static_cast<wchar_t>(C - 32) : C);
    }
    return Digits;
}

bool SameDigits(std::wstring A, std::wstring B)
{
    std::sort(A.begin(), A.end());
    std::sort(B.begin(), B.end());
    return A == B;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::wstring Text = Decode(Data, Size);
    const std::wstring Packed = PackGuid(Text);
    const std::wstring Digits = DigitsOf(Text);
    const bool bPackable = Digits.size() == 32 && std::all_of(Digits.begin(), Digits.end(), IsUpperHex);

    Require(Packed.empty() || (Packed.size() == 32 && std::all_of(Packed.begin(), Packed.end(), IsUpperHex)),
            "the result is empty or 32 upper-case hexadecimal digits");
    Require(Packed.empty() != bPackable, "packed exactly when the digits are 32 hexadecimal digits");
    if (Packed.empty())
    {
        return 0;
    }
    const std::size_t Groups[][2] = {{0, 8},   {8, 4},   {12, 4},  {16, 2}, {18, 2}, {20, 2},
                                     {22, 2},  {24, 2},  {26, 2},  {28, 2}, {30, 2}};
    for (const auto& Group : Groups)
    {
        Require(SameDigits(Packed.substr(Group[0], Group[1]), Digits.substr(Group[0], Group[1])),
                "digits stay within their field or byte");
    }
    Require(PackGuid(Packed) == Digits, "packing the packed form gives the digits back");
    return 0;
}
