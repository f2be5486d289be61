#pragma once

#include <string>

// Errors are the platform's (package/FileSystemErrors.h); paths must be
// absolute (package/PathParts.h).

// Removes the directory at Directory, which lies below the directory Base,
// with everything in it: files first, then the directories bottom-up, then
// Directory itself. Every directory from below Base down to Directory, and
// each directory below while it is emptied, is opened without following
// reparse points and held open so that nobody can rename, replace or delete
// it until the removal has finished with it: what the walk names is what it
// checked, however the tree is changed meanwhile. A link (symbolic link,
// junction, mount point) on the way down to Directory, or at Directory
// itself, refuses the removal with LinkInPathError; a link met inside is
// removed itself and never followed, so nothing outside is touched. Goes on
// past failures and returns the first error; whatever could not be removed
// stays.
int RemoveDirectoryTree(const std::wstring& Base, const std::wstring& Directory);
