// Times the parts of one run of the product, in one process and in the
// product's order, all with the product's own code: the steps of the log file
// object's opening sequence one by one, then the application object made,
// initialised, run and destroyed, then the closing line. The run is meant to be the
// hot one (the runtime installed, the caller registered): the program reports
// whether it was, and the benchmark refuses figures of any other run.
//
// Detection and the registration store are timed through the product's own
// interfaces: the Windows Installer calls through a timing IMsiApi around msi.dll,
// the registry key loads through a timing key factory around the product's,
// and the store queries through overrides of the virtual operations.
//
// usage: HotPathPartsBench.exe <the product's command line>
//        HotPathPartsBench.exe --idle
// --idle loads what the product loads before its own work and returns: a
// process with this program's imports (shell32, ole32, user32, advapi32) that
// loads msi.dll from System32 as the product's engine object does, at run
// time. Its exit code is the Windows error of that load (0 when loaded).
//
// Built as the product is (GUI subsystem, static runtime, same image layout);
// one line "hot_parts: name=milliseconds ..." goes to standard output among
// the product's log lines.
#include <windows.h>

#include "bench/BenchClock.h"
#include "log/LogLine.h"
#include "log/ProductDataDirectory.h"
#include "log/ProgramLogSequence.h"
#include "package/ProcessElevation.h"
#include "registry/FRegistryFactories.h"
#include "registry/FWinRegistryApi.h"
#include "registry/IRegistryKey.h"
#include "registry/RegistryFactories.h"
#include "win/FWinApplication.h"
#include "win/FWinMsiApi.h"

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Adds the time of a call to a sum.
template <typename FCall>
auto Timed(double& Sum, FCall&& Call)
{
    const double Start = NowMilliseconds();
    auto Result = Call();
    Sum += NowMilliseconds() - Start;
    return Result;
}

struct FInnerTimes
{
    double Enumerate = 0;  // every MsiEnumRelatedProductsW call
    double KeyLoads = 0;   // every registry key Load, so far
    double RecordLoad = 0; // the key loads of detection: the product record
    double Store = 0;      // the registration store queries, their key loads included
    double DetectionEnd = 0;
};

// msi.dll, with the time of the related-products enumeration kept.
class FTimedMsiApi : public IMsiApi
{
public:
    explicit FTimedMsiApi(FInnerTimes& InTimes) : Times(InTimes) {}

    UINT EnumRelatedProducts(LPCWSTR UpgradeCode, DWORD Reserved, DWORD Index, LPWSTR Buffer) override
    {
        return Timed(Times.Enumerate, [&] { return Engine.EnumRelatedProducts(UpgradeCode, Reserved, Index, Buffer); });
    }
    INSTALLUILEVEL SetInternalUI(INSTALLUILEVEL UiLevel, HWND* Window) override
    {
        return Engine.SetInternalUI(UiLevel, Window);
    }
    UINT EnableLog(DWORD LogMode, LPCWSTR LogFile, DWORD LogAttributes) override
    {
        return Engine.EnableLog(LogMode, LogFile, LogAttributes);
    }
    UINT InstallProduct(LPCWSTR PackagePath, LPCWSTR CommandLine) override
    {
        return Engine.InstallProduct(PackagePath, CommandLine);
    }
    UINT ConfigureProductEx(LPCWSTR ProductCode, int InstallLevel, INSTALLSTATE InstallState,
                            LPCWSTR CommandLine) override
    {
        return Engine.ConfigureProductEx(ProductCode, InstallLevel, InstallState, CommandLine);
    }
    INSTALLSTATE QueryProductState(LPCWSTR ProductCode) override { return Engine.QueryProductState(ProductCode); }
    UINT GetProductInfo(LPCWSTR ProductCode, LPCWSTR Attribute, LPWSTR Buffer, DWORD* Length) override
    {
        return Engine.GetProductInfo(ProductCode, Attribute, Buffer, Length);
    }
    UINT VerifyPackage(LPCWSTR PackagePath) override { return Engine.VerifyPackage(PackagePath); }

private:
    FWinMsiApi Engine;
    FInnerTimes& Times;
};

// A key of the product's registry layer, with the time of its loads kept.
class FTimedKey : public IRegistryKey
{
public:
    FTimedKey(std::unique_ptr<IRegistryKey> InKey, FInnerTimes& InTimes) : Key(std::move(InKey)), Times(InTimes) {}

    bool Exists() const override { return Key->Exists(); }
    bool Load() override
    {
        return Timed(Times.KeyLoads, [&] { return Key->Load(); });
    }
    bool Save(bool bMirror) const override { return Key->Save(bMirror); }
    bool Matches(bool bExact) const override { return Key->Matches(bExact); }
    IRegistryNode& GetNode() override { return Key->GetNode(); }

private:
    std::unique_ptr<IRegistryKey> Key;
    FInnerTimes& Times;
};

class FTimedKeyFactory : public IRegistryKeyFactory
{
public:
    FTimedKeyFactory(std::unique_ptr<IRegistryKeyFactory> InFactory, FInnerTimes& InTimes)
        : Factory(std::move(InFactory))
        , Times(InTimes)
    {
    }

    std::unique_ptr<IRegistryKey> Create(HKEY Root, const std::wstring& Path) override
    {
        return std::make_unique<FTimedKey>(Factory->Create(Root, Path), Times);
    }

private:
    std::unique_ptr<IRegistryKeyFactory> Factory;
    FInnerTimes& Times;
};

// The product's registry layer, its key factory timed.
FRegistryLayer TimedRegistryLayer(FInnerTimes& Times)
{
    FRegistryLayer Layer = MakeRegistryLayer(std::make_unique<FWinRegistryApi>());
    Layer.KeyFactory = std::make_unique<FTimedKeyFactory>(std::move(Layer.KeyFactory), Times);
    return Layer;
}

