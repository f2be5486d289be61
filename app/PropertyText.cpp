#include "app/PropertyText.h"

#include "app/FApplication.h"
#include "package/TextRules.h"

std::size_t FindToken(const std::wstring& Text, const std::wstring& Token)
{
    const std::size_t Position = Text.find(Token);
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

namespace
{
// Replaces the same units in both texts; the lower twin receives the lowered
// replacement, so the two keep their lengths and positions in step.
void ReplaceInBoth(std::wstring& Text, std::wstring& LowerText, std::size_t Position, std::size_t Count,
                   const wchar_t* Replacement)
{
    const std::wstring Inserted = Replacement != nullptr ? Replacement : L"";
    Text.replace(Position, Count, Inserted);
    LowerText.replace(Position, Count, LowerAsciiCopy(Inserted));
}
} // namespace

bool FApplication::ReplaceToken(const wchar_t* Token, const wchar_t* Replacement)
{
    const std::wstring Key(Token);
    const std::size_t Position = FindToken(LowerMsiProperties, Key);
    if (Position == std::wstring::npos)
    {
        return false;
    }
    ReplaceInBoth(MsiProperties, LowerMsiProperties, Position, Key.size(), Replacement);
    return true;
}

bool FApplication::ExtractTokenValue(const wchar_t* Key, const wchar_t* Replacement, std::wstring& Value,
                                     bool bFromLower)
{
    const std::wstring KeyText(Key);
    const std::size_t Position = FindToken(LowerMsiProperties, KeyText);
    if (Position == std::wstring::npos)
    {
        return false;
    }
    Value = ValueFrom(bFromLower ? LowerMsiProperties : MsiProperties, Position + KeyText.size());
    ReplaceInBoth(MsiProperties, LowerMsiProperties, Position, KeyText.size(), Replacement);
    return true;
}
