/*
 * Runs the lock's whole life on a second thread and steers it with two manual-reset events. Taken
 * holds the constructor back until the attempt is over, so bHeld is settled when it returns; Done
 * tells the thread to destroy the lock.
 */
#include "tests/wine/support/LockHolder.h"

#include "win/MachineLock.h"

FLockHolder::FLockHolder(bool bInAbandon) : bAbandon(bInAbandon)
{
    Taken = FUniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Done = FUniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Thread = std::thread([this] {
        // Abandoning means the object is never destroyed, as in a process
        // that was killed.
        FMachineLock* Lock = new FMachineLock(1000);
        EInstallResult Failure = Success;
        bHeld = Lock->Acquire(Failure);
        // Signalled after bHeld is written and also when the lock was not obtained, or the
        // constructor would wait forever.
        SetEvent(Taken.Get());
        if (bAbandon)
        {
            return;
        }
        WaitForSingleObject(Done.Get(), INFINITE);
        delete Lock;
    });
    WaitForSingleObject(Taken.Get(), INFINITE);
    // Joining here ensures that the owning thread has ended before the test goes on.
    if (bAbandon)
    {
        Thread.join();
    }
}

FLockHolder::~FLockHolder()
{
    Release();
}

void FLockHolder::Release()
{
    SetEvent(Done.Get());
    // Makes a second Release harmless, such as the destructor's after an explicit call, or after
    // an abandoning thread was already joined.
    if (Thread.joinable())
    {
        Thread.join();
    }
}