// The product's application object. Detection ends where the base Initialize
// makes its first call into the Windows side; the store queries are timed
// whole.
class FTimedApplication : public FWinApplication
{
public:
    FTimedApplication(std::wstring InCommandLine, FInnerTimes& InTimes)
        : FWinApplication(std::move(InCommandLine), std::make_unique<FTimedMsiApi>(InTimes), nullptr,
                          DefaultMachineLockWaitMilliseconds, TimedRegistryLayer(InTimes))
        , Times(InTimes)
    {
    }

    bool ValidateProductId(std::wstring& InOutProductId) override
    {
        EndDetection();
        return Timed(Times.Store, [&] { return FWinApplication::ValidateProductId(InOutProductId); });
    }
    bool GetInstalledProductCode(std::wstring& ProductCode) override
    {
        EndDetection();
        return FWinApplication::GetInstalledProductCode(ProductCode);
    }
    bool IsProductRegistered(const std::wstring& Id) override
    {
        EndDetection();
        return Timed(Times.Store, [&] { return FWinApplication::IsProductRegistered(Id); });
    }
    bool GetRegisteredProducts(std::vector<std::wstring>& Products) override
    {
        EndDetection();
        return Timed(Times.Store, [&] { return FWinApplication::GetRegisteredProducts(Products); });
    }

private:
    void EndDetection()
    {
        if (Times.DetectionEnd == 0)
        {
            Times.DetectionEnd = NowMilliseconds();
            Times.RecordLoad = Times.KeyLoads;
        }
    }

    FInnerTimes& Times;
};

class FPartClock
{
public:
    void Mark(const char* Name)
    {
        const double Now = NowMilliseconds();
        Parts.emplace_back(Name, Now - Last);
        Last = Now;
    }
    // Leaves the time since the last mark out of the parts and the total.
    void Skip()
    {
        const double Now = NowMilliseconds();
        Skipped += Now - Last;
        Last = Now;
    }
    void Add(const char* Name, double Milliseconds) { Parts.emplace_back(Name, Milliseconds); }
    void Print(bool bHot, int Result) const
    {
        std::printf("hot_parts:");
        for (const auto& [Name, Milliseconds] : Parts)
        {
            std::printf(" %s=%.3f", Name, Milliseconds);
        }
        std::printf(" total_ms=%.3f hot=%d result=%d\n", Last - First - Skipped, bHot ? 1 : 0, Result);
        std::fflush(stdout);
    }

private:
    double First = NowMilliseconds();
    double Last = First;
    double Skipped = 0;
    std::vector<std::pair<const char*, double>> Parts;
};

// The log file object's opening sequence (log/FLogFile.h), its own steps timed
// one by one; false where it gives up. Tree receives the gate the product's
// application would be given.
bool OpenLog(FPartClock& Clock, FMachineTree& Tree)
{
    const bool bElevated = IsProcessElevated();
    std::wstring DataDirectory;
    GetProductDataDirectory(DataDirectory, bElevated);
    Clock.Mark("data_dir_ms");
    if (DataDirectory.empty())
    {
        return false;
    }
    Tree = bElevated ? SecureMachineTree(DataDirectory) : FMachineTree::UngatedUserTree(DataDirectory);
    if (Tree.CheckPath(DataDirectory) != 0)
    {
        return false;
    }
    Clock.Mark("descriptor_ms");
    std::wstring LogDirectory;
    if (!PrepareProgramLogDirectory(Tree, DataDirectory, LogDirectory))
    {
        return false;
    }
    Clock.Mark("retention_ms");
    StartProgramLog(LogDirectory);
    Clock.Mark("log_open_ms");
    return true;
}
} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t* CommandLineText, int)
{
    const std::wstring CommandLine = CommandLineText != nullptr ? CommandLineText : L"";
    if (CommandLine == L"--idle")
    {
        const FWinMsiApi Engine;
        return static_cast<int>(Engine.LoadError());
    }
    FPartClock Clock;
    FMachineTree Tree;
    if (!OpenLog(Clock, Tree))
    {
        std::printf("hot_parts: the log could not be opened\n");
        return 1;
    }
    FInnerTimes Times;
    auto Application = std::make_unique<FTimedApplication>(CommandLine, Times);
    Application->MachineTree = Tree;
    Clock.Mark("construct_ms");
    const double InitializeStart = NowMilliseconds();
    Application->Initialize();
    const double Detection = Times.DetectionEnd > 0 ? Times.DetectionEnd - InitializeStart : 0;
    Clock.Mark("initialize_ms");
    const bool bHot = !Application->bActionRequired;
    const EInstallResult Result = Application->Run();
    Clock.Mark("run_ms");
    Application.reset();
    Clock.Mark("destroy_ms");
    // What one line costs, all three outputs included; a hot run writes
    // about twenty.
    constexpr int SampleLines = 10;
    const double LinesStart = NowMilliseconds();
    for (int Line = 0; Line < SampleLines; ++Line)
    {
        LogLine(L"HotPathPartsBench: one log line timed");
    }
    const double LineCost = (NowMilliseconds() - LinesStart) / SampleLines;
    Clock.Skip();
    EndProgramLog();
    Clock.Mark("log_close_ms");
    Clock.Add("detection_ms", Detection);
    Clock.Add("enumerate_ms", Times.Enumerate);
    Clock.Add("record_load_ms", Times.RecordLoad);
    Clock.Add("store_ms", Times.Store);
    Clock.Add("log_line_ms", LineCost);
    Clock.Print(bHot, static_cast<int>(Result));
    return Result == Success && bHot ? 0 : 1;
}
