// The registration store and detection against what is really in the
// registry, as a caller sees it through QPLInstaller.exe with Wine's real
// Windows Installer engine: the exit code, the store's values (name, type,
// data), the installed runtime and the lines that matter. Each scenario runs
// in a fresh prefix (one ctest entry each).
#include "package/WinHandles.h"
#include "tests/support/TestText.h"
#include "tests/wine/support/InstalledRuntime.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/UniqueHkey.h"
#include "tests/wine/support/WineTestSupport.h"

#include <gtest/gtest.h>

#include <msi.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const std::wstring ProductA = L"0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const std::wstring ProductB = L"a0b1c2d3e4f5a6b7c8d9eaf0b1c2d3e4";
const std::wstring ProductC = L"c0c1c2c3c4c5c6c7c8c9cacbcccdcecf";

std::vector<BYTE> Bytes(const void* Data, std::size_t Size)
{
    const auto* First = static_cast<const BYTE*>(Data);
    return std::vector<BYTE>(First, First + Size);
}

std::vector<BYTE> DwordData(DWORD Number)
{
    return Bytes(&Number, sizeof(Number));
}

std::vector<BYTE> TextData(const std::wstring& Text)
{
    return Bytes(Text.c_str(), (Text.size() + 1) * sizeof(wchar_t));
}

// Writes a value into the store (32-bit view) as another program would. A name
// with a NUL inside goes through NtSetValueKey, which takes a counted name;
// RegSetValueExW would cut it at the NUL.
void PutStoreValue(const std::wstring& Name, DWORD Type, const std::vector<BYTE>& Data)
{
    FUniqueHkey Key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, RegistrationStorePath, 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, Key.Receive(), nullptr),
              ERROR_SUCCESS);
    if (Name.find(L'\0') == std::wstring::npos)
    {
        ASSERT_EQ(RegSetValueExW(Key.Get(), Name.c_str(), 0, Type, Data.data(), static_cast<DWORD>(Data.size())),
                  ERROR_SUCCESS);
        return;
    }
    using FNtSetValueKey = LONG(NTAPI*)(HANDLE, PUNICODE_STRING, ULONG, ULONG, PVOID, ULONG);
    const auto NtSetValueKey =
        reinterpret_cast<FNtSetValueKey>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetValueKey")));
    ASSERT_NE(NtSetValueKey, nullptr);
    UNICODE_STRING Counted{};
    Counted.Buffer = const_cast<wchar_t*>(Name.data());
    Counted.Length = static_cast<USHORT>(Name.size() * sizeof(wchar_t));
    Counted.MaximumLength = Counted.Length;
    ASSERT_EQ(NtSetValueKey(Key.Get(), &Counted, 0, Type, const_cast<BYTE*>(Data.data()),
                            static_cast<ULONG>(Data.size())),
              0);
}

class StoreScenario : public ::testing::Test
{
protected:
    static FProcessResult Installer(const std::wstring& Arguments)
    {
        return RunProcess(TestPathFromEnv("QPL_TEST_INSTALLER"), Arguments);
    }

    static std::wstring StandinCode() { return TestValueFromEnv("QPL_TEST_STANDIN_PRODUCT_CODE"); }

    static bool RuntimeInstalled() { return !InstalledRelatedProductCodes().empty(); }

    static void ExpectValue(const std::wstring& Name, DWORD Type, const std::vector<BYTE>& Data)
    {
        const auto Store = ReadRegistrationStore();
        const auto Found = Store.find(Name);
        ASSERT_NE(Found, Store.end()) << Narrow(Name) << " is gone";
        EXPECT_EQ(Found->second.Type, Type) << Narrow(Name);
        EXPECT_EQ(Found->second.Data, Data) << Narrow(Name);
    }

    static bool Stored(const std::wstring& Name) { return ReadRegistrationStore().count(Name) != 0; }

    // The runtime installed for ProductA, which is registered.
    static void InstallForA()
    {
        const FProcessResult Run = Installer(L"/install productid=" + ProductA + L" /quiet");
        ASSERT_EQ(Run.ExitCode, 0u) << Run.Output;
        ASSERT_TRUE(RuntimeInstalled());
    }
};

