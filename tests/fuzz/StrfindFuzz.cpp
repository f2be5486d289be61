// FStringHelper::Strfind over arbitrary texts made mostly of letters in both
// cases and quotation marks. Invariants:
// - a result lies inside the text, with room for the whole search text;
// - what stands there equals the search text, unit for unit, or with only
//   A to Z folded when letter case is ignored;
// - it stands outside quotes: the quotation marks up to and including it
//   are even in number;
// - no earlier place outside quotes holds the search text;
// - a text without quotation marks is searched as std::wstring::find does;
// - a case-sensitive match is also found ignoring case, no later; and folding
//   A to Z in either text does not change a search that ignores case.
#include "registry/FStringHelper.h"
#include "tests/fuzz/support/FuzzCheck.h"

#include <cstdint>
#include <string>

namespace
{
constexpr wchar_t Alphabet[] = L"aAbB\"\"x tTrRuUeE\x00E9\x00C9\x0130";
constexpr std::size_t AlphabetSize = sizeof(Alphabet) / sizeof(Alphabet[0]) - 1;

wchar_t Fold(wchar_t C)
{
    return C >= L'A' && C <= L'Z' ? static_cast<wchar_t>(C + 32) : C;
}

std::wstring Folded(std::wstring Text)
{
    for (wchar_t& C : Text)
    {
        C = Fold(C);
    }
    return Text;
}

bool MatchesAt(const std::wstring& Text, std::size_t At, const std::wstring& Find, bool bCaseSensitive)
{
    if (Text.size() - At < Find.size())
    {
        return false;
    }
    for (std::size_t I = 0; I < Find.size(); ++I)
    {
        const wchar_t A = Text[At + I];
        const wchar_t B = Find[I];
        if (A != B && (bCaseSensitive || Fold(A) != Fold(B)))
        {
            return false;
        }
    }
    return true;
}

// The offset of the result, or npos.
std::size_t Search(const std::wstring& Text, const std::wstring& Find, bool bCaseSensitive)
{
    const wchar_t* Found = FStringHelper::Strfind(Text.c_str(), Find.c_str(), bCaseSensitive);
    return Found == nullptr ? std::wstring::npos : static_cast<std::size_t>(Found - Text.c_str());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size < 2)
    {
        return 0;
    }
    const bool bCaseSensitive = (Data[0] & 1) != 0;
    const std::size_t FindLength = Data[1] % 8;
    std::wstring Text;
    std::wstring Find;
    for (std::size_t I = 2; I < Size; ++I)
    {
        // An ASCII byte stands for itself (NUL aside: both texts end there);
        // the others pick from the alphabet.
        const bool bItself = Data[I] != 0 && Data[I] < 0x80;
        const wchar_t Unit = bItself ? static_cast<wchar_t>(Data[I]) : Alphabet[Data[I] % AlphabetSize];
        (Find.size() < FindLength ? Find : Text).push_back(Unit);
    }

    Require(FStringHelper::Strfind(nullptr, Find.c_str(), bCaseSensitive) == nullptr, "no text, no match");
    Require(FStringHelper::Strfind(Text.c_str(), nullptr, bCaseSensitive) == nullptr, "nothing to find, no match");

    const std::size_t At = Search(Text, Find, bCaseSensitive);
    std::size_t Quotes = 0;
    const std::size_t End = At == std::wstring::npos ? Text.size() : At + 1;
    for (std::size_t I = 0; I < End; ++I)
    {
        Quotes += Text[I] == L'"' ? 1 : 0;
        const bool bOutside = Quotes % 2 == 0;
        if (I < At)
        {
            Require(!bOutside || !MatchesAt(Text, I, Find, bCaseSensitive), "no earlier match outside quotes");
        }
        else
        {
            Require(I + Find.size() <= Text.size(), "the match lies inside the text");
            Require(MatchesAt(Text, I, Find, bCaseSensitive), "the search text stands at the match");
            Require(bOutside, "the match stands outside quotes");
        }
    }
    if (Text.find(L'"') == std::wstring::npos && !Text.empty())
    {
        Require(Search(Text, Find, true) == Text.find(Find), "without quotes, as std::wstring::find");
    }
    const std::size_t Insensitive = Search(Text, Find, false);
    const std::size_t Sensitive = Search(Text, Find, true);
    Require(Sensitive == std::wstring::npos || Insensitive <= Sensitive,
            "a case-sensitive match is found ignoring case, no later");
    Require(Search(Folded(Text), Find, false) == Insensitive && Search(Text, Folded(Find), false) == Insensitive,
            "folding A to Z does not change a search that ignores case");
    return 0;
}
