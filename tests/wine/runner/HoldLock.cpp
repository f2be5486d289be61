// Holds the machine-wide lock in a process of its own, for tests that need
// another run's hold on it: a lock is its process's, so only a process that
// ends can show what a holder's death leaves.
//
//   QplHoldLock.exe <held event> <release event>
//
// Takes the lock (waiting at most a second), signals the named event <held>
// and holds the lock until the named event <release> is signalled, then gives
// it up and ends with 0. Ends with 2 without signalling <held> when the lock
// could not be taken, and with 3 when the events cannot be opened. A test
// that wants the lock abandoned ends this process while it holds it.
#include "package/WinHandles.h"
#include "win/MachineLock.h"

#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
    {
        return 3;
    }
    const FUniqueHandle Held(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]));
    const FUniqueHandle Release(OpenEventW(SYNCHRONIZE, FALSE, argv[2]));
    if (!Held.IsValid() || !Release.IsValid())
    {
        return 3;
    }
    FMachineLock Lock(1000);
    EInstallResult Failure = Success;
    if (!Lock.Acquire(Failure))
    {
        return 2;
    }
    SetEvent(Held.Get());
    WaitForSingleObject(Release.Get(), INFINITE);
    return 0;
}
