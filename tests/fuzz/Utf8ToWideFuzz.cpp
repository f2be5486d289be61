// Utf8ToWide over arbitrary bytes. Invariants of the conversion as callers
// rely on it, checked without a second decoder:
// - it appends and never touches what the string held;
// - it yields well-formed UTF-16: no lone surrogate, no U+FFFE or U+FFFF;
// - each sequence takes 1 to 4 bytes and gives 1 or 2 units, so the units
//   number at most the bytes and at least a quarter of them;
// - "all valid" means lossless: encoding the units again gives the bytes back;
//   "not all valid" means a "?" was written;
// - an ASCII byte is never swallowed by a faulty sequence: the ASCII units of
//   the result, "?" aside, are the input's ASCII bytes in order, and
//   converting the text in two parts split at an ASCII byte gives the same
//   units but for question marks (a form cut short at the end of the first
//   part is replaced byte by byte) and the same verdict.
#include "app/Utf8Text.h"
#include "tests/fuzz/support/FuzzCheck.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace
{
bool IsHigh(wchar_t U) { return U >= 0xD800 && U <= 0xDBFF; }
bool IsLow(wchar_t U) { return U >= 0xDC00 && U <= 0xDFFF; }

bool WellFormed(const std::wstring& Units)
{
    for (std::size_t I = 0; I < Units.size(); ++I)
    {
        const wchar_t U = Units[I];
        if (U == 0xFFFE || U == 0xFFFF || IsLow(U))
        {
            return false;
        }
        if (IsHigh(U))
        {
            if (I + 1 == Units.size() || !IsLow(Units[I + 1]))
            {
                return false;
            }
            ++I;
        }
    }
    return true;
}

// Encodes well-formed UTF-16 units as UTF-8.
std::string Encode(const std::wstring& Units)
{
    std::string Bytes;
    for (std::size_t I = 0; I < Units.size(); ++I)
    {
        unsigned long Cp = static_cast<unsigned long>(Units[I]) & 0xFFFF;
        if (IsHigh(Units[I]))
        {
            Cp = 0x10000 + ((Cp - 0xD800) << 10) + ((static_cast<unsigned long>(Units[++I]) & 0xFFFF) - 0xDC00);
        }
        if (Cp < 0x80)
        {
            Bytes.push_back(static_cast<char>(Cp));
        }
        else if (Cp < 0x800)
        {
            Bytes.push_back(static_cast<char>(0xC0 | (Cp >> 6)));
            Bytes.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
        }
        else if (Cp < 0x10000)
        {
            Bytes.push_back(static_cast<char>(0xE0 | (Cp >> 12)));
            Bytes.push_back(static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)));
            Bytes.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
        }
        else
        {
            Bytes.push_back(static_cast<char>(0xF0 | (Cp >> 18)));
            Bytes.push_back(static_cast<char>(0x80 | ((Cp >> 12) & 0x3F)));
            Bytes.push_back(static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)));
            Bytes.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
        }
    }
    return Bytes;
}

std::wstring WithoutQuestionMarks(std::wstring Units)
{
    Units.erase(std::remove(Units.begin(), Units.end(), L'?'), Units.end());
    return Units;
}

std::string AsciiWithoutQuestionMarks(const std::string& Bytes)
{
    std::string Ascii;
    for (const char C : Bytes)
    {
        if (static_cast<unsigned char>(C) < 0x80 && C != '?')
        {
            Ascii.push_back(C);
        }
    }
    return Ascii;
}

std::string AsciiWithoutQuestionMarks(const std::wstring& Units)
{
    std::string Ascii;
    for (const wchar_t U : Units)
    {
        if (U < 0x80 && U != L'?')
        {
            Ascii.push_back(static_cast<char>(U));
        }
    }
    return Ascii;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string Input(reinterpret_cast<const char*>(Data), Size);
    const std::wstring Before = L"kept\x00E9";
    std::wstring Wide = Before;
    const bool bAllValid = Utf8ToWide(Input, Wide);

    Require(Wide.compare(0, Before.size(), Before) == 0, "what the string held stays in front");
    const std::wstring Added = Wide.substr(Before.size());
    Require(WellFormed(Added), "the result is well-formed UTF-16 without U+FFFE and U+FFFF");
    Require(Added.size() <= Input.size(), "at most one unit per byte");
    Require(Added.size() * 4 >= Input.size(), "at least one unit per four bytes");
    if (bAllValid)
    {
        Require(Encode(Added) == Input, "all valid means the bytes come back unchanged");
    }
    else
    {
        Require(Added.find(L'?') != std::wstring::npos, "a replaced sequence leaves a question mark");
    }
    Require(AsciiWithoutQuestionMarks(Added) == AsciiWithoutQuestionMarks(Input),
            "ASCII bytes pass through, in order");

    // Split at the first ASCII byte from the middle on.
    std::size_t Split = Size / 2;
    while (Split < Size && Data[Split] >= 0x80)
    {
        ++Split;
    }
    std::wstring Parts;
    const bool bFirstValid = Utf8ToWide(Input.substr(0, Split), Parts);
    const bool bSecondValid = Utf8ToWide(Input.substr(Split), Parts);
    Require(WithoutQuestionMarks(Parts) == WithoutQuestionMarks(Added),
            "a sequence never reaches across an ASCII byte");
    Require((bFirstValid && bSecondValid) == bAllValid, "the parts are valid exactly when the whole is");
    return 0;
}
