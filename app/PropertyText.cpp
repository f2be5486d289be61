#include "app/PropertyText.h"

#include "package/TextRules.h"

#include <algorithm>

namespace
{
// Whether Position lies inside a double-quoted property value: an odd number
// of quotation marks comes before it. A doubled mark inside a value, the
// engine's escape for one, opens and closes again and changes nothing.
bool IsInsideQuotes(const std::wstring& Text, std::size_t Position)
{
    return std::count(Text.begin(), Text.begin() + static_cast<std::ptrdiff_t>(Position), L'"') % 2 != 0;
}

// The first occurrence of Token that is not inside a quoted value.
std::size_t FindOutsideQuotes(const std::wstring& Text, const std::wstring& Token)
{
    std::size_t Position = Text.find(Token);
    while (Position != std::wstring::npos && IsInsideQuotes(Text, Position))
    {
        Position = Text.find(Token, Position + 1);
    }
    return Position;
}
} // namespace

std::size_t FindToken(const std::wstring& Text, const std::wstring& Token)
{
    const std::size_t Position = FindOutsideQuotes(Text, Token);
    if (Position == std::wstring::npos || Position == 0 || IsCSpace(Text[Position - 1]))
    {
        return Position;
    }
    return std::wstring::npos;
}

std::wstring ValueFrom(const std::wstring& Text, std::size_t Start)
{
    const std::size_t End = Text.find(L' ', Start);
    return Text.substr(Start, End == std::wstring::npos ? std::wstring::npos : End - Start);
}
