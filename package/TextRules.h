#pragma once

#include <string>

// The program stays in the C locale. These rules are written out instead of
// calling towlower/iswspace so that the result does not depend on the host's
// wchar_t width or locale: the native and the Windows builds must agree.

// Lower-casing changes only the letters A to Z.
constexpr wchar_t LowerAscii(wchar_t C)
{
    return (C >= L'A' && C <= L'Z') ? static_cast<wchar_t>(C - L'A' + L'a') : C;
}

constexpr wchar_t UpperAscii(wchar_t C)
{
    return (C >= L'a' && C <= L'z') ? static_cast<wchar_t>(C - L'a' + L'A') : C;
}

// Whitespace is U+0009 to U+000D and U+0020; no unit above U+00FF counts.
constexpr bool IsCSpace(wchar_t C)
{
    return C == L' ' || (C >= L'\t' && C <= L'\r');
}

std::wstring LowerAsciiCopy(const std::wstring& Text);

// Equal length and equal units after folding A to Z.
bool EqualsIgnoreAsciiCase(const std::wstring& A, const std::wstring& B);
