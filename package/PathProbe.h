#pragma once

#include <string>

// Errors are the platform's (package/FileSystemErrors.h); paths must be
// absolute (package/PathParts.h).

enum class EPathState
{
    Absent,
    Present,
    Unknown, // the check itself failed (access denied, say); Error tells why
};

// Whether something exists at Path, following links: a link whose target is
// missing counts as absent.
EPathState ProbePath(const std::wstring& Path, int& Error);

// 0 when no existing component of Path after the directory Base (Base itself
// excluded) is a link: a symbolic link, a junction or a mount point. Otherwise
// LinkInPathError, or the error of reading a component. Missing components
// are no error: nothing stands in the way there. Path must lie below Base.
int FindLinkBelow(const std::wstring& Base, const std::wstring& Path);
