#include "win/FWinApplication.h"

// Placeholder until the relaunch is built.
EInstallResult FWinApplication::RunElevated(const wchar_t*)
{
    return InsufficientPrivileges;
}
