#pragma once

#include <windows.h>

// A link as the file-system steps see one: any reparse point, be it a symbolic
// link, a junction or a mount point.
inline bool IsLink(DWORD Attributes)
{
    return (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
