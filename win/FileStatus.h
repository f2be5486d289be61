#pragma once

#include <string>

// Whether Path names an existing object of any kind (file, directory, the
// target of a link or junction). Links are followed; a query that fails for any
// reason (missing object or directory on the way, bad network path, invalid
// name, denied access) counts as "does not exist".
bool ObjectExists(const std::wstring& Path);
