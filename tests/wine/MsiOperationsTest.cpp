// The Windows Installer operations (FMsiOperations): through the real engine
// with the stand-in runtime, and with a scripted engine for the results a real
// one will not give on demand. Then what the elevated installer hands
// the engine against a standard user of the machine: a log that is never
// written through a link planted at its name, a package nobody can change
// while the engine installs it, and no path longer than the engine takes.
#include "log/FLogFile.h"
#include "log/LogLine.h"
#include "log/LogPaths.h"
#include "registry/FRegistryFactories.h"
#include "registry/FWinRegistryApi.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestText.h"
#include "tests/wine/support/FScriptedMsiApi.h"
#include "tests/wine/support/ImportPatch.h"
#include "tests/wine/support/InstalledRuntime.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/RegistryTestHelpers.h"
#include "tests/wine/support/SecuredTreeRun.h"
#include "tests/wine/support/TestFiles.h"
#include "tests/wine/support/UniqueHkey.h"
#include "tests/wine/support/UnixLink.h"
#include "tests/wine/support/WineTestSupport.h"
#include "win/FWinApplication.h"
#include "win/FWinPlatformServices.h"
#include "win/MsiOperations.h"
#include "win/ProductRegistrations.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

namespace
{
constexpr const char* Prefix = "FWinApplication: ";
constexpr INSTALLUILEVEL LevelBeforeTest = INSTALLUILEVEL_BASIC;
// Where a standard user's links point: a folder of that user's own.
const std::wstring UserFolder = L"C:\\users\\Public\\planted";

// The program's start-up creates the log directory; these tests call the
// operations without it.
void CreateLogDirectory()
{
    std::error_code Error;
    std::filesystem::create_directories(MachineInstallerFolder() + L"\\Logs", Error);
    ASSERT_FALSE(Error) << Error.message();
}

bool EndsWith(const std::wstring& Text, const std::wstring& End)
{
    return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

// A product id registered as the registration store keeps it.
void WriteRegistration(const std::wstring& ProductId)
{
    FUniqueHkey Key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, RegistrationStorePath, 0, nullptr, 0,
                              KEY_WRITE | KEY_WOW64_32KEY, nullptr, Key.Receive(), nullptr),
              ERROR_SUCCESS);
    const DWORD One = 1;
    EXPECT_EQ(RegSetValueExW(Key.Get(), ProductId.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&One),
                             sizeof(One)),
              ERROR_SUCCESS);
}

std::uintmax_t LogFileSize(const std::wstring& Name)
{
    std::error_code Error;
    return std::filesystem::file_size(MachineInstallerFolder() + L"\\Logs\\" + Name, Error);
}

// How long the operations wait for a busy engine.
constexpr std::uint32_t BusyWaitMilliseconds = 600;

// The unit over an engine, the platform's services, the secured machine tree
// and the real registry's registrations, as the application makes it for each
// operation. The tree is read at each operation: a test may change it first.
template <class TEngine>
struct FOperationsOver
{
    TEngine Msi;
    FWinPlatformServices Platform;
    FMachineTree Tree = SecuredMachineTree();
    FRegistryLayer Registry = MakeRegistryLayer(std::make_unique<FWinRegistryApi>());
    FProductRegistrations Registrations{*Registry.Api, *Registry.KeyFactory};
    FMsiOperations Operations{Msi, Platform, Tree, BusyWaitMilliseconds};

    bool RemoveInstalledProducts(const std::vector<std::wstring>& Products, EInstallResult& Result)
    {
        return Operations.RemoveInstalledProducts(Products, Registrations, *Registry.Api, Result);
    }
};

using FRealOperations = FOperationsOver<FWinMsiApi>;
using FScriptedOperations = FOperationsOver<FScriptedMsiApi>;

