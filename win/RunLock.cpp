#include "win/RunLock.h"

#include "package/FPlatformServices.h"
#include "win/MachineLock.h"

#include <memory>

bool FRunLock::Take(FPlatformServices& Platform, std::uint32_t WaitMilliseconds, EInstallResult& Failure)
{
    auto Made = std::make_unique<FMachineLock>(WaitMilliseconds);
    Lock = Made.get();
    Platform.HeldUntilEnd = std::move(Made);
    return Lock->Acquire(Failure);
}

bool FRunLock::HandOver()
{
    if (Lock == nullptr || !Lock->IsHeld())
    {
        return false;
    }
    Lock->Release();
    return true;
}

void FRunLock::TakeBack()
{
    Lock->Acquire(TakeBackFailure);
}

bool FRunLock::IsHeldAfterRelaunch(EInstallResult& Failure) const
{
    if (Lock->IsHeld())
    {
        return true;
    }
    Failure = TakeBackFailure;
    return false;
}
