#pragma once

#include <cstdint>
#include <string>

// The outcome of a run, and the process exit code that callers read.
// Values 0 to 6 are the program's own; any other value is a Windows Installer
// or system error code passed through unchanged, so the enumeration is open:
// every 32-bit value is a valid EInstallResult.
enum EInstallResult : std::int32_t
{
    Success = 0,
    InstallerInitFailed = 1,
    InvalidParameters = 2,
    FileSystemError = 3,
    InsufficientPrivileges = 4,
    CancelledByUser = 5,
    // The installed runtime is broken and this run could not make it healthy:
    // a repair left it broken, or the installed runtime is newer than the
    // carried one, which is never put in its place.
    InstallationStillBroken = 6,
    MsiErrorInstallFailure = 1603,
    MsiErrorInstallSourceAbsent = 1612,
    MsiErrorInstallPackageOpenFailed = 1619,
    MsiErrorInstallPackageInvalid = 1620,
};

// Short form: the name alone ("Success", "MSIError1618").
std::wstring ResultToString(EInstallResult Result);

// Long form: the name, a space and the signed value in parentheses ("Success (0)").
std::wstring ResultToLongString(EInstallResult Result);

// The four Windows Installer failures on which Run retries or forgets orphans.
bool IsOrphanCode(EInstallResult Result);
