#pragma once

#include "package/WinHandles.h"

// Another run's hold on the machine-wide lock: a process of its own
// (tests/wine/runner/HoldLock.cpp) that takes the lock, waiting at most a
// second, and holds it until Release, or that is ended while it holds it
// when the lock is to be abandoned, as by a run that was killed. bHeld tells
// whether it got the lock.
class FLockHolder
{
public:
    explicit FLockHolder(bool bAbandon = false);
    ~FLockHolder();
    FLockHolder(const FLockHolder&) = delete;
    FLockHolder& operator=(const FLockHolder&) = delete;
    void Release();
    bool bHeld = false;

private:
    FUniqueHandle Held;
    FUniqueHandle Released;
    FUniqueHandle Process;
};
