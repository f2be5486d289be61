#pragma once

#include "app/EInstallResult.h"
#include "package/FPlatformServices.h"
#include "package/WinHandles.h"

#include <cstdint>
#include <string>

// How long an elevated run waits for another run of the runtime's family to
// finish. A real installation writes a 256 MB package and has the Windows
// Installer copy and register its files; on a slow disk with an on-access
// scanner that takes minutes, a repair (removal and reinstallation) twice as
// long, and a run may queue behind two or three others. Past this bound the
// run ends with 1618, which callers already retry.
inline constexpr std::uint32_t DefaultMachineLockWaitMilliseconds = 10 * 60 * 1000;

// The name of the lock's section: for tests that stand in the place of another
// process which made it.
std::wstring MachineLockSectionName();

// The machine-wide lock of the runtime's family, so that bootstrappers carrying
// different runtime versions exclude each other. It is one object for as long
// as any run holds or waits for it, and a standard user can neither make it
// first nor open it:
// - a global section named from the family's upgrade code, which every run
//   keeps open while it holds or waits, so it lives exactly that long. Making
//   a global section takes the right to create global objects, which a
//   standard user does not have;
// - in it, the rest of the mutex's name, drawn at random by the run that made
//   the section: nobody can make that mutex before the name exists;
// - both admit only SYSTEM and the Administrators, and are owned by the
//   Administrators; a section or mutex found under those names with another
//   owner is not used (the run ends as when the lock cannot be made).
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
    // Kept as long as this object lives, so that the section, and with it the
    // mutex's name, outlives every run that holds or waits. In this order, so
    // that the mutex goes first and the section last.
    FUniqueHandle Section;
    FUniqueMappedView View;
    FUniqueHandle Mutex;
    bool bHeld = false;
};
