#pragma once

#include "app/EInstallResult.h"

#include <cstdint>

class FMachineLock;
class FPlatformServices;

// This run's hold on the machine-wide lock. An elevated run takes it before it
// detects and keeps it to the end of the process; while a relaunched copy of
// the program runs, which takes the lock itself, the run gives it up, and
// takes it back when the copy has ended. A run without administrator rights
// takes none.
class FRunLock
{
public:
    // Takes the lock, waiting at most WaitMilliseconds, and has the platform
    // services keep it until the end, after the run's directory is removed.
    // False, with Failure set, when it could not be had.
    bool Take(FPlatformServices& Platform, std::uint32_t WaitMilliseconds, EInstallResult& Failure);

    // Whether this run took the lock at all.
    bool IsTaken() const { return Lock != nullptr; }

    // Gives the lock up before a relaunch; true when it was held, and
    // TakeBack must then follow the relaunch.
    bool HandOver();
    void TakeBack();

    // Whether the lock is held again after a relaunch; when it is not,
    // Failure is the code that taking it back ended with.
    bool IsHeldAfterRelaunch(EInstallResult& Failure) const;

private:
    // Owned by the platform services object.
    FMachineLock* Lock = nullptr;
    EInstallResult TakeBackFailure = Success;
};
