#include "tests/wine/support/LockHolder.h"

#include "tests/wine/support/WineTestSupport.h"

#include <string>

FLockHolder::FLockHolder(bool bAbandon)
{
    static int Made = 0;
    const std::wstring Name =
        L"Local\\QplLockHolder-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++Made);
    Held = FUniqueHandle(CreateEventW(nullptr, TRUE, FALSE, (Name + L"-held").c_str()));
    Released = FUniqueHandle(CreateEventW(nullptr, TRUE, FALSE, (Name + L"-release").c_str()));
    FStartedProcess Started =
        StartProcess(TestPathFromEnv("QPL_TEST_LOCK_HOLDER"), L"\"" + Name + L"-held\" \"" + Name + L"-release\"");
    Process = std::move(Started.Process);
    if (!Process.IsValid())
    {
        return;
    }
    const HANDLE Either[] = {Held.Get(), Process.Get()};
    WaitForMultipleObjects(2, Either, FALSE, 60000);
    // The holder signals only once it holds the lock, and ends at once when
    // it could not take it.
    bHeld = WaitForSingleObject(Held.Get(), 0) == WAIT_OBJECT_0;
    if (bAbandon && bHeld)
    {
        TerminateProcess(Process.Get(), 1);
        WaitForSingleObject(Process.Get(), INFINITE);
    }
}

FLockHolder::~FLockHolder()
{
    Release();
}

void FLockHolder::Release()
{
    if (Process.IsValid())
    {
        SetEvent(Released.Get());
        WaitForSingleObject(Process.Get(), INFINITE);
        Process.Reset();
    }
}
