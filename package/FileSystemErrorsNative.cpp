#include "package/FileSystemErrors.h"

#include <cerrno>

// The host's counterparts: its errno values.
const int LinkInPathError = ELOOP;
const int AccessRefusedError = EACCES;
const int PathTooLongError = ENAMETOOLONG;
