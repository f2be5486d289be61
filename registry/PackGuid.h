#pragma once

#include <string>
#include <string_view>

// The packed form under which the Windows Installer names its per-product and
// per-upgrade-code registry keys: 32 upper-case hexadecimal digits, the first
// three GUID fields with their digits reversed and each of the last eight
// bytes with its two digits swapped.
//
// Braces, parentheses and hyphens are dropped wherever they stand and letters
// are upper-cased (a to z only); what remains must be exactly 32 hexadecimal
// digits, or the result is empty. Packing a packed code gives back the GUID's
// digits, so the function is its own inverse.
std::wstring PackGuid(std::wstring_view Guid);
