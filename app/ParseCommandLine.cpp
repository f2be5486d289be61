#include "app/ParseCommandLine.h"

#include "app/CommandLineSwitches.h"
#include "app/PropertyText.h"
#include "package/ProductNames.h"
#include "package/TextRules.h"

namespace
{
// The property text and its lower-case twin. Every search runs in the twin;
// every change is made at the same position in both, with the inserted text
// lowered in the twin, so the two keep their lengths and positions in step.
class FPropertyTwins
{
public:
    FPropertyTwins(std::wstring& InText, std::wstring& InLower) : Text(InText), Lower(InLower) {}

    // When Token counts, replaces it in both texts and returns true.
    bool Replace(const std::wstring& Token, const std::wstring& Replacement)
    {
        return Consume(Token, Replacement) != std::wstring::npos;
    }

    // As Replace for Key, after copying its value from the lower twin into
    // Value; Value is left alone when the key is absent. Returns where the
    // replacement now stands, or npos.
    std::size_t Extract(const std::wstring& Key, const std::wstring& Replacement, std::wstring& Value)
    {
        const std::size_t Position = FindToken(Lower, Key);
        if (Position == std::wstring::npos)
        {
            return Position;
        }
        Value = ValueFrom(Lower, Position + Key.size());
        return Consume(Key, Replacement);
    }

    // When the text's last token is Token, standing at the very start or after
    // whitespace, cuts it out of both texts and returns true. Quotes are not
    // looked at.
    bool CutLast(const std::wstring& Token)
    {
        if (Lower.size() < Token.size() || Lower.compare(Lower.size() - Token.size(), Token.size(), Token) != 0)
        {
            return false;
        }
        const std::size_t Position = Lower.size() - Token.size();
        if (Position != 0 && !IsCSpace(Lower[Position - 1]))
        {
            return false;
        }
        Text.erase(Position);
        Lower.erase(Position);
        return true;
    }

private:
    std::size_t Consume(const std::wstring& Token, const std::wstring& Replacement)
    {
        const std::size_t Position = FindToken(Lower, Token);
        if (Position != std::wstring::npos)
        {
            Text.replace(Position, Token.size(), Replacement);
            Lower.replace(Position, Token.size(), LowerAsciiCopy(Replacement));
        }
        return Position;
    }

    std::wstring& Text;
    std::wstring& Lower;
};

// The switches after "/install", in the order they are consumed. A switch is
// cut out of the property text, except "/uninstall", which becomes the
// property that makes the package remove all its features.
struct FSwitch
{
    const wchar_t* Token;
    const wchar_t* Replacement;
    bool FParsedCommandLine::*Flag;
};

const FSwitch Switches[] = {
    {UninstallSwitch, RemoveAllProperty, &FParsedCommandLine::bUninstall},
    {RepairSwitch, L"", &FParsedCommandLine::bRepair},
    {UpgradeSwitch, L"", &FParsedCommandLine::bUpgrade},
    {QuietSwitch, L"", &FParsedCommandLine::bQuiet},
    {ForceSwitch, L"", &FParsedCommandLine::bForce},
};

// "/selfelevated" by the matching rule, or else the marker that the program's
// relaunch puts at the very end of the caller's text, after one space (the
// whole text when the caller's was empty). The relaunch puts it there whatever
// the caller's text holds, so an odd number of quotation marks before it (an
// unclosed value) or a first occurrence that does not count (x/selfelevated)
// cannot hide it: a copy that missed its marker would take itself for the
// caller's process and, without rights, relaunch again, one marker more each
// time. A "/selfelevated" that the caller typed inside a quoted value stays the
// value's, unless that unclosed value runs to the end of the text: such a
// text cannot be told from a relaunch of the text before it.
bool TakeRelaunchMarker(FPropertyTwins& Twins)
{
    return Twins.Replace(SelfElevatedSwitch, L"") || Twins.CutLast(SelfElevatedSwitch);
}
} // namespace

FParsedCommandLine ParseCommandLine(const std::wstring& CommandLine)
{
    FParsedCommandLine Parsed;
    Parsed.MsiProperties = CommandLine;
    Parsed.LowerMsiProperties = LowerAsciiCopy(CommandLine);
    FPropertyTwins Twins(Parsed.MsiProperties, Parsed.LowerMsiProperties);

    Parsed.bSelfElevated = TakeRelaunchMarker(Twins);
    // What is left once the relaunch marker is gone decides whether the
    // command line counts as empty.
    Parsed.bRemainingEmpty = Parsed.MsiProperties.empty();
    Parsed.bInstall = Parsed.bRemainingEmpty || Twins.Replace(InstallSwitch, L"");
    for (const FSwitch& Switch : Switches)
    {
        Parsed.*Switch.Flag = Twins.Replace(Switch.Token, Switch.Replacement);
    }
    // The package receives the caller's id as its own property.
    Parsed.ProductIdPosition = Twins.Extract(ProductIdKey, ProductIdPropertyKey, Parsed.GivenProductId);
    Parsed.bProductIdGiven = Parsed.ProductIdPosition != std::wstring::npos;
    // The key stays in the text and reaches the package as a property of its
    // own; only its letter case becomes the key's.
    Twins.Extract(MinimumVersionKey, MinimumVersionKey, Parsed.MinVersion);
    return Parsed;
}