TEST(MsiOperationsReal, InstallsAndUninstallsWithAnOperationLogEach)
{
    CreateLogDirectory();
    const std::wstring Package = TestPathFromEnv("QPL_TEST_STANDIN_PACKAGE");
    const std::wstring ProductCode = TestValueFromEnv("QPL_TEST_STANDIN_PRODUCT_CODE");
    FRealOperations Real;
    FLogCapture Log;
    MsiSetInternalUI(LevelBeforeTest, nullptr);

    EInstallResult Result = InstallerInitFailed;
    EXPECT_TRUE(Real.Operations.InstallMsi(Package, true, L"QPLPRODUCTID=Manual REBOOT=ReallySuppress", Result));
    EXPECT_EQ(Result, Success);
    EXPECT_EQ(MsiQueryProductStateW(ProductCode.c_str()), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(CurrentUiLevel(), LevelBeforeTest);
    const std::vector<std::wstring> InstallLogs = LogFiles(L"MSI-Install-");
    ASSERT_EQ(InstallLogs.size(), 1u);
    EXPECT_TRUE(EndsWith(InstallLogs[0], L".log"));
    EXPECT_GT(LogFileSize(InstallLogs[0]), 0u) << "the engine wrote no verbose log";

    Result = InstallerInitFailed;
    EXPECT_TRUE(Real.Operations.UninstallMsi(ProductCode, true, L"REBOOT=ReallySuppress", Result));
    EXPECT_EQ(Result, Success);
    EXPECT_EQ(MsiQueryProductStateW(ProductCode.c_str()), INSTALLSTATE_UNKNOWN);
    EXPECT_EQ(CurrentUiLevel(), LevelBeforeTest);
    const std::vector<std::wstring> UninstallLogs = LogFiles(L"MSI-Uninstall-");
    ASSERT_EQ(UninstallLogs.size(), 1u);
    EXPECT_GT(LogFileSize(UninstallLogs[0]), 0u) << "the engine wrote no verbose log";

    EXPECT_TRUE(Log.MessagesStartingWith(Prefix).empty());
}

TEST(MsiOperationsReal, EngineFailuresPassThroughAndTheUiLevelIsRestored)
{
    CreateLogDirectory();
    struct Case
    {
        const char* Name;
        bool bInstall;
        std::wstring Target;
        EInstallResult Expected;
    };
    // Windows answers a missing package with 1619 and a file that is no
    // package with 1620; Wine's engine gives 2 (file not found) and 1627
    // (function failed). Either way the code reaches the caller unchanged.
    const Case Cases[] = {
        {"missing package", true, L"C:\\no such folder\\QuorvelPlatform.msi",
         static_cast<EInstallResult>(ERROR_FILE_NOT_FOUND)},
        {"not a package", true, L"C:\\windows\\win.ini", static_cast<EInstallResult>(ERROR_FUNCTION_FAILED)},
        {"unknown product", false, L"{01234567-89AB-CDEF-0123-456789ABCDEF}",
         static_cast<EInstallResult>(ERROR_UNKNOWN_PRODUCT)},
    };
    FRealOperations Real;
    for (const Case& C : Cases)
    {
        MsiSetInternalUI(LevelBeforeTest, nullptr);
        EInstallResult Result = Success;
        const bool bSucceeded = C.bInstall ? Real.Operations.InstallMsi(C.Target, true, L"", Result)
                                           : Real.Operations.UninstallMsi(C.Target, true, L"", Result);
        EXPECT_FALSE(bSucceeded) << C.Name;
        EXPECT_EQ(Result, C.Expected) << C.Name;
        EXPECT_EQ(CurrentUiLevel(), LevelBeforeTest) << C.Name;
    }
}

// What the engine answered to the operation's first SetInternalUI, which the
// last one must hand back. Windows answers with the previous level. Wine's
// engine does not know INSTALLUILEVEL_UACONLY: it refuses the quiet level 0x202
// with 0 (no change) and keeps its level, so the restoring call passes 0 there
// and the level afterwards is the one before, as on Windows.
int FirstUiAnswer(const FScriptedMsiApi& Msi)
{
    return Msi.UiLevelsReturned.empty() ? -1 : static_cast<int>(Msi.UiLevelsReturned.front());
}

TEST(MsiOperationsScripted, MapsEngineResultsAndSetsThenRestoresTheUi)
{
    CreateLogDirectory();
    struct Case
    {
        UINT EngineResult;
        EInstallResult Expected;
    };
    const Case Cases[] = {
        {ERROR_SUCCESS, Success},
        {ERROR_INSTALL_USEREXIT, CancelledByUser},
        {ERROR_CANCELLED, CancelledByUser},
        {ERROR_SUCCESS_REBOOT_REQUIRED, static_cast<EInstallResult>(3010)},
        {ERROR_INSTALL_FAILURE, MsiErrorInstallFailure},
    };
    const std::wstring Properties = L"QPLPRODUCTID=Manual REBOOT=ReallySuppress";
    for (const Case& C : Cases)
    {
        for (const bool bInstall : {true, false})
        {
            for (const bool bQuiet : {true, false})
            {
                const std::string Label = std::to_string(C.EngineResult) + (bInstall ? " install" : " uninstall") +
                                          (bQuiet ? " quiet" : " with UI");
                MsiSetInternalUI(LevelBeforeTest, nullptr);
                FScriptedOperations Scripted;
                Scripted.Msi.OnInstallProduct = [&](const std::wstring&) { return C.EngineResult; };
                Scripted.Msi.OnConfigureProductEx = [&](const std::wstring&) { return C.EngineResult; };
                EInstallResult Result = InstallerInitFailed;
                const bool bSucceeded =
                    bInstall ? Scripted.Operations.InstallMsi(L"C:\\run\\QuorvelPlatform.msi", bQuiet, Properties,
                                                                Result)
                             : Scripted.Operations.UninstallMsi(L"{01234567-89AB-CDEF-0123-456789ABCDEF}", bQuiet,
                                                                  Properties, Result);
                EXPECT_EQ(Result, C.Expected) << Label;
                EXPECT_EQ(bSucceeded, C.Expected == Success) << Label;
                const std::vector<std::string> Expected = {
                    bQuiet ? "SetInternalUI 514" : "SetInternalUI 1",
                    "EnableLog 4096 0",
                    bInstall ? "InstallProduct C:\\run\\QuorvelPlatform.msi|QPLPRODUCTID=Manual REBOOT=ReallySuppress"
                             : "ConfigureProductEx {01234567-89AB-CDEF-0123-456789ABCDEF} 0 2 "
                               "QPLPRODUCTID=Manual REBOOT=ReallySuppress",
                    "SetInternalUI " + std::to_string(FirstUiAnswer(Scripted.Msi)),
                };
                EXPECT_EQ(Scripted.Msi.Calls, Expected) << Label;
                ASSERT_EQ(Scripted.Msi.LogPaths.size(), 1u) << Label;
                const std::wstring LogStart =
                    MachineInstallerFolder() + L"\\Logs\\" + (bInstall ? L"MSI-Install-" : L"MSI-Uninstall-");
                EXPECT_EQ(Scripted.Msi.LogPaths[0].rfind(LogStart, 0), 0u)
                    << Label << ": " << Narrow(Scripted.Msi.LogPaths[0]);
                EXPECT_TRUE(EndsWith(Scripted.Msi.LogPaths[0], L".log")) << Label;
                EXPECT_EQ(CurrentUiLevel(), LevelBeforeTest) << Label;
            }
        }
    }
}

// Windows' engine answers 1618 while another installation holds its
// _MSIExecute mutex. An install or uninstall asks it again until it answers
// otherwise, at most for the run's wait (600 ms here), with one line before
// it waits and one when it gives up; the engine's last answer is the result.
// The interface level is set once and restored once, the log enabled once.
TEST(MsiOperationsScripted, AsksABusyEngineAgainUntilItIsFreeOrTheWaitIsOver)
{
    CreateLogDirectory();
    struct Case
    {
        const char* Name;
        std::size_t BusyAnswers; // then the engine answers 0
        EInstallResult Expected;
    };
    const Case Cases[] = {
        {"free at once", 0, Success},
        {"free after two busy answers", 2, Success},
        {"busy past the wait", 1000, static_cast<EInstallResult>(1618)},
    };
    const std::string Waiting =
        "FWinApplication: The Windows Installer is busy with another installation; waiting for it to finish";
    const std::string GivingUp =
        "FWinApplication: The Windows Installer is still busy with another installation; giving up";
    for (const Case& C : Cases)
    {
        for (const bool bInstall : {true, false})
        {
            const std::string Label = std::string(C.Name) + (bInstall ? " install" : " uninstall");
            FScriptedOperations Scripted;
            std::size_t Asked = 0;
            const auto Answer = [&](const std::wstring&) {
                return static_cast<UINT>(Asked++ < C.BusyAnswers ? ERROR_INSTALL_ALREADY_RUNNING : ERROR_SUCCESS);
            };
            Scripted.Msi.OnInstallProduct = Answer;
            Scripted.Msi.OnConfigureProductEx = Answer;
            FLogCapture Log;
            EInstallResult Result = InstallerInitFailed;
            const ULONGLONG Start = GetTickCount64();
            const bool bSucceeded =
                bInstall ? Scripted.Operations.InstallMsi(L"C:\\run\\QuorvelPlatform.msi", true, L"", Result)
                         : Scripted.Operations.UninstallMsi(L"{01234567-89AB-CDEF-0123-456789ABCDEF}", true, L"",
                                                              Result);
            const ULONGLONG Waited = GetTickCount64() - Start;
            EXPECT_EQ(Result, C.Expected) << Label;
            EXPECT_EQ(bSucceeded, C.Expected == Success) << Label;
            std::vector<std::string> Expected;
            if (C.BusyAnswers != 0)
            {
                Expected.push_back(Waiting);
            }
            if (C.Expected != Success)
            {
                Expected.push_back(GivingUp);
                EXPECT_GE(Waited, BusyWaitMilliseconds) << Label;
                EXPECT_LT(Waited, BusyWaitMilliseconds + 2000) << Label;
                // Asked again every twentieth of the wait.
                EXPECT_GE(Asked, 10u) << Label;
            }
            else
            {
                EXPECT_EQ(Asked, C.BusyAnswers + 1) << Label;
            }
            EXPECT_EQ(Log.MessagesStartingWith(Prefix), Expected) << Label;
            const std::string Operation = bInstall ? "InstallProduct " : "ConfigureProductEx ";
            EXPECT_EQ(Scripted.Msi.CallsStartingWith(Operation).size(), Asked) << Label;
            EXPECT_EQ(Scripted.Msi.CallsStartingWith("SetInternalUI ").size(), 2u) << Label;
            EXPECT_EQ(Scripted.Msi.CallsStartingWith("EnableLog ").size(), 1u) << Label;
        }
    }
}

// Where the tree's gate refuses the log directory, the engine is told to log
// nowhere (which also ends a log an earlier operation enabled), one line
// names the refused path and the error, and the operation still runs. The
// secured tree holds Logs against renaming while its gate lives, so the link
// is put at Logs' name behind a gate that holds nothing: the gate's own check
// still refuses it.
TEST(MsiOperationsScripted, RunsWithoutALogWhereTheTreeRefusesIt)
{
    const std::wstring Logs = MachineInstallerFolder() + L"\\Logs";
    ASSERT_TRUE(CreateDirectoryW(UserFolder.c_str(), nullptr));
    struct Case
    {
        const char* Name;
        bool bTreeGiven;
        std::string Error;
    };
    const Case Cases[] = {{"no tree given", false, " system:5"}, {"Logs is a link", true, " system:4395"}};
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        FScriptedOperations Scripted;
        if (!C.bTreeGiven)
        {
            Scripted.Tree = FMachineTree();
        }
        else
        {
            Scripted.Tree = FMachineTree::Secured(L"C:\\ProgramData", L"C:\\ProgramData\\Quorvel\\QuorvelPlatform");
            ASSERT_TRUE(RemoveDirectoryW(Logs.c_str())) << GetLastError();
            ASSERT_TRUE(MakeUnixSymlink(UserFolder, Logs));
        }
        Scripted.Msi.OnInstallProduct = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
        FLogCapture Log;
        EInstallResult Result = InstallerInitFailed;
        EXPECT_TRUE(Scripted.Operations.InstallMsi(L"C:\\run\\QuorvelPlatform.msi", true, L"", Result));
        EXPECT_EQ(Result, Success);
        const std::vector<std::string> Expected = {
            "FWinApplication: Running the Windows Installer without a log; refused \"C:\\\\ProgramData\\\\Quorvel\\\\"
            "QuorvelPlatform\\\\QPLInstaller\\\\Logs\"" + C.Error};
        EXPECT_EQ(Log.MessagesStartingWith(Prefix), Expected);
        EXPECT_EQ(Scripted.Msi.LogPaths, std::vector<std::wstring>{L""});
        EXPECT_EQ(Scripted.Msi.CallsStartingWith("InstallProduct").size(), 1u);
        EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(UserFolder)));
    }
}

