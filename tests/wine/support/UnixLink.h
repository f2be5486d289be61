#pragma once

#include <string>
#include <vector>

// Makes a Unix symbolic link at LinkPath pointing to TargetPath (both Windows
// paths in the prefix), by running the host's ln. Windows' own link calls do
// nothing under Wine 8.0, while a Unix link shows as a reparse point: this is
// how tests put a link in a program's way. True when the link is there.
bool MakeUnixSymlink(const std::wstring& TargetPath, const std::wstring& LinkPath);

// The same for a link to a file or a directory: Wine shows only links to
// directories as reparse points, so this waits until the link's name can be
// found. Wine does not find a link whose target is missing: make a dangling
// link by linking to a file and then deleting it. True when the link is there.
bool MakeUnixSymlinkOfAnyKind(const std::wstring& TargetPath, const std::wstring& LinkPath);

// Many links to one target at once (one host process for all of them), for a
// test that plants a whole range of names. True when every link can be found
// (the target must exist: Wine does not find a dangling link).
bool MakeUnixSymlinks(const std::wstring& TargetPath, const std::vector<std::wstring>& LinkPaths);

// Removes what stands at LinkPath, a Unix link itself (or a plain file), by
// running the host's rm: Wine's DeleteFileW on a link to a file deletes what
// it points to. True when the name is gone.
bool RemoveUnixLink(const std::wstring& LinkPath);
