#pragma once

#include "registry/IRegistryApi.h"

#include <string>
#include <vector>

// Append the names of the subkeys (values) below an open key, index by index,
// through a buffer of 256 wide characters. True when the listing reached
// ERROR_NO_MORE_ITEMS; any other status (ERROR_MORE_DATA for a name of more
// than 255 characters, a denied access) stops it with false, and the names
// appended before it stay in the list.
bool ListSubKeyNames(IRegistryApi& Api, HKEY Key, std::vector<std::wstring>& Names);
bool ListValueNames(IRegistryApi& Api, HKEY Key, std::vector<std::wstring>& Names);
