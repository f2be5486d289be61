/*
 * Goes through the text one unit at a time, so a followed by a line feed comes out as a\x{a}.
 */
#include "tests/support/TestText.h"

#include <cstdio>

std::string Narrow(const std::wstring& Text)
{
    std::string Out;
    Out.reserve(Text.size());
    for (const wchar_t Unit : Text)
    {
        const unsigned long Code = static_cast<unsigned long>(Unit);
        if (Code >= 0x20 && Code < 0x7F)
        {
            Out.push_back(static_cast<char>(Unit));
            continue;
        }
        // A 16-bit unit takes at most 9 of these, the NUL included.
        char Escaped[16];
        std::snprintf(Escaped, sizeof(Escaped), "\\x{%lx}", Code);
        Out += Escaped;
    }
    return Out;
}