// A product registered the legacy way (REG_SZ "true", REG_DWORD 2) is
// unregistered by its own uninstall, an install rewrites such an entry as
// REG_DWORD 1, and a repair leaves a legacy "Manual" entry as it found it.
TEST_F(StoreScenario, LegacyEntriesAreRegistrations)
{
    InstallForA();
    PutStoreValue(ProductB, REG_SZ, TextData(L"true"));
    PutStoreValue(ProductC, REG_DWORD, DwordData(2));

    FProcessResult Run = Installer(L"/uninstall productid=" + ProductB + L" /quiet");
    std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: AlreadyRegistered: 1")) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: NoProductsWillRemain: 0")) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Unregistered " + Narrow(ProductB))) << Run.Output;
    EXPECT_FALSE(HasLine(Lines, "FApplication: MSI code will be executed")) << Run.Output;
    EXPECT_FALSE(Stored(ProductB));
    EXPECT_TRUE(RuntimeInstalled());

    Run = Installer(L"/install productid=" + ProductC + L" /quiet");
    Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Registered " + Narrow(ProductC))) << Run.Output;
    ExpectValue(ProductC, REG_DWORD, DwordData(1));

    PutStoreValue(L"Manual", REG_SZ, TextData(L"true"));
    Run = Installer(L"/repair /quiet");
    Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(HasLineStarting(Lines, "FApplication: Unregistered placeholder productid ")) << Run.Output;
    ExpectValue(L"Manual", REG_SZ, TextData(L"true"));
    EXPECT_TRUE(RuntimeInstalled());

    // From now on Manual's legacy entry keeps the runtime for it.
    Run = Installer(L"/uninstall productid=" + ProductA + L" /quiet");
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    Run = Installer(L"/uninstall productid=" + ProductC + L" /quiet");
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(RuntimeInstalled());
    const auto Store = ReadRegistrationStore();
    ASSERT_EQ(Store.size(), 1u);
    EXPECT_EQ(Store.begin()->first, L"Manual");
}

// Another product registered under a name longer than 255 characters keeps the
// runtime when the last short-named product leaves.
TEST_F(StoreScenario, LongValueNameKeepsTheRuntime)
{
    InstallForA();
    for (const std::size_t Length : {300u, 16383u})
    {
        const std::wstring LongName(Length, L'L');
        PutStoreValue(LongName, REG_DWORD, DwordData(1));
        const FProcessResult Run = Installer(L"/uninstall productid=" + ProductA + L" /quiet");
        const std::vector<std::string> Lines = LogMessages(Run.Output);
        EXPECT_EQ(Run.ExitCode, 0u) << Length << "\n" << Run.Output;
        EXPECT_TRUE(HasLine(Lines, "FApplication: NoProductsWillRemain: 0")) << Length << "\n" << Run.Output;
        EXPECT_FALSE(HasLine(Lines, "FApplication: MSI code will be executed")) << Length;
        EXPECT_TRUE(RuntimeInstalled()) << Length;
        EXPECT_FALSE(Stored(ProductA)) << Length;
        ExpectValue(LongName, REG_DWORD, DwordData(1));
        // The long-named product is registered like any other.
        FUniqueHkey Key;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, RegistrationStorePath, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                                Key.Receive()),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteValueW(Key.Get(), LongName.c_str()), ERROR_SUCCESS);
        ASSERT_EQ(Installer(L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u);
    }
}

// A store value that cannot be read (a NUL inside its name) neither breaks a
// healthy installation nor lets an uninstall remove the runtime.
TEST_F(StoreScenario, UnreadableValueNeitherBreaksNorRemoves)
{
    InstallForA();
    const std::wstring Unreadable(L"odd\0name", 8);
    PutStoreValue(Unreadable, REG_DWORD, DwordData(1));
    ASSERT_TRUE(Stored(Unreadable));

    for (int Round = 0; Round < 2; ++Round)
    {
        const FProcessResult Run = Installer(L"/install productid=" + ProductA + L" /quiet");
        const std::vector<std::string> Lines = LogMessages(Run.Output);
        EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
        EXPECT_TRUE(HasLine(Lines, "FApplication: BrokenInstallation: 0")) << Run.Output;
        EXPECT_TRUE(HasLine(Lines, "FApplication: No action is required")) << Run.Output;
        EXPECT_FALSE(HasLine(Lines, "FWinApplication: Full repair needed.")) << Run.Output;
        EXPECT_FALSE(HasLineStarting(Lines, "FWinApplication: Relaunching")) << Run.Output;
    }

    const FProcessResult Run = Installer(L"/uninstall productid=" + ProductA + L" /quiet");
    const std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: NoProductsWillRemain: 0")) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Unregistered " + Narrow(ProductA))) << Run.Output;
    EXPECT_TRUE(RuntimeInstalled());
    EXPECT_FALSE(Stored(ProductA));
    ExpectValue(Unreadable, REG_DWORD, DwordData(1));
}

