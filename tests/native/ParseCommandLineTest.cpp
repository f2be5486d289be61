// The one reading of the command line: which switches and keys count, what
// they leave in the property text and its lower-case twin, and what values
// they carry.
#include "app/ParseCommandLine.h"

#include "app/RelaunchArguments.h"

#include "log/LogLine.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

namespace
{
// One switch of the request at a time, by the matching rule: only its first
// occurrence outside a quoted value is looked at, and it counts only at the
// start or after whitespace; what follows it is not looked at.
TEST(ParseCommandLine, SwitchMatchingRule)
{
    struct Case
    {
        std::wstring CommandLine;
        bool FParsedCommandLine::*Flag;
        bool bFound;
        std::wstring Properties;
        std::wstring LowerProperties;
    };
    constexpr auto Install = &FParsedCommandLine::bInstall;
    constexpr auto Uninstall = &FParsedCommandLine::bUninstall;
    constexpr auto Quiet = &FParsedCommandLine::bQuiet;
    const Case Cases[] = {
        {L"/install", Install, true, L"", L""},
        {L"a /install b", Install, true, L"a  b", L"a  b"},
        {L"a /install", Install, true, L"a ", L"a "},
        {L"/INSTALL", Install, true, L"", L""},
        {L"/InStAlL x", Install, true, L" x", L" x"},
        // What follows the switch is not looked at: "/installer" counts, leaving "er".
        {L"/installer", Install, true, L"er", L"er"},
        {L"/INSTALLER /install", Install, true, L"ER /install", L"er /install"},
        {L"/install\tx", Install, true, L"\tx", L"\tx"},
        // Switch text inside a quoted value is the value's.
        {L"N=\"/install\"", Install, false, L"N=\"/install\"", L"n=\"/install\""},
        {L"N=\"a /install\" /install", Install, true, L"N=\"a /install\" ", L"n=\"a /install\" "},
        {L"/install /install", Install, true, L" /install", L" /install"},
        {L"x/install", Install, false, L"x/install", L"x/install"},
        // Only the first occurrence is looked at, even when a later one would count.
        {L"x/install /install", Install, false, L"x/install /install", L"x/install /install"},
        {L"\t/install", Install, true, L"\t", L"\t"},
        {L"\n/install", Install, true, L"\n", L"\n"},
        {L"\v/install", Install, true, L"\v", L"\v"},
        {L"\f/install", Install, true, L"\f", L"\f"},
        {L"\r/install", Install, true, L"\r", L"\r"},
        // No unit outside U+0009..U+000D and U+0020 is whitespace.
        {L"\x00A0/install", Install, false, L"\x00A0/install", L"\x00A0/install"},
        {L"\x0085/install", Install, false, L"\x0085/install", L"\x0085/install"},
        {L"\x2003/install", Install, false, L"\x2003/install", L"\x2003/install"},
        {L"\x3000/install", Install, false, L"\x3000/install", L"\x3000/install"},
        {L"\x0008/install", Install, false, L"\x0008/install", L"\x0008/install"},
        // "/install" inside "/uninstall" does not count; "/uninstall" itself does.
        {L"/uninstall", Install, false, L"REMOVE=ALL", L"remove=all"},
        {L"a /Uninstall b", Uninstall, true, L"a REMOVE=ALL b", L"a remove=all b"},
        {L"", Quiet, false, L"", L""},
        {L"/qui", Quiet, false, L"/qui", L"/qui"},
    };
    for (const Case& C : Cases)
    {
        const FParsedCommandLine Parsed = ParseCommandLine(C.CommandLine);
        EXPECT_EQ(Parsed.*C.Flag, C.bFound) << Narrow(C.CommandLine);
        EXPECT_EQ(Parsed.MsiProperties, C.Properties) << Narrow(C.CommandLine);
        EXPECT_EQ(Parsed.LowerMsiProperties, C.LowerProperties) << Narrow(C.CommandLine);
    }
}

// "productid=" and "minversion=": the value runs from the key to the first
// space (U+0020) and is read from the lower-case twin; the key alone is
// replaced.
TEST(ParseCommandLine, KeyValues)
{
    struct Case
    {
        std::wstring CommandLine;
        bool bProductIdGiven;
        std::wstring GivenProductId;
        std::wstring MinVersion;
        std::wstring Properties;
        std::wstring LowerProperties;
    };
    const Case Cases[] = {
        {L"productid=ABC def", true, L"abc", L"", L"QPLPRODUCTID=ABC def", L"qplproductid=abc def"},
        {L"x ProductId=Ab", true, L"ab", L"", L"x QPLPRODUCTID=Ab", L"x qplproductid=ab"},
        // Only a space ends the value: a tab and what follows belong to it.
        {L"productid=ab\tcd ef", true, L"ab\tcd", L"", L"QPLPRODUCTID=ab\tcd ef", L"qplproductid=ab\tcd ef"},
        {L"minversion=5.8.1\r\n", false, L"", L"5.8.1\r\n", L"minversion=5.8.1\r\n", L"minversion=5.8.1\r\n"},
        {L"a productid=", true, L"", L"", L"a QPLPRODUCTID=", L"a qplproductid="},
        {L"productid= x", true, L"", L"", L"QPLPRODUCTID= x", L"qplproductid= x"},
        // The property itself is no key: "productid=" inside it does not count.
        {L"QPLPRODUCTID=abc", false, L"", L"", L"QPLPRODUCTID=abc", L"qplproductid=abc"},
        {L"y", false, L"", L"", L"y", L"y"},
        // The minimum stays in the text; its key takes the lower-case spelling.
        {L"MinVersion=5.8.1 X=1", false, L"", L"5.8.1", L"minversion=5.8.1 X=1", L"minversion=5.8.1 x=1"},
        // Only A to Z are lowered, in the twin and in the values read from it.
        {L"p=\x0100Z minversion=\x0130X", false, L"", L"\x0130x", L"p=\x0100Z minversion=\x0130X",
         L"p=\x0100z minversion=\x0130x"},
        {L"productid=AB minversion=5.7 /quiet", true, L"ab", L"5.7", L"QPLPRODUCTID=AB minversion=5.7 ",
         L"qplproductid=ab minversion=5.7 "},
    };
    for (const Case& C : Cases)
    {
        const FParsedCommandLine Parsed = ParseCommandLine(C.CommandLine);
        EXPECT_EQ(Parsed.bProductIdGiven, C.bProductIdGiven) << Narrow(C.CommandLine);
        EXPECT_EQ(Parsed.GivenProductId, C.GivenProductId) << Narrow(C.CommandLine);
        EXPECT_EQ(Parsed.MinVersion, C.MinVersion) << Narrow(C.CommandLine);
        EXPECT_EQ(Parsed.MsiProperties, C.Properties) << Narrow(C.CommandLine);
        EXPECT_EQ(Parsed.LowerMsiProperties, C.LowerProperties) << Narrow(C.CommandLine);
    }
}

// The request as a whole. "/selfelevated" goes first, so a relaunch of an
// empty command line is still an empty one; an empty one asks to install
// without a search; several actions are all reported, for the application to
// refuse.
TEST(ParseCommandLine, WholeRequest)
{
    struct Case
    {
        std::wstring CommandLine;
        bool bSelfElevated;
        bool bRemainingEmpty;
        // Install, uninstall, repair, upgrade, quiet, force, as 0 and 1.
        std::string Switches;
        std::wstring Properties;
    };
    const Case Cases[] = {
        {L"", false, true, "100000", L""},
        {L"/selfelevated", true, true, "100000", L""},
        {L"/SelfElevated", true, true, "100000", L""},
        {L"   ", false, false, "000000", L"   "},
        {L"/selfelevated ", true, false, "000000", L" "},
        {L"/install /selfelevated", true, false, "100000", L" "},
        {L"/force /quiet /uninstall /upgrade /repair", false, false, "011111", L"  REMOVE=ALL  "},
        {L"/Upgrade productid=AB MinVersion=5.7.0 EXTRA=Value /Quiet /selfelevated", true, false, "000110",
         L" QPLPRODUCTID=AB minversion=5.7.0 EXTRA=Value  "},
    };
    for (const Case& C : Cases)
    {
        const FParsedCommandLine Parsed = ParseCommandLine(C.CommandLine);
        const std::string Switches = {Parsed.bInstall ? '1' : '0', Parsed.bUninstall ? '1' : '0',
                                      Parsed.bRepair ? '1' : '0',  Parsed.bUpgrade ? '1' : '0',
                                      Parsed.bQuiet ? '1' : '0',   Parsed.bForce ? '1' : '0'};
        EXPECT_EQ(Parsed.bSelfElevated, C.bSelfElevated) << Narrow(C.CommandLine);
        EXPECT_EQ(Parsed.bRemainingEmpty, C.bRemainingEmpty) << Narrow(C.CommandLine);
        EXPECT_EQ(Switches, C.Switches) << Narrow(C.CommandLine);
        EXPECT_EQ(Parsed.MsiProperties, C.Properties) << Narrow(C.CommandLine);
    }
}

// The elevated copy's command line is the caller's, one space and
// "/selfelevated". The copy finds that marker whatever quotes the caller's
// text holds, and reads the caller's request as the caller's process did:
// the same switches and values, the property text with the space the marker
// leaves behind. A "/selfelevated" inside a quoted value of the caller's is
// the value's, in both processes.
TEST(ParseCommandLine, RelaunchedCopyFindsItsMarkerWhateverTheCallersQuotes)
{
    const std::wstring Request = L"/install productid=AB /quiet";
    const std::wstring CallerTexts[] = {
        L"",
        Request,
        Request + L" NOTE=\"x",
        Request + L" NOTE=\"x B=\"y",
        Request + L" NOTE=\"x\" B=\"y",
        Request + L" NOTE=\"keep /selfelevated here\"",
        Request + L" NOTE=\"/selfelevated\" B=\"y",
        // A first occurrence that does not count hides no marker behind it.
        Request + L" x/selfelevated",
        L"\"",
        Request + L"\t",
        L"/repair NOTE=\"a \"\"b",
    };
    for (const std::wstring& Caller : CallerTexts)
    {
        const FParsedCommandLine Original = ParseCommandLine(Caller);
        const FParsedCommandLine Copy = ParseCommandLine(SelfElevatedArguments(Caller));
        const std::string Input = Narrow(Caller);
        EXPECT_TRUE(Copy.bSelfElevated) << Input;
        EXPECT_EQ(Copy.bRemainingEmpty, Original.bRemainingEmpty) << Input;
        EXPECT_EQ(Copy.bInstall, Original.bInstall) << Input;
        EXPECT_EQ(Copy.bRepair, Original.bRepair) << Input;
        EXPECT_EQ(Copy.bQuiet, Original.bQuiet) << Input;
        EXPECT_EQ(Copy.GivenProductId, Original.GivenProductId) << Input;
        EXPECT_EQ(Copy.MsiProperties, Caller.empty() ? L"" : Original.MsiProperties + L" ") << Input;
        EXPECT_EQ(Copy.LowerMsiProperties, Caller.empty() ? L"" : Original.LowerMsiProperties + L" ") << Input;
    }
    for (const std::wstring& Caller : CallerTexts)
    {
        EXPECT_FALSE(ParseCommandLine(Caller).bSelfElevated) << Narrow(Caller);
    }
    // A text whose unclosed quoted value ends in the marker's own form cannot
    // be told from a relaunch of the text before it, and is read as one.
    EXPECT_TRUE(ParseCommandLine(Request + L" NOTE=\"x /selfelevated").bSelfElevated);
}

// Reading the command line writes no line: the application logs what it
// found, once, in its own order.
TEST(ParseCommandLine, LogsNothing)
{
    FLogCapture Log;
    LogLine(L"probe");
    ParseCommandLine(L"/selfelevated /install productid=ab minversion=1.2.3 /quiet /force");
    ParseCommandLine(L"/uninstall /repair /upgrade");
    EXPECT_EQ(Log.Messages(), std::vector<std::string>{"probe"});
}
} // namespace
