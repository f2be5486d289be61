#pragma once

#include "app/EInstallResult.h"

class FRunLock;

// Starts this executable again with administrator rights ("runas") and
// exactly this argument text, waits for it without a time limit and returns
// its exit code mapped to the run's result: a declined prompt or a cancelled
// installation is CancelledByUser; a command line too long to hand over
// starts nothing and gives InsufficientPrivileges. The run gives the
// machine-wide lock up while the copy runs, and takes it back after.
EInstallResult RelaunchElevated(const wchar_t* Arguments, FRunLock& Lock);
