#pragma once

#include "app/InstalledState.h"

// The one action a request asks for (the checks have made sure it is one).
enum class EAction
{
    Install,
    Upgrade,
    Uninstall,
    Repair,
};

// Whether Run has anything to do for Action over what was found: a broken
// installation, and a repair, always; an install when the runtime is missing
// or the caller not registered; an upgrade as an install, and also when the
// installed runtime is out of date; an uninstall when the caller is
// registered (the runtime gone or not: its entry goes), or when the runtime
// is installed and the caller named no product or no other product remains.
bool IsActionRequired(EAction Action, bool bManualProductId, const FInstalledState& State);