// The runtime was removed behind the bootstrapper's back: the caller's
// uninstall still takes its entry away, so that a later runtime is not kept
// for it.
TEST_F(StoreScenario, UninstallWithTheRuntimeGoneUnregisters)
{
    InstallForA();
    ASSERT_EQ(Installer(L"/install productid=" + ProductB + L" /quiet").ExitCode, 0u);
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    ASSERT_EQ(MsiConfigureProductExW(StandinCode().c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT,
                                     L"REMOVE=ALL REBOOT=ReallySuppress"),
              0u);
    ASSERT_FALSE(RuntimeInstalled());

    FProcessResult Run = Installer(L"/uninstall productid=" + ProductA + L" /quiet");
    std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: AlreadyInstalled: 0")) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: An action is required")) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Unregistered " + Narrow(ProductA))) << Run.Output;
    EXPECT_FALSE(HasLine(Lines, "FApplication: MSI code will be executed")) << Run.Output;
    EXPECT_EQ(RegisteredIds(), std::vector<std::wstring>{ProductB});

    // The last product leaves as well; then a newly installed runtime goes with
    // its only product.
    Run = Installer(L"/uninstall productid=" + ProductB + L" /quiet");
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(ReadRegistrationStore().empty());
    InstallForA();
    Run = Installer(L"/uninstall productid=" + ProductA + L" /quiet");
    Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: NoProductsWillRemain: 1")) << Run.Output;
    EXPECT_FALSE(RuntimeInstalled());

    // Nothing installed and nothing registered: nothing to do.
    Run = Installer(L"/uninstall productid=" + ProductA + L" /quiet");
    Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: No action is required")) << Run.Output;
}

// An orphaned runtime whose registration was forgotten: Wine still lists it as
// related, with state -1. It is no installation: the next install installs, and
// an uninstall and a repair then work on the new one.
TEST_F(StoreScenario, ForgottenRuntimeIsInstalledAgain)
{
    const std::wstring Source = CopyPackageToTemp(TestPathFromEnv("QPL_TEST_STANDIN_PACKAGE"));
    ASSERT_FALSE(Source.empty());
    ASSERT_EQ(InstallPackage(Source), 0u);
    ASSERT_EQ(Installer(L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u);
    ASSERT_TRUE(DeleteFileW(CachedPackagePath(StandinCode()).c_str()));
    ASSERT_TRUE(DeleteFileW(Source.c_str()));
    FProcessResult Run = Installer(L"/uninstall /force /quiet");
    ASSERT_EQ(Run.ExitCode, 0u) << Run.Output;
    ASSERT_EQ(MsiQueryProductStateW(StandinCode().c_str()), INSTALLSTATE_UNKNOWN);
    ASSERT_FALSE(RelatedProductCodes().empty()) << "Wine no longer lists the forgotten product";

    Run = Installer(L"/install productid=" + ProductA + L" /quiet");
    std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: AlreadyInstalled: 0")) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Running fresh installation using bundled MSI")) << Run.Output;
    EXPECT_TRUE(RuntimeInstalled());
    EXPECT_EQ(RegisteredIds(), std::vector<std::wstring>{ProductA});

    Run = Installer(L"/repair /quiet");
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(RuntimeInstalled());

    Run = Installer(L"/uninstall productid=" + ProductA + L" /quiet");
    Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: MSI completed with Success (0)")) << Run.Output;
    EXPECT_FALSE(RuntimeInstalled());
    EXPECT_TRUE(RegisteredIds().empty());
}

