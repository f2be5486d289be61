#pragma once

#include <cstddef>
#include <string>

// The matching rule for every command-line switch and key. Only the first
// occurrence of Token in Text outside a double-quoted property value is
// looked at (a value such as NOTE="run /force" holds no switch), and it
// counts only at the very start of Text or right after whitespace. What
// follows it is not looked at: "/installer" holds "/install", and the "er"
// stays in the property text. Returns its position, or npos when the token is
// absent or its first occurrence does not count.
std::size_t FindToken(const std::wstring& Text, const std::wstring& Token);

// A key's value: the text from Start, where the key ended, to the first space
// (U+0020) or the end of Text. A tab and what follows it belong to the value.
std::wstring ValueFrom(const std::wstring& Text, std::size_t Start);
