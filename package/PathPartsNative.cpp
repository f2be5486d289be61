#include "package/PathParts.h"

// The host's counterpart, so that the platform-independent code above it runs
// in the native tests.
bool IsAbsolutePath(const std::wstring& Path)
{
    return !Path.empty() && Path[0] == L'/';
}
