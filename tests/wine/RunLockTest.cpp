// The run's hold on the machine-wide lock around a relaunch, with the real
// lock: given up while the relaunched copy runs (another process stands for
// it here, since a lock belongs to the process that takes it), and taken
// back after; a lock another run keeps past the wait is not taken back, and
// the run is told the code it ends with.
#include "tests/wine/support/LockHolder.h"
#include "win/FWinPlatformServices.h"
#include "win/RunLock.h"

#include <gtest/gtest.h>

namespace
{
TEST(RunLock, GivesTheLockToTheRelaunchedCopyAndTakesItBack)
{
    FWinPlatformServices Platform;
    FRunLock Lock;
    EXPECT_FALSE(Lock.IsTaken());
    EXPECT_FALSE(Lock.HandOver()) << "nothing to give up before the lock is taken";

    EInstallResult Failure = Success;
    ASSERT_TRUE(Lock.Take(Platform, 5000, Failure)) << static_cast<int>(Failure);
    EXPECT_TRUE(Lock.IsTaken());
    {
        FLockHolder Other;
        EXPECT_FALSE(Other.bHeld) << "another run took the lock this run holds";
    }

    ASSERT_TRUE(Lock.HandOver());
    {
        FLockHolder Copy;
        EXPECT_TRUE(Copy.bHeld) << "the relaunched copy could not take the lock given up for it";
    }
    Lock.TakeBack();
    EInstallResult AfterRelaunch = Success;
    EXPECT_TRUE(Lock.IsHeldAfterRelaunch(AfterRelaunch));
    EXPECT_EQ(AfterRelaunch, Success);
    FLockHolder Other;
    EXPECT_FALSE(Other.bHeld) << "another run took the lock after it was taken back";
}

TEST(RunLock, ALockKeptByAnotherRunPastTheWaitIsNotTakenBack)
{
    FWinPlatformServices Platform;
    FRunLock Lock;
    EInstallResult Failure = Success;
    ASSERT_TRUE(Lock.Take(Platform, 300, Failure)) << static_cast<int>(Failure);
    ASSERT_TRUE(Lock.HandOver());
    FLockHolder Other;
    ASSERT_TRUE(Other.bHeld);

    Lock.TakeBack();
    EInstallResult AfterRelaunch = Success;
    EXPECT_FALSE(Lock.IsHeldAfterRelaunch(AfterRelaunch));
    EXPECT_EQ(static_cast<int>(AfterRelaunch), 1618);
    EXPECT_TRUE(Lock.IsTaken()) << "the run still took part in the lock";
    EXPECT_FALSE(Lock.HandOver()) << "a lock not held was given up";
}
} // namespace
