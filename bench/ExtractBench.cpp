// Times BuildMsi alone: the carried package written to a run directory, in
// this process, as the product does it. The destructor then removes the
// directory, outside the timed part.
//
// usage: ExtractBench.exe <run directory> [--skip]
//   --skip: everything but BuildMsi (the baseline for memory).
#include <windows.h>

#include "registry/IRegistryApi.h"
#include "registry/RegistryFactories.h"
#include "win/FWinApplication.h"
#include "win/IMsiApi.h"

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
    {
        std::fwprintf(stderr, L"usage: ExtractBench.exe <run directory> [--skip]\n");
        return 2;
    }
    const bool bSkip = argc > 2 && std::wcscmp(argv[2], L"--skip") == 0;
    FWinApplication Application(L"");
    Application.TempDirectory = argv[1];
    Application.MsiPath = Application.TempDirectory + L"\\QuorvelPlatform.msi";
    // The benchmark writes where it is told: the folder above the run
    // directory is taken as a tree of the caller's own.
    const std::size_t Cut = Application.TempDirectory.find_last_of(L"\\/");
    Application.MachineTree = FMachineTree::UngatedUserTree(
        Cut == std::wstring::npos ? std::wstring() : Application.TempDirectory.substr(0, Cut));
    LARGE_INTEGER Frequency{};
    LARGE_INTEGER Start{};
    LARGE_INTEGER End{};
    QueryPerformanceFrequency(&Frequency);
    QueryPerformanceCounter(&Start);
    const bool bBuilt = bSkip || Application.BuildMsi();
    QueryPerformanceCounter(&End);
    std::printf("buildmsi_ms=%.2f built=%d\n",
                1000.0 * static_cast<double>(End.QuadPart - Start.QuadPart) / static_cast<double>(Frequency.QuadPart),
                bBuilt ? 1 : 0);
    return bBuilt ? 0 : 1;
}