// A minimum above the carried version installs the carried version once over an older runtime;
// later calls find it up to date.
TEST_F(StoreScenario, MinimumAboveTheCarriedVersionInstallsOnce)
{
    ASSERT_EQ(InstallPackage(TestPathFromEnv("QPL_TEST_OLDER_PACKAGE")), 0u);
    const std::wstring Upgrade = L"/upgrade productid=" + ProductA + L" minversion=9.0.0 /quiet";
    FProcessResult Run = Installer(Upgrade);
    std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Min QPLH version: 9.0.0")) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Running fresh installation using bundled MSI")) << Run.Output;
    const std::vector<std::wstring> Installed = InstalledRelatedProductCodes();
    ASSERT_EQ(Installed.size(), 1u);
    EXPECT_EQ(InstalledRuntimeVersion(Installed[0]), CarriedVersionText);
    for (int Round = 0; Round < 2; ++Round)
    {
        Run = Installer(Upgrade);
        Lines = LogMessages(Run.Output);
        EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
        EXPECT_TRUE(HasLine(Lines, "FApplication: IsOutOfDate: 0")) << Run.Output;
        EXPECT_TRUE(HasLine(Lines, "FApplication: No action is required")) << Run.Output;
        EXPECT_EQ(LogFiles(L"MSI-Install-").size(), 1u) << "installed again";
    }
    EXPECT_EQ(RegisteredIds(), std::vector<std::wstring>{ProductA});
}

// Entries that only the caller's uninstall could ever remove: a fixed id that
// another program stored in another letter case, and the default value, which
// no product can have. None of them may keep the runtime once the last real
// product leaves.
TEST_F(StoreScenario, NoEntryOutlivesEveryProductThatCouldRemoveIt)
{
    struct Case
    {
        std::wstring Stored;
        std::wstring UninstallId; // empty: no product has this id
        std::string UnregisteredLine;
    };
    const Case Cases[] = {
        {L"QUORVELLAUNCHER", L"QuorvelLauncher", "FApplication: Unregistered QuorvelLauncher"},
        {L"manual", L"Manual", "FApplication: Unregistered Manual"},
        {L"", L"", ""},
    };
    for (const Case& C : Cases)
    {
        InstallForA();
        PutStoreValue(C.Stored, REG_DWORD, DwordData(1));
        ASSERT_TRUE(Stored(C.Stored));
        if (!C.UninstallId.empty())
        {
            const FProcessResult Run = Installer(L"/uninstall productid=" + C.UninstallId + L" /quiet");
            const std::vector<std::string> Lines = LogMessages(Run.Output);
            EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
            EXPECT_TRUE(HasLine(Lines, "FApplication: AlreadyRegistered: 1")) << Run.Output;
            EXPECT_TRUE(HasLine(Lines, C.UnregisteredLine)) << Run.Output;
            EXPECT_FALSE(Stored(C.Stored)) << Narrow(C.Stored) << " stayed";
            if (!RuntimeInstalled())
            {
                InstallForA();
            }
        }
        const FProcessResult Run = Installer(L"/uninstall productid=" + ProductA + L" /quiet");
        const std::vector<std::string> Lines = LogMessages(Run.Output);
        EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
        EXPECT_TRUE(HasLine(Lines, "FApplication: NoProductsWillRemain: 1")) << Narrow(C.Stored) << "\n" << Run.Output;
        EXPECT_FALSE(RuntimeInstalled()) << Narrow(C.Stored);
        EXPECT_TRUE(RegisteredIds().empty() || RegisteredIds() == std::vector<std::wstring>{L""}) << Narrow(C.Stored);
    }
}

