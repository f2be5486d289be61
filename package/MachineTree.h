#pragma once

#include <string>

// What the elevated process made of the per-machine product data tree, and
// whether a path in it may be written.
//
// The opening sequence of the program log records, once, the tree's root and
// whether it put the descriptor on it. Nothing is then created, written or
// removed in that tree when it could not be secured, or through a link: a
// standard user may have planted one before the tree was secured, and
// whatever is written through it lands where that user can change it.

// Records the tree of this process: its root (the product data directory),
// the directory above which links are not looked for (the known folder it
// lies in) and whether the descriptor was applied.
void RememberMachineTree(const std::wstring& Base, const std::wstring& Root, bool bSecured);

// 0 when Path may be created or written: it lies outside the recorded tree
// (or none was recorded), or the tree was secured and no existing component of
// Path below Base is a link. Otherwise the platform's error:
// AccessRefusedError for a tree that could not be secured, LinkInPathError for
// a link (see package/FileSystem.h).
int CheckMachineTreePath(const std::wstring& Path);
