#pragma once

// Text search for the registration store.
class FStringHelper
{
public:
    // The first place in Text where Find begins, or null (also when either is
    // null). Text inside double quotation marks is skipped: each quotation mark
    // flips an in-quotes flag, and a match is tried only where the flag is
    // clear after that flip, so a closing mark is tried and an opening one is
    // not. Without bCaseSensitive only the letters A to Z are folded.
    static const wchar_t* Strfind(const wchar_t* Text, const wchar_t* Find, bool bCaseSensitive);
};
