// The DLL search is restricted before any static object of default priority
// is constructed, such as the program log object whose opening sequence runs
// before the entry point. This executable links the product's restricting
// object before its own probe, so that link order alone would construct the
// probe first (objects of one priority are constructed in the reverse of link
// order); PlantedDll.dll lies beside it, where a search that is not yet
// restricted finds it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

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

// PlantedDll.dll beside this executable, and the marker it leaves when loaded.
std::wstring PlantedBesideThisProgram()
{
    wchar_t Path[MAX_PATH] = {};
    const DWORD Length = GetModuleFileNameW(nullptr, Path, MAX_PATH);
    std::wstring Own(Path, Length < MAX_PATH ? Length : 0);
    return Own.substr(0, Own.find_last_of(L'\\') + 1) + L"PlantedDll.dll";
}

TEST(DllSearchOrder, RestrictedBeforeStaticObjectsOfDefaultPriority)
{
    EXPECT_FALSE(Probe.bLoaded) << "a DLL beside the program was loaded during static initialisation";
    EXPECT_EQ(Probe.Error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // The search stays restricted: a later load by name does not find it either.
    EXPECT_EQ(LoadLibraryW(L"PlantedDll.dll"), nullptr);
    // The file the probes missed is there and loads when named in full: the
    // misses above come from the search, not from a missing or broken DLL.
    const std::wstring Planted = PlantedBesideThisProgram();
    const std::wstring Marker = Planted + L".loaded";
    DeleteFileW(Marker.c_str());
    const HMODULE Module = LoadLibraryW(Planted.c_str());
    ASSERT_NE(Module, nullptr) << "PlantedDll.dll beside the program could not be loaded: " << GetLastError();
    FreeLibrary(Module);
    EXPECT_NE(GetFileAttributesW(Marker.c_str()), INVALID_FILE_ATTRIBUTES) << "the planted DLL left no marker";
    DeleteFileW(Marker.c_str());
}
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