// A repair that dies while its reinstall runs cannot unregister its placeholder
// id; the next elevated run finds the id recorded beside the store with an
// owner that is gone, and unregisters it. The earlier registration stays.
TEST_F(StoreScenario, PlaceholderOfADeadRepairIsUnregisteredByTheNextRun)
{
    InstallForA();
    const std::size_t LogsBefore = LogFiles(L"QPLInstaller-").size();
    const std::wstring Program = TestPathFromEnv("QPL_TEST_INSTALLER");
    const FStartedProcess Repair = StartProcess(Program, L"/repair /quiet");
    ASSERT_TRUE(Repair.Process.IsValid());
    const FUniqueHandle& Parent = Repair.Process;
    const std::wstring RecordPath = std::wstring(ProductRecordPath) + L"\\RepairPlaceholders";
    std::wstring Placeholder;
    for (int Attempt = 0; Attempt < 3000 && Placeholder.empty(); ++Attempt)
    {
        // The repair also records "Manual" while it removes the products;
        // the placeholder is the 32-character id.
        FUniqueHkey Records;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RecordPath.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, Records.Receive()) ==
            ERROR_SUCCESS)
        {
            for (DWORD Index = 0; Placeholder.empty(); ++Index)
            {
                wchar_t Name[64] = {};
                DWORD Length = 64;
                if (RegEnumValueW(Records.Get(), Index, Name, &Length, nullptr, nullptr, nullptr, nullptr) !=
                    ERROR_SUCCESS)
                {
                    break;
                }
                if (Length == 32)
                {
                    Placeholder = Name;
                }
            }
        }
        if (Placeholder.empty())
        {
            Sleep(10);
        }
    }
    ASSERT_EQ(Placeholder.size(), 32u) << "the repair recorded no placeholder";
    // Killed once its reinstall runs: that one has a program log of its own.
    for (int Attempt = 0; Attempt < 3000 && LogFiles(L"QPLInstaller-").size() < LogsBefore + 2; ++Attempt)
    {
        Sleep(10);
    }
    ASSERT_EQ(LogFiles(L"QPLInstaller-").size(), LogsBefore + 2) << "the reinstall did not start";
    TerminateProcess(Parent.Get(), 1);
    WaitForSingleObject(Parent.Get(), INFINITE);
    // The orphaned reinstall goes on alone and registers the placeholder.
    for (int Attempt = 0; Attempt < 600 && !Stored(Placeholder); ++Attempt)
    {
        Sleep(100);
    }
    ASSERT_TRUE(Stored(Placeholder)) << "the reinstall did not register its placeholder";

    const FProcessResult Run = Installer(L"/install productid=" + ProductA + L" /quiet");
    const std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FWinApplication: Unregistering the placeholder productid of a repair that did not "
                               "finish " + Narrow(Placeholder)))
        << Run.Output;
    EXPECT_EQ(RegisteredIds(), std::vector<std::wstring>{ProductA});
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, RecordPath, Placeholder, KEY_WOW64_32KEY));
    EXPECT_TRUE(RuntimeInstalled());
}

// A repair on a machine that never had a registration store, whose reinstall
// fails (its package path is longer than the engine takes, so it ends with 3):
// its placeholder was never registered, and its record goes with the repair,
// so that no later run reports a repair that did not finish.
TEST_F(StoreScenario, FailedRepairWithoutAStoreLeavesNoPlaceholderRecord)
{
    MoveProgramDataTo(170);
    const std::wstring RecordPath = std::wstring(ProductRecordPath) + L"\\RepairPlaceholders";
    FProcessResult Run = Installer(L"/repair /quiet");
    std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 3u) << Run.Output; // FileSystemError
    const std::string Unregistered = "FApplication: Unregistered placeholder productid ";
    const auto Line = std::find_if(Lines.begin(), Lines.end(),
                                   [&](const std::string& Text) { return Text.rfind(Unregistered, 0) == 0; });
    ASSERT_NE(Line, Lines.end()) << Run.Output;
    const std::string Id = Line->substr(Unregistered.size());
    const std::wstring Placeholder(Id.begin(), Id.end());
    ASSERT_EQ(Placeholder.size(), 32u) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FWinApplication: Completed with FileSystemError")) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: Run completed with FileSystemError (3)")) << Run.Output;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, RegistrationStorePath, KEY_WOW64_32KEY));
    // The repair recorded its placeholder where this looks, and took it away.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, RecordPath, KEY_WOW64_32KEY));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, RecordPath, Placeholder, KEY_WOW64_32KEY));

    Run = Installer(L"/uninstall productid=" + ProductA + L" /quiet");
    Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(HasLineStarting(Lines, "FApplication: Version ")) << Run.Output;
    EXPECT_FALSE(HasLineStarting(Lines, "FWinApplication: Unregistering the placeholder productid")) << Run.Output;
}

// A repair's placeholder, registered while that repair still runs, is no
// product: the last product's uninstall removes the runtime, and leaves the
// placeholder with its record for the repair (or, should it die, the next
// elevated run) to take away. The live owner is this test's process.
TEST_F(StoreScenario, LiveRepairsPlaceholderKeepsNoRuntime)
{
    InstallForA();
    const std::wstring Placeholder = L"11112222333344445555666677778888";
    PutStoreValue(Placeholder, REG_DWORD, DwordData(1));
    BYTE Owner[12] = {};
    const DWORD ProcessId = GetCurrentProcessId();
    FILETIME Creation{};
    FILETIME Unused{};
    ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &Creation, &Unused, &Unused, &Unused));
    std::memcpy(Owner, &ProcessId, sizeof(ProcessId));
    std::memcpy(Owner + sizeof(ProcessId), &Creation, sizeof(Creation));
    const std::wstring RecordPath = std::wstring(ProductRecordPath) + L"\\RepairPlaceholders";
    {
        FUniqueHkey Records;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, RecordPath.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, Records.Receive(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(Records.Get(), Placeholder.c_str(), 0, REG_BINARY, Owner, sizeof(Owner)),
                  ERROR_SUCCESS);
    }

    const FProcessResult Run = Installer(L"/uninstall productid=" + ProductA + L" /quiet");
    const std::vector<std::string> Lines = LogMessages(Run.Output);
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FWinApplication: " + Narrow(Placeholder) +
                                   " is the placeholder productid of a repair, not a product"))
        << Run.Output;
    EXPECT_TRUE(HasLine(Lines, "FApplication: NoProductsWillRemain: 1")) << Run.Output;
    EXPECT_FALSE(RuntimeInstalled());
    EXPECT_FALSE(Stored(ProductA));
    // The live repair's own to take away.
    EXPECT_TRUE(Stored(Placeholder));
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, RecordPath, Placeholder, KEY_WOW64_32KEY));
}

