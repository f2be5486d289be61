/*
 * Passes each request to the node with the stored root and path; Exists alone opens the key
 * itself, and a key that denies reading counts as absent.
 */
#include "registry/FRegistryKey.h"

#include "registry/FRegistryHandle.h"

bool FRegistryKey::Exists() const
{
    FRegistryHandle Key(Api);
    return Key.Open(Root, Path, KEY_READ) == ERROR_SUCCESS;
}

bool FRegistryKey::Load()
{
    return Node->LoadFrom(Root, Path);
}

bool FRegistryKey::Save(bool bMirror) const
{
    return Node->SaveTo(Root, Path, bMirror);
}

bool FRegistryKey::Matches(bool bExact) const
{
    return Node->MatchesAt(Root, Path, bExact);
}
