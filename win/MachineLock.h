#pragma once

#include "app/EInstallResult.h"
#include "package/FPlatformServices.h"
#include "package/WinHandles.h"

#include <cstdint>

// How long an elevated run waits for another run of the runtime's family to
// finish. A real installation writes a 256 MB package and has the Windows
// Installer copy and register its files; on a slow disk with an on-access
// scanner that takes minutes, a repair (removal and reinstallation) twice as
// long, and a run may queue behind two or three others. Past this bound the
// run ends with 1618, which callers already retry.
inline constexpr std::uint32_t DefaultMachineLockWaitMilliseconds = 10 * 60 * 1000;

// The machine-wide lock of the runtime's family: a mutex named from the
// family's upgrade code, so that bootstrappers carrying different runtime
// versions exclude each other. It lives in a private object namespace whose
// boundary holds the Administrators group, and both the namespace and the
// mutex admit only SYSTEM and the Administrators: a standard user can neither
// create that namespace first nor open the mutex, so cannot take, hold or
// squat it. Where the platform has no private namespaces (Wine), the mutex is
// made in the global namespace with the same access list.
//
// The lock belongs to the thread that takes it; it is released by Release, by
// destruction, or by the end of the process (the next taker is told that it
// was abandoned). Held for the application's whole life, it is kept by the
// platform services object, which the application destroys last.
class FMachineLock : public FHeldResource
{
public:
    explicit FMachineLock(std::uint32_t InWaitMilliseconds);
    ~FMachineLock() override;
    FMachineLock(const FMachineLock&) = delete;
    FMachineLock& operator=(const FMachineLock&) = delete;

    // Opens the lock object (creating it when it does not exist) and takes it,
    // waiting at most the bound. Logs a line when it has to wait, when the
    // previous holder died without releasing it, and on every failure. On
    // failure returns false and sets Failure: 1618 when the wait timed out,
    // InstallerInitFailed when the lock object could not be made or waited on.
    bool Acquire(EInstallResult& Failure);

    // Gives the lock up; it may be taken again with Acquire.
    void Release();

    bool IsHeld() const { return bHeld; }

private:
    bool OpenLockObject();

    std::uint32_t WaitMilliseconds;
    // Kept open as long as this object lives: the mutex's name is resolved
    // through it, and the namespace stays known while any run holds it. In
    // this order, so that the mutex goes first and the boundary last.
    FUniqueBoundaryDescriptor Boundary;
    FUniquePrivateNamespace Namespace;
    FUniqueHandle Mutex;
    bool bHeld = false;
};
