#pragma once

#include <cstddef>

// The file-system steps of package/ work in the platform's own terms: every
// error they return is the platform's error code (a Windows error code on
// Windows), 0 for success. The codes below are those their callers look for.

// The platform's error codes of the refusals of links below.
extern const int LinkInPathError;   // Windows: ERROR_REPARSE_POINT_ENCOUNTERED (4395)
extern const int AccessRefusedError; // Windows: ERROR_ACCESS_DENIED (5)

// The longest path, in characters, the Windows Installer is given for a
// package or a log file: MAX_PATH (260) less its terminating NUL. The engine
// is not long-path aware (Wine's crashed on a longer package path), so a
// longer path is refused before anything is written, with PathTooLongError.
inline constexpr std::size_t LongestInstallerPath = 259;
extern const int PathTooLongError; // Windows: ERROR_FILENAME_EXCED_RANGE (206)
