#pragma once

#include <string>

// Appends the UTF-16 form of Utf8 to Wide, one "?" per invalid sequence.
// Returns false when at least one sequence was replaced. Units are appended as
// UTF-16 code units whatever the width of wchar_t.
bool Utf8ToWide(const std::string& Utf8, std::wstring& Wide);