TEST(MsiOperationsScripted, GoesOnWithoutAnInstallerLogWhenItCannotBeEnabled)
{
    for (const bool bInstall : {true, false})
    {
        FScriptedOperations Scripted;
        Scripted.Msi.OnEnableLog = [](const std::wstring&) { return static_cast<UINT>(ERROR_INVALID_PARAMETER); };
        Scripted.Msi.OnInstallProduct = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
        Scripted.Msi.OnConfigureProductEx = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
        FLogCapture Log;
        EInstallResult Result = InstallerInitFailed;
        const bool bSucceeded =
            bInstall ? Scripted.Operations.InstallMsi(L"C:\\run\\QuorvelPlatform.msi", true, L"", Result)
                     : Scripted.Operations.UninstallMsi(L"{01234567-89AB-CDEF-0123-456789ABCDEF}", true, L"", Result);
        EXPECT_TRUE(bSucceeded);
        EXPECT_EQ(Result, Success);
        const std::vector<std::string> Expected = {
            bInstall ? "FWinApplication: Failed to enable MSI installer logging."
                     : "FWinApplication: Failed to enable MSI uninstaller logging."};
        EXPECT_EQ(Log.MessagesStartingWith(Prefix), Expected);
        EXPECT_EQ(Scripted.Msi.CallsStartingWith(bInstall ? "InstallProduct" : "ConfigureProductEx").size(), 1u);
    }
}

