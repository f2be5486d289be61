#pragma once

// The tests' owner of a registry key they open with the Win32 calls
// themselves, to see the registry as it is rather than through the product's
// layer (whose keys FRegistryHandle owns).
#include "package/WinHandles.h"

// A registry key handle closed with RegCloseKey.
struct FRegistryKeyTraits
{
    using ValueType = HKEY;
    static HKEY Empty() { return nullptr; }
    static bool IsHeld(HKEY Key) { return Key != nullptr; }
    static void Free(HKEY Key) { RegCloseKey(Key); }
};
using FUniqueHkey = TUniqueOwner<FRegistryKeyTraits>;
