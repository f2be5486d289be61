#pragma once

#include <string>

// Wide text as narrow text, for failure messages and for the expected log
// lines built from ids, product codes and paths: printable ASCII as it is,
// every other unit (a control character, anything above 0x7E) as \x{hex}, so
// that a failure shows which unit it was.
std::string Narrow(const std::wstring& Text);