// The engine takes no log path over 259 characters. When the common
// application data folder grows that long between two operations, the second
// runs without a log: the one the first set is turned off, not appended to.
TEST(MsiOperationsScripted, TurnsTheLogOffWhenItsPathIsLongerThanTheEngineTakes)
{
    FScriptedOperations Scripted;
    Scripted.Msi.OnEnableLog = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
    Scripted.Msi.OnInstallProduct = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
    Scripted.Msi.OnConfigureProductEx = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
    FLogCapture Log;
    EInstallResult Result = InstallerInitFailed;
    EXPECT_TRUE(Scripted.Operations.InstallMsi(L"C:\\run\\QuorvelPlatform.msi", true, L"", Result));
    // The uninstall's log lies 80 characters below the folder: 260 in all.
    const std::wstring Data = MoveProgramDataTo(180);
    EXPECT_TRUE(Scripted.Operations.UninstallMsi(L"{01234567-89AB-CDEF-0123-456789ABCDEF}", true, L"", Result));
    EXPECT_EQ(Result, Success);
    ASSERT_EQ(Scripted.Msi.LogPaths.size(), 2u);
    EXPECT_EQ(Scripted.Msi.LogPaths[0].rfind(L"C:\\ProgramData\\Quorvel\\QuorvelPlatform\\QPLInstaller\\Logs\\MSI-Install-", 0), 0u)
        << Narrow(Scripted.Msi.LogPaths[0]);
    EXPECT_EQ(Scripted.Msi.LogPaths[1], L"");
    EXPECT_EQ(Scripted.Msi.CallsStartingWith("EnableLog"),
              (std::vector<std::string>{"EnableLog " + std::to_string(INSTALLLOGMODE_VERBOSE) + " 0", "EnableLog 0 0"}));
    const std::vector<std::string> Lines = Log.MessagesStartingWith(Prefix);
    ASSERT_EQ(Lines.size(), 1u);
    // The log writes each backslash of a path twice.
    std::string Logged;
    for (const char C : Narrow(Data + L"\\Quorvel\\QuorvelPlatform\\QPLInstaller\\Logs\\MSI-Uninstall-"))
    {
        Logged += C == '\\' ? std::string("\\\\") : std::string(1, C);
    }
    const std::string Expected = "FWinApplication: Running the Windows Installer without a log: \"" + Logged;
    EXPECT_EQ(Lines[0].rfind(Expected, 0), 0u) << Lines[0];
    EXPECT_NE(Lines[0].find(" is longer than the 259 characters it accepts system:206"), std::string::npos) << Lines[0];
    EXPECT_EQ(Scripted.Msi.CallsStartingWith("ConfigureProductEx").size(), 1u);
}

