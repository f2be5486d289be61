// InstallMsi, UninstallMsi and RemoveInstalledProducts: through the real
// engine with the stand-in runtime, and with a scripted engine for the results
// a real one will not give on demand.
#include "log/LogPaths.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestText.h"
#include "tests/wine/support/FScriptedMsiApi.h"
#include "tests/wine/support/ImportPatch.h"
#include "tests/wine/support/InstalledRuntime.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/UnixLink.h"
#include "tests/wine/support/WineTestSupport.h"
#include "win/FWinApplication.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
constexpr const char* Prefix = "FWinApplication: ";
constexpr INSTALLUILEVEL LevelBeforeTest = INSTALLUILEVEL_BASIC;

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
    HKEY Key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, RegistrationStorePath, 0, nullptr, 0,
                              KEY_WRITE | KEY_WOW64_32KEY, nullptr, &Key, nullptr),
              ERROR_SUCCESS);
    const DWORD One = 1;
    EXPECT_EQ(RegSetValueExW(Key, ProductId.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&One), sizeof(One)),
              ERROR_SUCCESS);
    RegCloseKey(Key);
}

std::uintmax_t LogFileSize(const std::wstring& Name)
{
    std::error_code Error;
    return std::filesystem::file_size(MachineInstallerFolder() + L"\\Logs\\" + Name, Error);
}

TEST(MsiOperationsReal, InstallsAndUninstallsWithAnOperationLogEach)
{
    CreateLogDirectory();
    const std::wstring Package = TestPathFromEnv("QPL_TEST_STANDIN_PACKAGE");
    const std::wstring ProductCode = TestValueFromEnv("QPL_TEST_STANDIN_PRODUCT_CODE");
    FWinApplication Application(L"/install /quiet");
    Application.MachineTree = SecuredMachineTree();
    FLogCapture Log;
    MsiSetInternalUI(LevelBeforeTest, nullptr);

    EInstallResult Result = InstallerInitFailed;
    EXPECT_TRUE(Application.InstallMsi(Package, true, L"QPLPRODUCTID=Manual REBOOT=ReallySuppress", Result));
    EXPECT_EQ(Result, Success);
    EXPECT_EQ(MsiQueryProductStateW(ProductCode.c_str()), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(CurrentUiLevel(), LevelBeforeTest);
    const std::vector<std::wstring> InstallLogs = LogFiles(L"MSI-Install-");
    ASSERT_EQ(InstallLogs.size(), 1u);
    EXPECT_TRUE(EndsWith(InstallLogs[0], L".log"));
    EXPECT_GT(LogFileSize(InstallLogs[0]), 0u) << "the engine wrote no verbose log";

    Result = InstallerInitFailed;
    EXPECT_TRUE(Application.UninstallMsi(ProductCode, true, L"REBOOT=ReallySuppress", Result));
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
    FWinApplication Application(L"/install /quiet");
    Application.MachineTree = SecuredMachineTree();
    for (const Case& C : Cases)
    {
        MsiSetInternalUI(LevelBeforeTest, nullptr);
        EInstallResult Result = Success;
        const bool bSucceeded = C.bInstall ? Application.InstallMsi(C.Target, true, L"", Result)
                                           : Application.UninstallMsi(C.Target, true, L"", Result);
        EXPECT_FALSE(bSucceeded) << C.Name;
        EXPECT_EQ(Result, C.Expected) << C.Name;
        EXPECT_EQ(CurrentUiLevel(), LevelBeforeTest) << C.Name;
    }
}

struct FScriptedApplication
{
    FScriptedMsiApi* Msi;
    std::unique_ptr<FWinApplication> Application;
};

FScriptedApplication MakeScriptedApplication()
{
    auto Msi = std::make_unique<FScriptedMsiApi>();
    FScriptedMsiApi* Raw = Msi.get();
    auto Application = std::make_unique<FWinApplication>(L"/install", std::move(Msi));
    Application->MachineTree = SecuredMachineTree();
    return {Raw, std::move(Application)};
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
        {ERROR_INSTALL_ALREADY_RUNNING, static_cast<EInstallResult>(1618)},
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
                FScriptedApplication Scripted = MakeScriptedApplication();
                Scripted.Msi->OnInstallProduct = [&](const std::wstring&) { return C.EngineResult; };
                Scripted.Msi->OnConfigureProductEx = [&](const std::wstring&) { return C.EngineResult; };
                EInstallResult Result = InstallerInitFailed;
                const bool bSucceeded =
                    bInstall ? Scripted.Application->InstallMsi(L"C:\\run\\QuorvelPlatform.msi", bQuiet, Properties,
                                                                Result)
                             : Scripted.Application->UninstallMsi(L"{01234567-89AB-CDEF-0123-456789ABCDEF}", bQuiet,
                                                                  Properties, Result);
                EXPECT_EQ(Result, C.Expected) << Label;
                EXPECT_EQ(bSucceeded, C.Expected == Success) << Label;
                const std::vector<std::string> Expected = {
                    bQuiet ? "SetInternalUI 514" : "SetInternalUI 1",
                    "EnableLog 4096 0",
                    bInstall ? "InstallProduct C:\\run\\QuorvelPlatform.msi|QPLPRODUCTID=Manual REBOOT=ReallySuppress"
                             : "ConfigureProductEx {01234567-89AB-CDEF-0123-456789ABCDEF} 0 2 "
                               "QPLPRODUCTID=Manual REBOOT=ReallySuppress",
                    "SetInternalUI " + std::to_string(FirstUiAnswer(*Scripted.Msi)),
                };
                EXPECT_EQ(Scripted.Msi->Calls, Expected) << Label;
                ASSERT_EQ(Scripted.Msi->LogPaths.size(), 1u) << Label;
                const std::wstring LogStart =
                    MachineInstallerFolder() + L"\\Logs\\" + (bInstall ? L"MSI-Install-" : L"MSI-Uninstall-");
                EXPECT_EQ(Scripted.Msi->LogPaths[0].rfind(LogStart, 0), 0u)
                    << Label << ": " << Narrow(Scripted.Msi->LogPaths[0]);
                EXPECT_TRUE(EndsWith(Scripted.Msi->LogPaths[0], L".log")) << Label;
                EXPECT_EQ(CurrentUiLevel(), LevelBeforeTest) << Label;
            }
        }
    }
}

