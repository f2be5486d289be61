// Two processes change the registration store at the same time: this one
// registers new products while a second instance of this executable
// unregisters others. No registration may be lost.
#include "tests/wine/support/RegistryTestHelpers.h"
#include "tests/wine/support/WineTestSupport.h"

#include "registry/FRegistrationStore.h"
#include "registry/FRegistryFactories.h"
#include "registry/FWinRegistryApi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace
{
using namespace RegistryTest;

// The test registers 200 old ids, starts a copy of its own executable and waits for that copy's
// Ready event. Setting Go then lets the child remove the old ids while the parent registers 200
// new ones, each through its own application object. The child reports through its exit code, and
// the final list must hold the new ids alone. Both events must exist before the child starts,
// since it opens them and does not create them.
constexpr int IdCount = 200;
constexpr DWORD StartTimeoutMs = 20000;
constexpr DWORD ChildTimeoutMs = 60000;
const char* const ChildSwitch = "--unregister-old-products";

// A letter and 31 padded digits give 32 hexadecimal digits: OldId(10) is A, thirty zeros and A.
// NewId starts with B, so the two sets never overlap.
std::wstring OldId(int Index)
{
    wchar_t Id[40];
    swprintf(Id, 40, L"A%031X", Index);
    return Id;
}

std::wstring NewId(int Index)
{
    wchar_t Id[40];
    swprintf(Id, 40, L"B%031X", Index);
    return Id;
}

// The parent's process id lets both sides build the same name and keeps two simultaneous runs from
// sharing events.
std::wstring EventName(const wchar_t* Purpose, DWORD ParentProcessId)
{
    return std::wstring(L"QplStoreTest-") + Purpose + L"-" + std::to_wstring(ParentProcessId);
}

// The second process: tells the first it is ready, waits for the start signal
// and unregisters the old ids. The exit code counts the failed calls.
int RunChild(DWORD ParentProcessId)
{
    const FUniqueHandle Ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, EventName(L"Ready", ParentProcessId).c_str()));
    const FUniqueHandle Go(OpenEventW(SYNCHRONIZE, FALSE, EventName(L"Go", ParentProcessId).c_str()));
    if (!Ready.IsValid() || !Go.IsValid())
    {
        return 1000;
    }
    const FRegistryLayer Layer = MakeRegistryLayer(std::make_unique<FWinRegistryApi>());
    const FRegistrationStore Store(*Layer.Api, *Layer.KeyFactory);
    SetEvent(Ready.Get());
    if (WaitForSingleObject(Go.Get(), StartTimeoutMs) != WAIT_OBJECT_0)
    {
        return 1001;
    }
    int Failures = 0;
    for (int Index = 0; Index < IdCount; ++Index)
    {
        Failures += Store.UnregisterProduct(OldId(Index)) ? 0 : 1;
    }
    return Failures;
}

FUniqueHandle StartChild()
{
    wchar_t Path[MAX_PATH];
    const DWORD Length = GetModuleFileNameW(nullptr, Path, MAX_PATH);
    // A path that does not fit is cut and reported with the buffer's size, so a length of MAX_PATH
    // is a failure too.
    if (Length == 0 || Length >= MAX_PATH)
    {
        return FUniqueHandle();
    }
    std::wstring Arguments(ChildSwitch, ChildSwitch + std::strlen(ChildSwitch));
    Arguments += L" " + std::to_wstring(GetCurrentProcessId());
    return std::move(StartProcess(Path, Arguments).Process);
}

TEST(RegistrationStoreConcurrency, UnregisteringKeepsProductsRegisteredMeanwhile)
{
    RemoveMakersKeys();
    const FRegistryLayer Layer = MakeRegistryLayer(std::make_unique<FWinRegistryApi>());
    const FRegistrationStore Store(*Layer.Api, *Layer.KeyFactory);
    for (int Index = 0; Index < IdCount; ++Index)
    {
        ASSERT_TRUE(Store.RegisterProduct(OldId(Index)));
    }
    const FUniqueHandle Ready(CreateEventW(nullptr, TRUE, FALSE, EventName(L"Ready", GetCurrentProcessId()).c_str()));
    const FUniqueHandle Go(CreateEventW(nullptr, TRUE, FALSE, EventName(L"Go", GetCurrentProcessId()).c_str()));
    ASSERT_TRUE(Ready.IsValid() && Go.IsValid());
    const FUniqueHandle Child = StartChild();
    ASSERT_TRUE(Child.IsValid()) << GetLastError();
    const HANDLE Either[] = {Ready.Get(), Child.Get()};
    ASSERT_EQ(WaitForMultipleObjects(2, Either, FALSE, StartTimeoutMs), WAIT_OBJECT_0) << "the child did not start";

    SetEvent(Go.Get());
    int Failures = 0;
    for (int Index = 0; Index < IdCount; ++Index)
    {
        Failures += Store.RegisterProduct(NewId(Index)) ? 0 : 1;
    }
    EXPECT_EQ(Failures, 0);

    if (WaitForSingleObject(Child.Get(), ChildTimeoutMs) != WAIT_OBJECT_0)
    {
        TerminateProcess(Child.Get(), 1);
        FAIL() << "the child did not finish";
    }
    DWORD ChildExit = 0;
    ASSERT_TRUE(GetExitCodeProcess(Child.Get(), &ChildExit));
    EXPECT_EQ(ChildExit, 0u) << "failed unregistrations (1000 and up: setup)";

    std::vector<std::wstring> Products;
    ASSERT_TRUE(Store.GetRegisteredProducts(Products));
    const std::set<std::wstring> Registered(Products.begin(), Products.end());
    std::size_t Lost = 0;
    for (int Index = 0; Index < IdCount; ++Index)
    {
        Lost += Registered.count(NewId(Index)) == 0 ? 1 : 0;
    }
    EXPECT_EQ(Lost, 0u) << "registrations lost to the concurrent unregistering";
    EXPECT_EQ(Products.size(), static_cast<std::size_t>(IdCount) - Lost) << "old ids left registered";
}
} // namespace

int main(int argc, char** argv)
{
    // Checked before GoogleTest starts, so the child runs no tests and starts no further child.
    if (argc == 3 && std::strcmp(argv[1], ChildSwitch) == 0)
    {
        return RunChild(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
