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

// Appends every value name below an open key that can be addressed by name
// again, whatever its length: the buffer grows to the longest value name the
// registry allows (16,383 characters) when a name does not fit. True only when
// the listing reached ERROR_NO_MORE_ITEMS and every name was appended; a name
// with a NUL inside (the registry API cannot address it) is left out and makes
// the result false, and any other status stops the listing with false.
bool ListEveryValueName(IRegistryApi& Api, HKEY Key, std::vector<std::wstring>& Names);