// Where the tree's gate refuses the log directory, the engine is told to log
// nowhere (which also ends a log an earlier operation enabled), one line
// names the refused path and the error, and the operation still runs.
TEST(MsiOperationsScripted, RunsWithoutALogWhereTheTreeRefusesIt)
{
    const std::wstring Logs = MachineInstallerFolder() + L"\\Logs";
    const std::wstring UserFolder = L"C:\\users\\Public\\planted";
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
        FScriptedApplication Scripted = MakeScriptedApplication();
        if (!C.bTreeGiven)
        {
            Scripted.Application->MachineTree = FMachineTree();
        }
        else
        {
            CreateDirectoryW(MachineInstallerFolder().c_str(), nullptr);
            ASSERT_TRUE(MakeUnixSymlink(UserFolder, Logs));
        }
        Scripted.Msi->OnInstallProduct = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
        FLogCapture Log;
        EInstallResult Result = InstallerInitFailed;
        EXPECT_TRUE(Scripted.Application->InstallMsi(L"C:\\run\\QuorvelPlatform.msi", true, L"", Result));
        EXPECT_EQ(Result, Success);
        const std::vector<std::string> Expected = {
            "FWinApplication: Running the Windows Installer without a log; refused \"C:\\\\ProgramData\\\\Quorvel\\\\"
            "QuorvelPlatform\\\\QPLInstaller\\\\Logs\"" + C.Error};
        EXPECT_EQ(Log.MessagesStartingWith(Prefix), Expected);
        EXPECT_EQ(Scripted.Msi->LogPaths, std::vector<std::wstring>{L""});
        EXPECT_EQ(Scripted.Msi->CallsStartingWith("InstallProduct").size(), 1u);
        EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(UserFolder)));
    }
}

