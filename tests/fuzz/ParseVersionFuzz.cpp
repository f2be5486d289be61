// ParseVersion over texts built from three numbers, and over arbitrary text.
// Invariants:
// - three 32-bit numbers, each after any run of whitespace and with an
//   optional sign and leading zeros, separated by any one non-digit and
//   followed by any text that does not begin with a digit, read back as
//   themselves;
// - a number too large for 32 bits saturates and ends the reading: the parts
//   after it stay -1;
// - a text without digits yields at most a major part of 0, the other parts -1.
#include "app/ParseVersion.h"
#include "tests/fuzz/support/FuzzCheck.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace
{
constexpr wchar_t Whitespace[] = {L' ', L'\t', L'\n', L'\v', L'\f', L'\r'};

class FReader
{
public:
    FReader(const std::uint8_t* InData, std::size_t InSize) : Data(InData), Size(InSize) {}
    std::uint8_t Byte() { return Position < Size ? Data[Position++] : 0; }
    std::uint32_t Word()
    {
        std::uint32_t Value = 0;
        for (int I = 0; I < 4; ++I)
        {
            Value = (Value << 8) | Byte();
        }
        return Value;
    }
    wchar_t Unit() { return static_cast<wchar_t>(Byte() | (Byte() << 8)); }
    bool AtEnd() const { return Position >= Size; }

private:
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t Position = 0;
};

bool IsDigit(wchar_t C)
{
    return C >= L'0' && C <= L'9';
}

// A non-digit unit from the reader.
wchar_t NonDigit(FReader& Reader)
{
    const wchar_t C = Reader.Unit();
    return IsDigit(C) ? L'.' : C;
}

// Whitespace, sign and leading zeros as the reader says, then the number.
std::wstring Number(FReader& Reader, std::int64_t Value)
{
    const std::uint8_t Form = Reader.Byte();
    std::wstring Text;
    for (int I = 0; I < (Form & 0x03); ++I)
    {
        Text.push_back(Whitespace[Reader.Byte() % 6]);
    }
    if (Value < 0)
    {
        Text.push_back(L'-');
    }
    else if ((Form & 0x04) != 0)
    {
        Text.push_back(L'+');
    }
    Text.append((Form >> 3) & 0x03, L'0');
    const std::int64_t Magnitude = Value < 0 ? -Value : Value;
    const std::string Digits = std::to_string(Magnitude);
    Text.append(Digits.begin(), Digits.end());
    return Text;
}

void Check(const FVersion& Version, std::int64_t Major, std::int64_t Minor, std::int64_t Patch, const char* What)
{
    Require(Version.Major == Major && Version.Minor == Minor && Version.Patch == Patch, What);
}

void ThreeNumbers(FReader& Reader)
{
    const std::int32_t Parts[3] = {static_cast<std::int32_t>(Reader.Word()), static_cast<std::int32_t>(Reader.Word()),
                                   static_cast<std::int32_t>(Reader.Word())};
    std::wstring Text = Number(Reader, Parts[0]) + NonDigit(Reader) + Number(Reader, Parts[1]) + NonDigit(Reader) +
                        Number(Reader, Parts[2]);
    if (!Reader.AtEnd())
    {
        Text.push_back(NonDigit(Reader));
        while (!Reader.AtEnd())
        {
            Text.push_back(Reader.Unit());
        }
    }
    Check(ParseVersion(Text), Parts[0], Parts[1], Parts[2], "three numbers read back as themselves");
}

void OneTooLarge(FReader& Reader)
{
    const std::uint8_t Where = Reader.Byte() % 3;
    const bool bNegative = (Reader.Byte() & 1) != 0;
    // Beyond 32 bits either way: -2147483648 itself still fits.
    const std::int64_t Large = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 2 + Reader.Word();
    std::wstring Text;
    for (int Part = 0; Part < 3; ++Part)
    {
        Text += Part < Where ? Number(Reader, Reader.Word() & 0x7FFFFFFF) : Number(Reader, bNegative ? -Large : Large);
        Text.push_back(NonDigit(Reader));
    }
    const std::int64_t Saturated =
        bNegative ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
    const FVersion Version = ParseVersion(Text);
    const std::int32_t Read[3] = {Version.Major, Version.Minor, Version.Patch};
    Require(Read[Where] == Saturated, "a number beyond 32 bits saturates");
    for (int Part = Where + 1; Part < 3; ++Part)
    {
        Require(Read[Part] == -1, "the reading ends at a number beyond 32 bits");
    }
}

void AnyText(FReader& Reader)
{
    std::wstring Text;
    bool bDigits = false;
    while (!Reader.AtEnd())
    {
        Text.push_back(Reader.Unit());
        bDigits = bDigits || IsDigit(Text.back());
    }
    const FVersion Version = ParseVersion(Text);
    if (!bDigits)
    {
        Require((Version.Major == -1 || Version.Major == 0) && Version.Minor == -1 && Version.Patch == -1,
                "a text without digits gives at most a major part of 0");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size == 0)
    {
        return 0;
    }
    FReader Reader(Data + 1, Size - 1);
    switch (Data[0] % 3)
    {
    case 0: ThreeNumbers(Reader); break;
    case 1: OneTooLarge(Reader); break;
    default: AnyText(Reader); break;
    }
    return 0;
}
