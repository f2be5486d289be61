#include "app/ParseVersion.h"

#include "package/TextRules.h"

#include <cstdint>
#include <limits>

namespace
{
// Reads an optionally signed decimal number at Position, after whitespace.
// Returns false when no digit stands there; Part is then 0. A number too large
// for 32 bits saturates to the nearest limit and also returns false, so that
// the reading stops there.
bool ReadPart(const std::wstring& Text, std::size_t& Position, std::int32_t& Part)
{
    const bool bNegative = Text[Position] == L'-';
    if (Text[Position] == L'+' || bNegative)
    {
        ++Position;
    }
    if (Position == Text.size() || Text[Position] < L'0' || Text[Position] > L'9')
    {
        Part = 0;
        return false;
    }
    // Accumulated as a magnitude with room for the most negative value.
    const std::int64_t Limit = bNegative ? -std::int64_t(std::numeric_limits<std::int32_t>::min())
                                         : std::numeric_limits<std::int32_t>::max();
    std::int64_t Magnitude = 0;
    bool bOverflow = false;
    for (; Position < Text.size() && Text[Position] >= L'0' && Text[Position] <= L'9'; ++Position)
    {
        Magnitude = Magnitude * 10 + (Text[Position] - L'0');
        if (Magnitude > Limit)
        {
            Magnitude = Limit;
            bOverflow = true;
        }
    }
    Part = static_cast<std::int32_t>(bNegative ? -Magnitude : Magnitude);
    return !bOverflow;
}
} // namespace

FVersion ParseVersion(const std::wstring& Text)
{
    FVersion Version;
    std::int32_t* const Parts[] = {&Version.Major, &Version.Minor, &Version.Patch};
    std::size_t Position = 0;
    for (std::int32_t* Part : Parts)
    {
        while (Position < Text.size() && IsCSpace(Text[Position]))
        {
            ++Position;
        }
        if (Position == Text.size() || !ReadPart(Text, Position, *Part))
        {
            break;
        }
        // One separator, whatever it is, unless the text has ended.
        if (Position < Text.size())
        {
            ++Position;
        }
    }
    return Version;
}
