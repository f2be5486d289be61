// The DLL search is restricted before any static object of default priority
// is constructed, such as the program log object whose opening sequence runs
// before the entry point. This executable links the product's restricting
// object before its own probe, so that link order alone would construct the
// probe first (objects of one priority are constructed in the reverse of link
// order); PlantedDll.dll lies beside it, where a search that is not yet
// restricted finds it.
#include <windows.h>

#include <gtest/gtest.h>

namespace
{
struct FEarlyProbe
{
    bool bLoaded = false;
    DWORD Error = 0;

    FEarlyProbe()
    {
        const HMODULE Module = LoadLibraryW(L"PlantedDll.dll");
        bLoaded = Module != nullptr;
        Error = GetLastError();
        if (Module != nullptr)
        {
            FreeLibrary(Module);
        }
    }
};

// Default priority, as the program log object.
const FEarlyProbe Probe;

TEST(DllSearchOrder, RestrictedBeforeStaticObjectsOfDefaultPriority)
{
    EXPECT_FALSE(Probe.bLoaded) << "a DLL beside the program was loaded during static initialisation";
    EXPECT_EQ(Probe.Error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // The search stays restricted: a later load by name does not find it either.
    EXPECT_EQ(LoadLibraryW(L"PlantedDll.dll"), nullptr);
}
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