// A placeholder record that this program would not have written (another
// type, another size) is left alone with its registration, which may be a
// real product's: unregistering it could later take the runtime from under
// that product. The control: a whole record of a dead owner has its
// registration taken away, so the run does look at such records.
TEST_F(StoreScenario, PlaceholderRecordsNotOfThisProgramAreLeftAlone)
{
    struct FRecord
    {
        const char* Name;
        DWORD Type;
        std::vector<BYTE> Data;
        bool bUnregistered;
    };
    const FRecord Records[] = {
        {"a number", REG_DWORD, DwordData(1), false},
        {"eleven bytes", REG_BINARY, std::vector<BYTE>(11, 0), false},
        {"text", REG_SZ, TextData(L"owner"), false},
        // Process id 0 with no creation time: an owner that runs no more.
        {"a whole record of a dead owner", REG_BINARY, std::vector<BYTE>(12, 0), true},
    };
    InstallForA();
    const std::wstring RecordPath = std::wstring(ProductRecordPath) + L"\\RepairPlaceholders";
    for (const FRecord& Record : Records)
    {
        PutStoreValue(ProductA, REG_DWORD, DwordData(1));
        FUniqueHkey Key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, RecordPath.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, Key.Receive(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(Key.Get(), ProductA.c_str(), 0, Record.Type, Record.Data.data(),
                                 static_cast<DWORD>(Record.Data.size())),
                  ERROR_SUCCESS);
        const FProcessResult Run = Installer(L"/install productid=" + ProductB + L" /quiet");
        const std::vector<std::string> Lines = LogMessages(Run.Output);
        EXPECT_EQ(Run.ExitCode, 0u) << Record.Name << "\n" << Run.Output;
        EXPECT_EQ(Stored(ProductA), !Record.bUnregistered) << Record.Name;
        EXPECT_EQ(ValueExists(HKEY_LOCAL_MACHINE, RecordPath, ProductA, KEY_WOW64_32KEY), !Record.bUnregistered)
            << Record.Name;
        EXPECT_EQ(HasLine(Lines, "FWinApplication: Leaving the placeholder record " + Narrow(ProductA) +
                                     " and its registration alone: the record is not one this program writes"),
                  !Record.bUnregistered)
            << Record.Name << "\n" << Run.Output;
        EXPECT_TRUE(RuntimeInstalled()) << Record.Name;
        RegDeleteValueW(Key.Get(), ProductA.c_str());
    }
}

// A default (empty-named) value in the store does not make an empty id valid.
TEST_F(StoreScenario, EmptyProductIdIsRejected)
{
    PutStoreValue(L"", REG_DWORD, DwordData(1));
    for (const wchar_t* Arguments : {L"/install productid= /quiet", L"/uninstall productid= /quiet"})
    {
        const FProcessResult Run = Installer(Arguments);
        const std::vector<std::string> Lines = LogMessages(Run.Output);
        EXPECT_EQ(Run.ExitCode, 2u) << Run.Output;
        EXPECT_TRUE(HasLine(Lines, "FApplication: productid= does not provide a valid 32 hex character UUID"))
            << Run.Output;
    }
    EXPECT_FALSE(RuntimeInstalled());
    const auto Store = ReadRegistrationStore();
    ASSERT_EQ(Store.size(), 1u);
    EXPECT_EQ(Store.begin()->first, L"");
    EXPECT_EQ(Store.begin()->second.Data, DwordData(1));
}
} // namespace