TEST(MsiOperationsScripted, GoesOnWithoutAnInstallerLogWhenItCannotBeEnabled)
{
    for (const bool bInstall : {true, false})
    {
        FScriptedApplication Scripted = MakeScriptedApplication();
        Scripted.Msi->OnEnableLog = [](const std::wstring&) { return static_cast<UINT>(ERROR_INVALID_PARAMETER); };
        Scripted.Msi->OnInstallProduct = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
        Scripted.Msi->OnConfigureProductEx = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
        FLogCapture Log;
        EInstallResult Result = InstallerInitFailed;
        const bool bSucceeded =
            bInstall ? Scripted.Application->InstallMsi(L"C:\\run\\QuorvelPlatform.msi", true, L"", Result)
                     : Scripted.Application->UninstallMsi(L"{01234567-89AB-CDEF-0123-456789ABCDEF}", true, L"", Result);
        EXPECT_TRUE(bSucceeded);
        EXPECT_EQ(Result, Success);
        const std::vector<std::string> Expected = {
            bInstall ? "FWinApplication: Failed to enable MSI installer logging."
                     : "FWinApplication: Failed to enable MSI uninstaller logging."};
        EXPECT_EQ(Log.MessagesStartingWith(Prefix), Expected);
        EXPECT_EQ(Scripted.Msi->CallsStartingWith(bInstall ? "InstallProduct" : "ConfigureProductEx").size(), 1u);
    }
}

// The engine takes no log path over 259 characters. When the common
// application data folder grows that long between two operations, the second
// runs without a log: the one the first set is turned off, not appended to.
TEST(MsiOperationsScripted, TurnsTheLogOffWhenItsPathIsLongerThanTheEngineTakes)
{
    FScriptedApplication Scripted = MakeScriptedApplication();
    Scripted.Msi->OnEnableLog = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
    Scripted.Msi->OnInstallProduct = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
    Scripted.Msi->OnConfigureProductEx = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
    FLogCapture Log;
    EInstallResult Result = InstallerInitFailed;
    EXPECT_TRUE(Scripted.Application->InstallMsi(L"C:\\run\\QuorvelPlatform.msi", true, L"", Result));
    // The uninstall's log lies 80 characters below the folder: 260 in all.
    const std::wstring Data = MoveProgramDataTo(180);
    EXPECT_TRUE(Scripted.Application->UninstallMsi(L"{01234567-89AB-CDEF-0123-456789ABCDEF}", true, L"", Result));
    EXPECT_EQ(Result, Success);
    ASSERT_EQ(Scripted.Msi->LogPaths.size(), 2u);
    EXPECT_EQ(Scripted.Msi->LogPaths[0].rfind(L"C:\\ProgramData\\Quorvel\\QuorvelPlatform\\QPLInstaller\\Logs\\MSI-Install-", 0), 0u)
        << Narrow(Scripted.Msi->LogPaths[0]);
    EXPECT_EQ(Scripted.Msi->LogPaths[1], L"");
    EXPECT_EQ(Scripted.Msi->CallsStartingWith("EnableLog"),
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
    EXPECT_EQ(Scripted.Msi->CallsStartingWith("ConfigureProductEx").size(), 1u);
}

// When only the name with "(0)" is too long for the engine (the plain name,
// 259 characters, is taken), nothing is created: the operation runs without a
// log and leaves no empty log file behind.
TEST(MsiOperationsScripted, CreatesNoLogWhoseNumberedNameIsLongerThanTheEngineTakes)
{
    FScriptedApplication Scripted = MakeScriptedApplication();
    Scripted.Msi->OnEnableLog = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
    Scripted.Msi->OnConfigureProductEx = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
    // The uninstall's log lies 80 characters below the folder: 259 in all.
    const std::wstring Logs = MoveProgramDataTo(179) + L"\\Quorvel\\QuorvelPlatform\\QPLInstaller\\Logs";
    std::error_code Error;
    std::filesystem::create_directories(Logs, Error);
    ASSERT_FALSE(Error) << Error.message();
    Scripted.Application->MachineTree = SecuredMachineTree();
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
        EXPECT_TRUE(Scripted.Application->UninstallMsi(L"{01234567-89AB-CDEF-0123-456789ABCDEF}", true, L"", Result));
        Lines = Log.MessagesStartingWith(Prefix);
    }
    ASSERT_EQ(Lines.size(), 1u);
    const std::wstring Numbered = Taken.substr(0, Taken.size() - 4) + L"(0).log";
    EXPECT_NE(Lines[0].find(" is longer than the 259 characters it accepts system:206"), std::string::npos) << Lines[0];
    EXPECT_EQ(Scripted.Msi->LogPaths.back(), L"");
    EXPECT_TRUE(std::filesystem::exists(Taken)) << "the probe does not see the planted name";
    EXPECT_FALSE(std::filesystem::exists(Numbered)) << "an empty log was left: " << Narrow(Numbered);
}

