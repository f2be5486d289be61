#pragma once

#include <cstddef>
#include <string>

// The matching rule for every command-line switch and key. Only the first
// occurrence of Token in Text is looked at, and it counts only at the very
// start of Text or right after whitespace; what follows it is not looked at.
// Returns its position, or npos when the token is absent or its first
// occurrence does not count.
std::size_t FindToken(const std::wstring& Text, const std::wstring& Token);

// A key's value: the text from Start, where the key ended, to the first space
// (a tab, for one, belongs to the value) or the end of Text.
std::wstring ValueFrom(const std::wstring& Text, std::size_t Start);