// When only the name with "(0)" is too long for the engine (the plain name,
// 259 characters, is taken), nothing is created: the operation runs without a
// log and leaves no empty log file behind.
TEST(MsiOperationsScripted, CreatesNoLogWhoseNumberedNameIsLongerThanTheEngineTakes)
{
    FScriptedOperations Scripted;
    Scripted.Msi.OnEnableLog = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
    Scripted.Msi.OnConfigureProductEx = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
    // The uninstall's log lies 80 characters below the folder: 259 in all.
    const std::wstring Logs = MoveProgramDataTo(179) + L"\\Quorvel\\QuorvelPlatform\\QPLInstaller\\Logs";
    std::error_code Error;
    std::filesystem::create_directories(Logs, Error);
    ASSERT_FALSE(Error) << Error.message();
    Scripted.Tree = SecuredMachineTree();
    FLogCapture Log;
    std::vector<std::string> Lines;
    std::wstring Taken;
    // The name holds the second it is made in; a run that reaches the next
    // one finds its name free and tries again.
    for (int Attempt = 0; Attempt < 5 && Lines.empty(); ++Attempt)
    {
        Taken = Logs + L"\\" + MakeTimestampedName(L"MSI-Uninstall") + L".log";
        ASSERT_EQ(Taken.size(), 259u) << Narrow(Taken);
        const FUniqueHandle Planted(CreateFileW(Taken.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(Planted.IsValid()) << GetLastError();
        EInstallResult Result = InstallerInitFailed;
        EXPECT_TRUE(Scripted.Operations.UninstallMsi(L"{01234567-89AB-CDEF-0123-456789ABCDEF}", true, L"", Result));
        Lines = Log.MessagesStartingWith(Prefix);
    }
    ASSERT_EQ(Lines.size(), 1u);
    const std::wstring Numbered = Taken.substr(0, Taken.size() - 4) + L"(0).log";
    EXPECT_NE(Lines[0].find(" is longer than the 259 characters it accepts system:206"), std::string::npos) << Lines[0];
    EXPECT_EQ(Scripted.Msi.LogPaths.back(), L"");
    EXPECT_TRUE(std::filesystem::exists(Taken)) << "the probe does not see the planted name";
    EXPECT_FALSE(std::filesystem::exists(Numbered)) << "an empty log was left: " << Narrow(Numbered);
}

constexpr const wchar_t* FirstProduct = L"{11111111-2222-3333-4444-555555555555}";
constexpr const wchar_t* SecondProduct = L"{66666666-7777-8888-9999-AAAAAAAAAAAA}";

std::string RemovalLine(const wchar_t* Product, const std::string& Outcome)
{
    return "FWinApplication: Forceful removal of " + Narrow(Product) + " completed with " + Outcome;
}

std::string ForgettingLine(const wchar_t* Product)
{
    return "FWinApplication: Normal removal of " + Narrow(Product) + " failed; forgetting it if orphaned";
}

std::string RemovalCall(const wchar_t* Product)
{
    return "ConfigureProductEx " + Narrow(Product) + " 0 2 REBOOT=ReallySuppress";
}

// A removal that fails asks the engine whether the product is installed,
// before forgetting it: the scripted engine passes that question to Wine's,
// which knows neither product.
std::string StateCall(const wchar_t* Product)
{
    return "QueryProductState " + Narrow(Product);
}

// RegSetValueExW as another bootstrapper's registration of "Manual" racing
// ours: the other one's write lands, ours is refused.
using FRegSetValueExW = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD);
FImportPatch* SetValuePatch = nullptr;

LSTATUS WINAPI ManualWrittenByAnotherProcess(HKEY Key, LPCWSTR Name, DWORD Reserved, DWORD Type, const BYTE* Data,
                                             DWORD Size)
{
    const auto Original = SetValuePatch->Original<FRegSetValueExW>();
    if (Name != nullptr && std::wstring(Name) == L"Manual")
    {
        FUniqueHkey Other;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, RegistrationStorePath, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY,
                            nullptr, Other.Receive(), nullptr) == ERROR_SUCCESS)
        {
            const DWORD One = 1;
            Original(Other.Get(), L"Manual", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&One), sizeof(One));
        }
        return ERROR_ACCESS_DENIED;
    }
    return Original(Key, Name, Reserved, Type, Data, Size);
}

// Every product is removed silently, with "Manual" registered for the time of
// the removals only, unless it was registered before or another process
// registered it first: then it stays, not being this run's to take away. A
// product that can be neither removed nor forgotten (the engine does not know
// it) makes the result false, with the last such failure as the result. With
// nothing installed nothing happens at all: no engine call, no line, no
// store; the other rows show that the same probes see each of them.
TEST(RemoveInstalledProductsScripted, RemovesEachProductWithManualRegisteredMeanwhile)
{
    struct Case
    {
        const char* Name;
        // Each product, in the engine's order, with the engine's answer to its removal.
        std::vector<std::pair<const wchar_t*, UINT>> Removals;
        bool bManualBefore;
        bool bManualTakenMeanwhile;
        bool bRemoved;
        EInstallResult Expected;
        std::vector<std::string> Lines;
        // The engine's calls between setting the interface level and restoring it.
        std::vector<std::string> EngineCalls;
        std::vector<std::vector<std::wstring>> RegisteredDuringRemoval;
        std::vector<std::wstring> RegisteredAfter;
        bool bStoreAfter;
    };
    const std::vector<std::wstring> Manual = {L"Manual"};
    const Case Cases[] = {
        {"nothing installed", {}, false, false, true, Success, {}, {}, {}, {}, false},
        {"the first neither removed nor forgotten, the second removed",
         {{FirstProduct, ERROR_INSTALL_FAILURE}, {SecondProduct, ERROR_SUCCESS}}, false, false, false,
         MsiErrorInstallFailure,
         {RemovalLine(FirstProduct, "MsiErrorInstallFailure (1603)"), ForgettingLine(FirstProduct),
          RemovalLine(SecondProduct, "Success (0)")},
         {RemovalCall(FirstProduct), StateCall(FirstProduct), RemovalCall(SecondProduct)}, {Manual, Manual}, {},
         true},
        {"neither of two removed: the last failure",
         {{FirstProduct, ERROR_INSTALL_FAILURE}, {SecondProduct, ERROR_INSTALL_PACKAGE_INVALID}}, false, false,
         false, MsiErrorInstallPackageInvalid,
         {RemovalLine(FirstProduct, "MsiErrorInstallFailure (1603)"), ForgettingLine(FirstProduct),
          RemovalLine(SecondProduct, "MsiErrorInstallPackageInvalid (1620)"), ForgettingLine(SecondProduct)},
         {RemovalCall(FirstProduct), StateCall(FirstProduct), RemovalCall(SecondProduct), StateCall(SecondProduct)},
         {Manual, Manual}, {}, true},
        {"Manual registered before", {{FirstProduct, ERROR_SUCCESS}}, true, false, true, Success,
         {RemovalLine(FirstProduct, "Success (0)")}, {RemovalCall(FirstProduct)}, {Manual}, Manual, true},
        {"Manual registered by another process as this one tries", {{FirstProduct, ERROR_SUCCESS}}, false, true,
         true, Success, {RemovalLine(FirstProduct, "Success (0)")}, {RemovalCall(FirstProduct)}, {Manual}, Manual,
         true},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        RegistryTest::RemoveMakersKeys();
        if (C.bManualBefore)
        {
            WriteRegistration(L"Manual");
        }
        FScriptedOperations Scripted;
        std::vector<std::wstring> Products;
        for (const auto& Removal : C.Removals)
        {
            Products.emplace_back(Removal.first);
        }
        std::vector<std::vector<std::wstring>> RegisteredDuringRemoval;
        Scripted.Msi.OnConfigureProductEx = [&](const std::wstring& ProductCode) {
            RegisteredDuringRemoval.push_back(RegisteredIds());
            for (const auto& Removal : C.Removals)
            {
                if (ProductCode == Removal.first)
                {
                    return Removal.second;
                }
            }
            return static_cast<UINT>(ERROR_UNKNOWN_PRODUCT);
        };
        MsiSetInternalUI(LevelBeforeTest, nullptr);
        std::unique_ptr<FImportPatch> Patch;
        if (C.bManualTakenMeanwhile)
        {
            Patch = std::make_unique<FImportPatch>("advapi32.dll", "RegSetValueExW",
                                                   reinterpret_cast<void*>(&ManualWrittenByAnotherProcess));
            ASSERT_TRUE(Patch->IsActive());
            SetValuePatch = Patch.get();
        }
        FLogCapture Log;
        // A result the operation must overwrite, whichever it ends with.
        EInstallResult Result = C.Expected == Success ? InstallerInitFailed : Success;

        EXPECT_EQ(Scripted.RemoveInstalledProducts(Products, Result), C.bRemoved);

        SetValuePatch = nullptr;
        Patch.reset();
        EXPECT_EQ(Result, C.Expected);
        EXPECT_EQ(Log.Messages(), C.Lines);
        std::vector<std::string> Calls;
        if (!C.EngineCalls.empty())
        {
            Calls.push_back("SetInternalUI 514");
            Calls.insert(Calls.end(), C.EngineCalls.begin(), C.EngineCalls.end());
            Calls.push_back("SetInternalUI " + std::to_string(FirstUiAnswer(Scripted.Msi)));
        }
        EXPECT_EQ(Scripted.Msi.Calls, Calls);
        EXPECT_EQ(CurrentUiLevel(), LevelBeforeTest);
        EXPECT_EQ(RegisteredDuringRemoval, C.RegisteredDuringRemoval);
        EXPECT_EQ(RegisteredIds(), C.RegisteredAfter);
        bool bStoreExists = !C.bStoreAfter;
        ReadRegistrationStore(&bStoreExists);
        EXPECT_EQ(bStoreExists, C.bStoreAfter);
    }
}