TEST(RemoveInstalledProductsScripted, WithNothingInstalledDoesNothing)
{
    FScriptedApplication Scripted = MakeScriptedApplication();
    FLogCapture Log;
    EInstallResult Result = InstallerInitFailed;
    EXPECT_TRUE(Scripted.Application->RemoveInstalledProducts(Result));
    EXPECT_EQ(Result, Success);
    EXPECT_TRUE(Scripted.Msi->Calls.empty());
    EXPECT_TRUE(Log.Messages().empty());
    bool bStoreExists = true;
    ReadRegistrationStore(&bStoreExists);
    EXPECT_FALSE(bStoreExists);
}

constexpr const wchar_t* FirstProduct = L"{11111111-2222-3333-4444-555555555555}";
constexpr const wchar_t* SecondProduct = L"{66666666-7777-8888-9999-AAAAAAAAAAAA}";

// The first product cannot be removed, and as the engine does not know it,
// it cannot be forgotten either; the second is removed.
TEST(RemoveInstalledProductsScripted, ReportsTheProductThatCouldNeitherBeRemovedNorForgotten)
{
    FScriptedApplication Scripted = MakeScriptedApplication();
    Scripted.Application->RelatedProducts = {FirstProduct, SecondProduct};
    std::vector<std::vector<std::wstring>> RegisteredDuringRemoval;
    Scripted.Msi->OnConfigureProductEx = [&](const std::wstring& ProductCode) {
        RegisteredDuringRemoval.push_back(RegisteredIds());
        return static_cast<UINT>(ProductCode == FirstProduct ? ERROR_INSTALL_FAILURE : ERROR_SUCCESS);
    };
    MsiSetInternalUI(LevelBeforeTest, nullptr);
    FLogCapture Log;
    EInstallResult Result = Success;

    EXPECT_FALSE(Scripted.Application->RemoveInstalledProducts(Result));

    EXPECT_EQ(Result, MsiErrorInstallFailure);
    const std::vector<std::string> ExpectedLines = {
        "FWinApplication: Forceful removal of {11111111-2222-3333-4444-555555555555} completed with "
        "MsiErrorInstallFailure (1603)",
        "FWinApplication: Normal removal of {11111111-2222-3333-4444-555555555555} failed; forgetting it if orphaned",
        "FWinApplication: Forceful removal of {66666666-7777-8888-9999-AAAAAAAAAAAA} completed with Success (0)",
    };
    EXPECT_EQ(Log.MessagesStartingWith(Prefix), ExpectedLines);
    const std::vector<std::string> ExpectedCalls = {
        "SetInternalUI 514",
        "ConfigureProductEx {11111111-2222-3333-4444-555555555555} 0 2 REBOOT=ReallySuppress",
        "QueryProductState {11111111-2222-3333-4444-555555555555}",
        "ConfigureProductEx {66666666-7777-8888-9999-AAAAAAAAAAAA} 0 2 REBOOT=ReallySuppress",
        "SetInternalUI " + std::to_string(FirstUiAnswer(*Scripted.Msi)),
    };
    EXPECT_EQ(Scripted.Msi->Calls, ExpectedCalls);
    EXPECT_EQ(CurrentUiLevel(), LevelBeforeTest);
    // "Manual" is registered for the time of the removals only.
    const std::vector<std::vector<std::wstring>> ExpectedRegistered = {{L"Manual"}, {L"Manual"}};
    EXPECT_EQ(RegisteredDuringRemoval, ExpectedRegistered);
    EXPECT_TRUE(RegisteredIds().empty());
}

