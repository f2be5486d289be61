/*
 * Searches by trying each position of the text in turn and comparing unit by unit from there. The
 * result points into the caller's Text, so it lasts no longer than that buffer.
 */
#include "registry/FStringHelper.h"

#include "package/TextRules.h"

#include <cwchar>

namespace
{
bool SameUnit(wchar_t A, wchar_t B, bool bCaseSensitive)
{
    return A == B || (!bCaseSensitive && LowerAscii(A) == LowerAscii(B));
}

bool MatchesHere(const wchar_t* Here, const wchar_t* Find, std::size_t FindLength, bool bCaseSensitive)
{
    for (std::size_t I = 0; I < FindLength; ++I)
    {
        if (!SameUnit(Here[I], Find[I], bCaseSensitive))
        {
            return false;
        }
    }
    return true;
}
} // namespace

const wchar_t* FStringHelper::Strfind(const wchar_t* Text, const wchar_t* Find, bool bCaseSensitive)
{
    if (Text == nullptr || Find == nullptr)
    {
        return nullptr;
    }
    const std::size_t TextLength = std::wcslen(Text);
    const std::size_t FindLength = std::wcslen(Find);
    bool bInQuotes = false;
    for (std::size_t Index = 0; Index < TextLength; ++Index)
    {
        if (Text[Index] == L'"')
        {
            bInQuotes = !bInQuotes;
        }
        // The length test must come first, as MatchesHere does no bounds check: with 5 units of
        // text and 3 to find, index 2 is the last one tried.
        if (!bInQuotes && TextLength - Index >= FindLength &&
            MatchesHere(Text + Index, Find, FindLength, bCaseSensitive))
        {
            return Text + Index;
        }
    }
    return nullptr;
}