// After an uninstall's own removal, the family's other products go as that
// one went: with the run's interface level and property text and an
// uninstall log of their own, each with the repair's lines. A product the
// engine no longer knows (its orphaned registration was forgotten with the
// first one's) is passed over; one that can be neither removed nor forgotten
// makes the result false.
TEST(RemoveOtherInstalledProductsScripted, RemovesEveryOtherProductTheEngineStillKnows)
{
    constexpr const wchar_t* ThirdProduct = L"{BBBBBBBB-CCCC-DDDD-EEEE-FFFFFFFFFFFF}";
    const std::wstring Properties = L"REMOVE=ALL QPLPRODUCTID=Manual REBOOT=ReallySuppress";
    struct Case
    {
        const char* Name;
        UINT SecondRemoval;
        bool bRemoved;
        EInstallResult Expected;
        std::vector<std::string> Lines;
    };
    const Case Cases[] = {
        {"removed", ERROR_SUCCESS, true, Success,
         {"FWinApplication: Forceful removal of {66666666-7777-8888-9999-AAAAAAAAAAAA} completed with Success (0)"}},
        {"neither removed nor forgotten", ERROR_INSTALL_FAILURE, false, MsiErrorInstallFailure,
         {"FWinApplication: Forceful removal of {66666666-7777-8888-9999-AAAAAAAAAAAA} completed with "
          "MsiErrorInstallFailure (1603)",
          "FWinApplication: Normal removal of {66666666-7777-8888-9999-AAAAAAAAAAAA} failed; forgetting it if "
          "orphaned"}},
    };
    CreateLogDirectory();
    for (const Case& C : Cases)
    {
        FScriptedOperations Scripted;
        Scripted.Msi.OnQueryProductState = [](const std::wstring& ProductCode) {
            return ProductCode == ThirdProduct ? INSTALLSTATE_UNKNOWN : INSTALLSTATE_DEFAULT;
        };
        Scripted.Msi.OnConfigureProductEx = [&C](const std::wstring&) { return C.SecondRemoval; };
        MsiSetInternalUI(LevelBeforeTest, nullptr);
        FLogCapture Log;
        EInstallResult Result = InstallerInitFailed;

        EXPECT_EQ(Scripted.Operations.RemoveOtherProducts({SecondProduct, ThirdProduct}, true, Properties,
                                                          *Scripted.Registry.Api, Result),
                  C.bRemoved)
            << C.Name;

        EXPECT_EQ(Result, C.Expected) << C.Name;
        EXPECT_EQ(Log.MessagesStartingWith(Prefix), C.Lines) << C.Name;
        EXPECT_EQ(Scripted.Msi.CallsStartingWith("ConfigureProductEx "),
                  std::vector<std::string>{"ConfigureProductEx {66666666-7777-8888-9999-AAAAAAAAAAAA} 0 2 " +
                                           Narrow(Properties)})
            << C.Name;
        EXPECT_EQ(Scripted.Msi.CallsStartingWith("SetInternalUI ").front(), "SetInternalUI 514") << C.Name;
        EXPECT_EQ(Scripted.Msi.LogPaths.size(), 1u) << C.Name;
        ASSERT_FALSE(Scripted.Msi.LogPaths.empty()) << C.Name;
        EXPECT_EQ(Scripted.Msi.LogPaths[0].rfind(MachineInstallerFolder() + L"\\Logs\\MSI-Uninstall-", 0), 0u)
            << C.Name;
        EXPECT_EQ(CurrentUiLevel(), LevelBeforeTest) << C.Name;
    }

    // With no other product the engine knows, nothing is called but its questions.
    FScriptedOperations Scripted;
    Scripted.Msi.OnQueryProductState = [](const std::wstring&) { return INSTALLSTATE_UNKNOWN; };
    EInstallResult Result = InstallerInitFailed;
    EXPECT_TRUE(Scripted.Operations.RemoveOtherProducts({ThirdProduct}, true, Properties, *Scripted.Registry.Api,
                                                        Result));
    EXPECT_EQ(Result, Success);
    EXPECT_EQ(Scripted.Msi.Calls, std::vector<std::string>{"QueryProductState " + Narrow(ThirdProduct)});
}