// Neither product can be removed or forgotten: the result is the last one's.
TEST(RemoveInstalledProductsScripted, KeepsTheLastFailureOfTwo)
{
    FScriptedApplication Scripted = MakeScriptedApplication();
    Scripted.Application->RelatedProducts = {FirstProduct, SecondProduct};
    Scripted.Msi->OnConfigureProductEx = [](const std::wstring& ProductCode) {
        return static_cast<UINT>(ProductCode == FirstProduct ? ERROR_INSTALL_FAILURE : ERROR_INSTALL_PACKAGE_INVALID);
    };
    FLogCapture Log;
    EInstallResult Result = Success;

    EXPECT_FALSE(Scripted.Application->RemoveInstalledProducts(Result));

    EXPECT_EQ(Result, MsiErrorInstallPackageInvalid);
    const std::vector<std::string> ExpectedLines = {
        "FWinApplication: Forceful removal of {11111111-2222-3333-4444-555555555555} completed with "
        "MsiErrorInstallFailure (1603)",
        "FWinApplication: Normal removal of {11111111-2222-3333-4444-555555555555} failed; forgetting it if orphaned",
        "FWinApplication: Forceful removal of {66666666-7777-8888-9999-AAAAAAAAAAAA} completed with "
        "MsiErrorInstallPackageInvalid (1620)",
        "FWinApplication: Normal removal of {66666666-7777-8888-9999-AAAAAAAAAAAA} failed; forgetting it if orphaned",
    };
    EXPECT_EQ(Log.MessagesStartingWith(Prefix), ExpectedLines);
    EXPECT_TRUE(RegisteredIds().empty());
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
        HKEY Other = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, RegistrationStorePath, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY,
                            nullptr, &Other, nullptr) == ERROR_SUCCESS)
        {
            const DWORD One = 1;
            Original(Other, L"Manual", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&One), sizeof(One));
            RegCloseKey(Other);
        }
        return ERROR_ACCESS_DENIED;
    }
    return Original(Key, Name, Reserved, Type, Data, Size);
}

// Our registration of "Manual" failed, so the "Manual" in the store is not
// ours to take away after the removals.
TEST(RemoveInstalledProductsScripted, LeavesManualAloneWhenItsOwnRegistrationFailed)
{
    FScriptedApplication Scripted = MakeScriptedApplication();
    Scripted.Application->RelatedProducts = {FirstProduct};
    Scripted.Msi->OnConfigureProductEx = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
    EInstallResult Result = InstallerInitFailed;
    {
        FImportPatch Patch("advapi32.dll", "RegSetValueExW", reinterpret_cast<void*>(&ManualWrittenByAnotherProcess));
        ASSERT_TRUE(Patch.IsActive());
        SetValuePatch = &Patch;
        EXPECT_TRUE(Scripted.Application->RemoveInstalledProducts(Result));
        SetValuePatch = nullptr;
    }
    EXPECT_EQ(Result, Success);
    EXPECT_EQ(RegisteredIds(), std::vector<std::wstring>{L"Manual"});
}

TEST(RemoveInstalledProductsScripted, KeepsAManualRegistrationThatWasThereBefore)
{
    FScriptedApplication Scripted = MakeScriptedApplication();
    WriteRegistration(L"Manual");
    Scripted.Application->RelatedProducts = {FirstProduct};
    Scripted.Msi->OnConfigureProductEx = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
    EInstallResult Result = InstallerInitFailed;

    EXPECT_TRUE(Scripted.Application->RemoveInstalledProducts(Result));

    EXPECT_EQ(Result, Success);
    EXPECT_EQ(RegisteredIds(), std::vector<std::wstring>{L"Manual"});
}

TEST(RemoveInstalledProductsReal, RemovesAnInstalledProduct)
{
    const std::wstring ProductCode = TestValueFromEnv("QPL_TEST_STANDIN_PRODUCT_CODE");
    ASSERT_EQ(InstallPackage(TestPathFromEnv("QPL_TEST_STANDIN_PACKAGE")), static_cast<UINT>(ERROR_SUCCESS));
    FWinApplication Application(L"/repair");
    Application.RelatedProducts = {ProductCode};
    FLogCapture Log;
    EInstallResult Result = InstallerInitFailed;

    EXPECT_TRUE(Application.RemoveInstalledProducts(Result));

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
    FWinApplication Application(L"/repair");
    Application.RelatedProducts = {ProductCode};
    FLogCapture Log;
    EInstallResult Result = InstallerInitFailed;

    EXPECT_TRUE(Application.RemoveInstalledProducts(Result));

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
} // namespace
