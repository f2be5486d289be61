#pragma once

#include "package/WinHandles.h"

#include <thread>

// Holds the machine-wide lock on a thread of its own (the lock belongs to the
// thread that takes it, and a thread that holds it would take it again) until
// Release, or abandons it when the thread ends without releasing. It waits at
// most a second for the lock: bHeld tells whether it got it.
class FLockHolder
{
public:
    explicit FLockHolder(bool bInAbandon = false);
    ~FLockHolder();
    FLockHolder(const FLockHolder&) = delete;
    FLockHolder& operator=(const FLockHolder&) = delete;
    void Release();
    bool bHeld = false;

private:
    bool bAbandon;
    FUniqueHandle Taken;
    FUniqueHandle Done;
    std::thread Thread;
};
