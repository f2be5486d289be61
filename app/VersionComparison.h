#pragma once

#include "app/FVersion.h"

// What the installed version means to a run that carries the version Carried.
struct FVersionComparison
{
    // The installed version is below the target: the caller's minimum when it
    // is complete and below the carried version, the carried version
    // otherwise. An unusable minimum falls back to the carried version; a
    // minimum above it is capped at it, since the run can install no more
    // than it carries, and an installation of the carried version is then up
    // to date (otherwise every start would reinstall it).
    bool bIsOutOfDate = false;
    // The installed version is above the carried one: the run never replaces
    // that runtime, not even to repair it.
    bool bInstalledIsNewer = false;
};

// Compares major, then minor, then patch, as signed numbers; the first part
// that differs decides, so a missing part (-1) is below every given one.
FVersionComparison CompareInstalledVersion(const FVersion& Installed, const FVersion& Minimum, const FVersion& Carried);