TEST(RemoveInstalledProductsReal, RemovesAnInstalledProduct)
{
    const std::wstring ProductCode = TestValueFromEnv("QPL_TEST_STANDIN_PRODUCT_CODE");
    ASSERT_EQ(InstallPackage(TestPathFromEnv("QPL_TEST_STANDIN_PACKAGE")), static_cast<UINT>(ERROR_SUCCESS));
    FRealOperations Real;
    FLogCapture Log;
    EInstallResult Result = InstallerInitFailed;

    EXPECT_TRUE(Real.RemoveInstalledProducts({ProductCode}, Result));

    EXPECT_EQ(Result, Success);
    EXPECT_EQ(MsiQueryProductStateW(ProductCode.c_str()), INSTALLSTATE_UNKNOWN);
    const std::vector<std::string> Expected = {"FWinApplication: Forceful removal of " + Narrow(ProductCode) +
                                               " completed with Success (0)"};
    EXPECT_EQ(Log.MessagesStartingWith(Prefix), Expected);
    EXPECT_TRUE(RegisteredIds().empty());
}

// Wine's engine, like Windows', answers the removal of a product whose cached
// and source packages are both gone with 1612 (source absent).
TEST(RemoveInstalledProductsReal, ForgetsAProductThatCannotBeRemoved)
{
    const std::wstring ProductCode = TestValueFromEnv("QPL_TEST_STANDIN_PRODUCT_CODE");
    const std::wstring Copy = CopyPackageToTemp(TestPathFromEnv("QPL_TEST_STANDIN_PACKAGE"));
    ASSERT_FALSE(Copy.empty());
    ASSERT_EQ(InstallPackage(Copy), static_cast<UINT>(ERROR_SUCCESS));
    const std::wstring Cached = CachedPackagePath(ProductCode);
    ASSERT_FALSE(Cached.empty());
    ASSERT_TRUE(DeleteFileW(Cached.c_str()));
    ASSERT_TRUE(DeleteFileW(Copy.c_str()));
    FRealOperations Real;
    FLogCapture Log;
    EInstallResult Result = InstallerInitFailed;

    EXPECT_TRUE(Real.RemoveInstalledProducts({ProductCode}, Result));

    EXPECT_EQ(Result, Success);
    EXPECT_EQ(MsiQueryProductStateW(ProductCode.c_str()), INSTALLSTATE_UNKNOWN);
    const std::string Code = Narrow(ProductCode);
    const std::vector<std::string> Lines = Log.MessagesStartingWith(Prefix);
    ASSERT_GE(Lines.size(), 3u);
    EXPECT_EQ(Lines[0], "FWinApplication: Forceful removal of " + Code +
                            " completed with MsiErrorInstallSourceAbsent (1612)");
    EXPECT_EQ(Lines[1], "FWinApplication: Normal removal of " + Code + " failed; forgetting it if orphaned");
    EXPECT_EQ(Lines[2], "FWinApplication: Cached package missing for " + Code + ": " + Narrow(Cached));
    EXPECT_EQ(Lines.back(), "FWinApplication: Post-unregister state for " + Code + " = -1 forgotten=1");
    EXPECT_TRUE(RegisteredIds().empty());
}

// Links planted at the names the engine's log would get in the coming
// minute and a half, all pointing at a file of the user's: the engine logs
// into a file of the program's own making, and the user's file stays.
TEST(HardeningOperationLog, PlantedNamesAreNotWrittenThrough)
{
    const std::wstring Logs = MachineInstallerFolder() + L"\\Logs";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, Logs.c_str(), nullptr), ERROR_SUCCESS);
    ASSERT_TRUE(CreateDirectoryW(UserFolder.c_str(), nullptr));
    const std::wstring Victim = UserFolder + L"\\victim.txt";
    {
        std::FILE* File = _wfopen(Victim.c_str(), L"wb");
        ASSERT_NE(File, nullptr);
        std::fputs("the user's own file", File);
        std::fclose(File);
    }
    // The names are planted once the tree is secured: a link there before
    // would keep it from being secured at all.
    std::vector<std::wstring> Planted;
    const FProcessResult Run = RunChangingTheSecuredTree(L"/install productid=Manual /quiet", [&] {
        const std::int64_t Now = CurrentTimeTicks();
        for (int Second = 0; Second < 90; ++Second)
        {
            Planted.push_back(Logs + L"\\" + MakeTimestampedName(L"MSI-Install", Now + Second * 10000000LL) +
                              L".log");
        }
        return MakeUnixSymlinks(Victim, Planted) && PathExists(Planted.front());
    });
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_EQ(ReadWholeFile(Victim), "the user's own file");
    // The engine's log went to a name of the program's own, next to a planted one.
    bool bLogged = false;
    for (const std::wstring& Name : LogFiles(L"MSI-Install-"))
    {
        if (Name.find(L"(0).log") != std::wstring::npos)
        {
            bLogged = ReadWholeFile(Logs + L"\\" + Name).size() > 1000;
        }
    }
    EXPECT_TRUE(bLogged) << Run.Output;
}

