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
// long, and a run may wait behind two or three others. Past this bound the
// run ends with 1618, which callers already retry.
inline constexpr std::uint32_t DefaultMachineLockWaitMilliseconds = 10 * 60 * 1000;

// How often a waiting run asks for the lock again.
inline constexpr std::uint32_t MachineLockRetryMilliseconds = 50;

// Where the lock lives: the folder below Common Files, and the file in it.
// False when the Common Files folder cannot be found.
bool MachineLockFolder(std::wstring& Folder);
bool MachineLockFile(std::wstring& File);
std::wstring MachineLockFileIn(const std::wstring& Folder);

// The machine-wide lock of the runtime's family, so that bootstrappers
// carrying different runtime versions exclude each other, in every session
// (a deployment tool's SYSTEM in session 0 and an administrator in session 1
// take the same lock). It is a byte-range lock on one file, which no
// standard user can make, open or hold:
// - the file lies in a folder of its own below Common Files, where only
//   administrators may create anything; the folder admits SYSTEM and the
//   Administrators alone, and the file opens for nobody else at all;
// - a folder or file found there that is not the machine's own (another
//   owner, access for others, a link, a file that resolves elsewhere or
//   holds more than the mark's one byte) is not used: the run ends as when
//   the lock cannot be made;
// - nothing has a name in the kernel's object namespace, where any user may
//   take a name first.
// A lock is the file's and this process's: the system gives it up when the
// process ends, however it ends, so a dead holder never keeps it, and since
// the file is never removed there is only ever one. The file's length says
// whether its holder is at work: 1 from taking the lock to releasing it, 0
// otherwise, so the next taker can tell that a holder was killed with it.
//
// Held for the application's whole life, it is kept by the platform services
// object, which the application destroys last.
class FMachineLock : public FHeldResource
{
public:
    explicit FMachineLock(std::uint32_t InWaitMilliseconds);
    ~FMachineLock() override;
    FMachineLock(const FMachineLock&) = delete;
    FMachineLock& operator=(const FMachineLock&) = delete;

    // Opens the lock's file (making the folder and the file when they do not
    // exist) and takes the lock, waiting at most the bound. Logs a line when
    // it has to wait (written out before the wait), when the previous holder
    // died without releasing it, and on every failure. On failure returns
    // false and sets Failure: 1618 when the wait timed out,
    // InstallerInitFailed when the lock could not be made, opened, trusted or
    // waited for.
    bool Acquire(EInstallResult& Failure);

    // Gives the lock up; it may be taken again with Acquire.
    void Release();

    bool IsHeld() const { return bHeld; }

private:
    bool OpenLockFile();
    void MarkTaken();

    std::uint32_t WaitMilliseconds;
    // Held open, the folder for listing, without sharing deletion from the
    // first Acquire to the end, so that neither can be renamed or replaced
    // while this run uses them.
    FUniqueHandle Folder;
    FUniqueHandle File;
    bool bHeld = false;
};
