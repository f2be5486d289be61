#include "tests/wine/support/LockHolder.h"

#include "win/MachineLock.h"

FLockHolder::FLockHolder(bool bInAbandon) : bAbandon(bInAbandon)
{
    Taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Thread = std::thread([this] {
        // Abandoning means the object is never destroyed, as in a process
        // that was killed.
        FMachineLock* Lock = new FMachineLock(1000);
        EInstallResult Failure = Success;
        bHeld = Lock->Acquire(Failure);
        SetEvent(Taken);
        if (bAbandon)
        {
            return;
        }
        WaitForSingleObject(Done, INFINITE);
        delete Lock;
    });
    WaitForSingleObject(Taken, INFINITE);
    if (bAbandon)
    {
        Thread.join();
    }
}

FLockHolder::~FLockHolder()
{
    Release();
    CloseHandle(Taken);
    CloseHandle(Done);
}

void FLockHolder::Release()
{
    SetEvent(Done);
    if (Thread.joinable())
    {
        Thread.join();
    }
}
