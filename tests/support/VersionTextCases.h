#pragma once

// One table of version texts and what the program reads from each (major,
// minor, patch; -1 for a part not read). The program's own reading runs over
// it natively (tests/native/ParseVersionTest.cpp), and the deployment tools'
// detection script (examples/detect-qpl.vbs) over the same rows under Wine's
// script host (tests/wine/DetectionScriptTest.cpp), so that the two readers
// cannot drift apart.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

struct FVersionTextCase
{
    std::wstring Text;
    std::int32_t Major, Minor, Patch;
};

inline const std::vector<FVersionTextCase>& VersionTextCases()
{
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
    static const std::vector<FVersionTextCase> Cases = {
        {L"5.8.1", 5, 8, 1},
        // What follows the third part is not read: a build number, a fourth part.
        {L"5.8.1-1234", 5, 8, 1},
        {L"5.8.1.9", 5, 8, 1},
        {L"5.8", 5, 8, -1},
        {L"5.8.", 5, 8, -1},
        {L"5", 5, -1, -1},
        {L"", -1, -1, -1},
        {L"   ", -1, -1, -1},
        {L"abc", 0, -1, -1},
        {L"v5.8.1", 0, -1, -1},
        {L"5.x.1", 5, 0, -1},
        {L"5-8-1", 5, 8, 1},
        {L"5..1", 5, 0, -1},
        {L"10.0.0", 10, 0, 0},
        {L"+5.-8.+1", 5, -8, 1},
        {L"-", 0, -1, -1},
        {L"5.+", 5, 0, -1},
        {L"5.- 8", 5, 0, -1},
        // Whitespace before a part is skipped; exactly one unit after a number is not.
        {L" \t5.\n8.\v1", 5, 8, 1},
        {L"5 .8.1", 5, 0, -1},
        {L"5.8.1 ", 5, 8, 1},
        {L"0x10.2", 0, 10, 2},
        // Leading zeros are digits like any other.
        {L"007.08.009", 7, 8, 9},
        {L"05.08.01", 5, 8, 1},
        // Neither a no-break space nor a full-width digit is whitespace or a digit.
        {L"\x00A0" L"5.8.1", 0, -1, -1},
        {L"5.\xFF18.1", 5, 0, -1},
        // A part beyond 32 bits reads as the nearest limit and ends the reading.
        {L"2147483647.2147483647.1", Max, Max, 1},
        {L"-2147483648.0.0", Min, 0, 0},
        {L"2147483648.1.2", Max, -1, -1},
        {L"-2147483649.1.2", Min, -1, -1},
        {L"5.99999999999999999999999.1", 5, Max, -1},
        {L"1.2.-99999999999", 1, 2, Min},
    };
    return Cases;
}
