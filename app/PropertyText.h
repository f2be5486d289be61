#pragma once

#include <cstddef>
#include <string>

// The matching rule for every command-line switch and key. Only the first
// occurrence of Token in Text outside a double-quoted property value is
// looked at (a value such as NOTE="run /force" holds no switch), and it
// counts only at the very start of Text or right after whitespace. A switch
// counts only as a whole token, ending at whitespace or the end of Text; a
// key (a token ending in '=') is followed by its value. Returns its position,
// or npos when the token is absent or its first occurrence does not count.
std::size_t FindToken(const std::wstring& Text, const std::wstring& Token);

// A key's value: the text from Start, where the key ended, to the first
// whitespace or the end of Text.
std::wstring ValueFrom(const std::wstring& Text, std::size_t Start);