// While the engine installs, nobody else can open the package for writing,
// delete it or rename it; the engine itself opens it and installs.
TEST(HardeningPackage, CannotBeChangedWhileTheEngineInstallsIt)
{
    FMachineTree Tree;
    {
        const FLogFile MachineLog(true);
        Tree = MachineLog.MachineTree();
    }
    auto Msi = std::make_unique<FScriptedMsiApi>();
    DWORD WriteOpenError = 0;
    BOOL bDeleted = TRUE;
    BOOL bMoved = TRUE;
    bool bStillThereAfterOtherProcess = false;
    Msi->OnInstallProduct = [&](const std::wstring& PackagePath) -> UINT
    {
        {
            const FUniqueHandle Writer(CreateFileW(PackagePath.c_str(), GENERIC_WRITE,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                   OPEN_EXISTING, 0, nullptr));
            WriteOpenError = Writer.IsValid() ? 0 : GetLastError();
        }
        bDeleted = DeleteFileW(PackagePath.c_str());
        bMoved = MoveFileW(PackagePath.c_str(), (PackagePath + L".moved").c_str());
        // A second process tries the same.
        RunProcess(L"C:\\windows\\system32\\cmd.exe", L"/c del /f /q \"" + PackagePath + L"\"");
        bStillThereAfterOtherProcess = PathExists(PackagePath);
        return InstallPackage(PackagePath);
    };
    FWinApplication Application(L"/install productid=Manual /quiet", std::move(Msi));
    Application.MachineTree = Tree;
    Application.Initialize();
    EXPECT_EQ(Application.Run(), Success);
    EXPECT_EQ(WriteOpenError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(bDeleted);
    EXPECT_FALSE(bMoved);
    EXPECT_TRUE(bStillThereAfterOtherProcess);
    EXPECT_FALSE(RelatedProductCodes().empty());
}

// The Windows Installer takes no path over 259 characters. The package lies
// 90 characters below the common application data folder
// (\Quorvel\QuorvelPlatform\QPLInstaller\<32 digits>\QuorvelPlatform.msi), an
// uninstall's log 80 (\Quorvel\QuorvelPlatform\QPLInstaller\Logs\MSI-Uninstall-<time>.log).
struct FLongPathCase
{
    const char* Name;
    std::size_t DataLength;
    bool bInstalledBefore;
    const wchar_t* Arguments;
    DWORD ExitCode;
    const char* LineStart;
    bool bInstalledAfter;
};

const FLongPathCase LongPathCases[] = {
    {"package path of 259", 169, false, L"/install productid=Manual /quiet", 0,
     "FApplication: MSI completed with Success (0)", true},
    {"package path of 260", 170, false, L"/install productid=Manual /quiet", 3, "FApplication: Could not create MSI file \"C:\\\\dd", false},
    {"uninstall log path of 260", 180, true, L"/uninstall /force /quiet", 0,
     "FWinApplication: Running the Windows Installer without a log: \"C:\\\\dd", false},
};

class HardeningLongPath : public ::testing::TestWithParam<int>
{
};

TEST_P(HardeningLongPath, NothingLongerThanTheEngineTakesIsHandedToIt)
{
    const FLongPathCase& C = LongPathCases[GetParam()];
    SCOPED_TRACE(C.Name);
    if (C.bInstalledBefore)
    {
        ASSERT_EQ(InstallPackage(TestPathFromEnv("QPL_TEST_PACKAGE")), static_cast<UINT>(ERROR_SUCCESS));
    }
    const std::wstring Data = MoveProgramDataTo(C.DataLength);
    const std::wstring Installer = Data + L"\\Quorvel\\QuorvelPlatform\\QPLInstaller";
    const FProcessResult Run = RunProcess(TestPathFromEnv("QPL_TEST_INSTALLER"), C.Arguments);
    const std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Output;
    EXPECT_TRUE(HasLineStarting(Lines, C.LineStart)) << Run.Output;
    EXPECT_EQ(!InstalledRelatedProductCodes().empty(), C.bInstalledAfter);
    // The program's tree is in the moved folder (its program log is there),
    // and no run directory, package or engine log stayed beside it.
    std::size_t ProgramLogs = 0;
    std::size_t EngineLogs = 0;
    for (const std::wstring& Name : NamesIn(Installer + L"\\Logs"))
    {
        ProgramLogs += Name.rfind(L"QPLInstaller-", 0) == 0 ? 1 : 0;
        EngineLogs += Name.rfind(L"MSI-", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(ProgramLogs, 1u) << Listing(Installer);
    EXPECT_EQ(EngineLogs, C.bInstalledAfter ? 1u : 0u) << Listing(Installer);
    EXPECT_EQ(NamesIn(Installer), std::vector<std::wstring>{L"Logs"}) << Listing(Installer);
}

INSTANTIATE_TEST_SUITE_P(, HardeningLongPath, ::testing::Values(0, 1, 2));
} // namespace
