#include "app/Utf8Text.h"

namespace
{
bool IsContinuation(unsigned char Byte)
{
    return (Byte & 0xC0) == 0x80;
}

// Decodes one sequence at Bytes[Pos]. Returns the code point, or -1 for an
// invalid sequence; Consumed tells how many bytes the sequence (or the fault) took.
long DecodeOne(const std::string& Bytes, std::size_t Pos, std::size_t& Consumed)
{
    const auto At = [&](std::size_t I) { return static_cast<unsigned char>(Bytes[Pos + I]); };
    const unsigned char B0 = At(0);
    const std::size_t Left = Bytes.size() - Pos;
    Consumed = 1;
    if (B0 < 0x80)
    {
        return B0;
    }
    if (B0 >= 0xC0 && B0 <= 0xDF && Left >= 2)
    {
        if (!IsContinuation(At(1)))
        {
            return -1;
        }
        Consumed = 2;
        const long Cp = ((B0 & 0x1FL) << 6) | (At(1) & 0x3FL);
        return Cp >= 0x80 ? Cp : -1;
    }
    if (B0 >= 0xF0 && B0 <= 0xF7 && Left >= 4)
    {
        for (std::size_t I = 1; I < 4; ++I)
        {
            if (!IsContinuation(At(I)))
            {
                return -1;
            }
            Consumed = I + 1;
        }
        const long Cp = ((B0 & 0x07L) << 18) | ((At(1) & 0x3FL) << 12) | ((At(2) & 0x3FL) << 6) | (At(3) & 0x3FL);
        return (Cp >= 0x10000 && Cp <= 0x10FFFF) ? Cp : -1;
    }
    if (B0 < 0xF0 && Left >= 3)
    {
        for (std::size_t I = 1; I < 3; ++I)
        {
            if (!IsContinuation(At(I)))
            {
                return -1;
            }
            Consumed = I + 1;
        }
        const long Cp = ((B0 & 0x0FL) << 12) | ((At(1) & 0x3FL) << 6) | (At(2) & 0x3FL);
        const bool bInRange = Cp >= 0x800 && Cp <= 0xFFFD && !(Cp >= 0xD800 && Cp <= 0xDFFF);
        // A stray continuation byte never yields a valid code point.
        return (bInRange && !IsContinuation(B0)) ? Cp : -1;
    }
    return -1;
}
} // namespace

bool Utf8ToWide(const std::string& Utf8, std::wstring& Wide)
{
    bool bAllValid = true;
    std::size_t Pos = 0;
    while (Pos < Utf8.size())
    {
        std::size_t Consumed = 1;
        const long Cp = DecodeOne(Utf8, Pos, Consumed);
        if (Cp < 0)
        {
            Wide.push_back(L'?');
            bAllValid = false;
        }
        else if (Cp < 0x10000)
        {
            Wide.push_back(static_cast<wchar_t>(Cp));
        }
        else
        {
            const long Offset = Cp - 0x10000;
            Wide.push_back(static_cast<wchar_t>(0xD800 + (Offset >> 10)));
            Wide.push_back(static_cast<wchar_t>(0xDC00 + (Offset & 0x3FF)));
        }
        Pos += Consumed;
    }
    return bAllValid;
}
