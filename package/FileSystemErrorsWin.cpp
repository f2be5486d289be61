#include "package/FileSystemErrors.h"

#include <windows.h>

#ifndef ERROR_REPARSE_POINT_ENCOUNTERED
#define ERROR_REPARSE_POINT_ENCOUNTERED 4395L
#endif

const int LinkInPathError = ERROR_REPARSE_POINT_ENCOUNTERED;
const int AccessRefusedError = ERROR_ACCESS_DENIED;
const int PathTooLongError = ERROR_FILENAME_EXCED_RANGE;
