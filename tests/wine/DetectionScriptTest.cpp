// The administrators' detection script (examples/detect-qpl.vbs) run by
// Windows' own script host against the real product's installations: it
// answers "detected" only for a complete runtime of at least its minimum
// version in which its product is registered, and "not detected" (nothing
// written, exit 0) for everything else. It reads versions and registrations
// as the program does: the tables the program's own reading runs over
// natively (tests/support/VersionTextCases.h, RegistrationEntryCases.h) run
// through the script here, and through the program in this process.
#include "app/EInstallResult.h"
#include "app/FVersion.h"
#include "app/ParseVersion.h"
#include "app/VersionComparison.h"
#include "package/RuntimeIdentity.h"
#include "package/WinHandles.h"
#include "registry/FRegistryFactories.h"
#include "registry/FWinRegistryApi.h"
#include "tests/support/RegistrationEntryCases.h"
#include "tests/support/TestText.h"
#include "tests/support/VersionTextCases.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/UniqueHkey.h"
#include "tests/wine/support/WineTestSupport.h"
#include "win/FWinApplication.h"
#include "win/ProductRegistrations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Runs a configured copy of the script after each change to the machine and turns its output into
// a yes or no. A check goes through Detected, which rewrites the copy, starts cscript and compares
// the output exactly. The registry helpers write to the 32-bit view of the product record, and
// ReadText reads from that view too. Machine state carries over from one check to the next within
// a test, so the order of changes is part of what is tested.
const std::wstring ProductA = L"0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const std::wstring ProductB = L"a0b1c2d3e4f5a6b7c8d9eaf0b1c2d3e4";
// One fixed path that WriteScript overwrites on each check, so two checks must not run at the same
// time.
const std::wstring Script = L"C:\\windows\\temp\\detect-qpl.vbs";

// The script as an administrator edits it: its two settings replaced.
void WriteScript(const std::string& ProductId, const std::string& MinVersion)
{
    // Starting from the unedited script each time keeps one check's settings out of the next.
    std::string Text = ReadWholeFile(TestPathFromEnv("QPL_TEST_DETECTION_SCRIPT"));
    // Matches the declaration up to its opening quote, for example Const MINVERSION = ", so the
    // spacing in the script has to stay exactly like this. The assertion leaves only the lambda,
    // but the test is still marked as failed.
    const auto Replace = [&Text](const std::string& Setting, const std::string& Value) {
        const std::string Prefix = "Const " + Setting + " = \"";
        const std::size_t Start = Text.find(Prefix);
        ASSERT_NE(Start, std::string::npos) << Setting;
        const std::size_t ValueStart = Start + Prefix.size();
        // The replaced length runs from the opening quote to the next one, so both quotes stay. An
        // empty value leaves "" behind, which the empty id step relies on.
        Text.replace(ValueStart, Text.find('"', ValueStart) - ValueStart, Value);
    };
    Replace("PRODUCTID", ProductId);
    Replace("MINVERSION", MinVersion);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // cscript opens it.
    std::ofstream(Script.c_str(), std::ios::binary) << Text;
}

// True for "detected"; an exit code other than 0 fails the case.
bool Detected(const std::string& ProductId = "0f1e2d3c4b5a69788796a5b4c3d2e1f0",
              const std::string& MinVersion = "5.8.1")
{
    WriteScript(ProductId, MinVersion);
    // Without //nologo the host's banner would be part of the output and the exact comparison
    // below would fail.
    const FProcessResult Run = RunProcess(L"C:\\windows\\system32\\cscript.exe", L"//nologo \"" + Script + L"\"");
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    // A script error or other stray text fails here; otherwise it would pass for "not detected".
    EXPECT_TRUE(Run.Output.empty() || Run.Output == "Detected\r\n") << Run.Output;
    return Run.Output == "Detected\r\n";
}

// Creates the key when it is absent, so a step can write to a subkey that the installation did not
// make.
FUniqueHkey OpenRecordKey(const std::wstring& SubKey)
{
    FUniqueHkey Key;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(ProductRecordPath) + L"\\" + SubKey).c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, Key.Receive(), nullptr),
              ERROR_SUCCESS);
    return Key;
}

void SetValue(const std::wstring& SubKey, const std::wstring& Name, DWORD Type, const std::vector<BYTE>& Data)
{
    ASSERT_EQ(RegSetValueExW(OpenRecordKey(SubKey).Get(), Name.c_str(), 0, Type, Data.data(),
                             static_cast<DWORD>(Data.size())),
              ERROR_SUCCESS);
}

void SetText(const std::wstring& SubKey, const std::wstring& Name, const std::wstring& Text)
{
    SetValue(SubKey, Name, REG_SZ, Utf16Bytes(Text));
}

void SetDword(const std::wstring& SubKey, const std::wstring& Name, DWORD Number)
{
    SetValue(SubKey, Name, REG_DWORD, DwordBytes(Number));
}

std::wstring ReadText(const std::wstring& SubKey, const std::wstring& Name)
{
    wchar_t Buffer[1024] = {};
    // Holds back one character of the zeroed buffer, so 2046 of its 2048 bytes are offered.
    DWORD Size = sizeof(Buffer) - sizeof(wchar_t);
    // Accepts REG_SZ only; a value of another type fails the expectation.
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, (std::wstring(ProductRecordPath) + L"\\" + SubKey).c_str(),
                           Name.c_str(), RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr, Buffer, &Size),
              ERROR_SUCCESS);
    return Buffer;
}

FProcessResult Installer(const std::wstring& Arguments)
{
    return RunProcess(TestPathFromEnv("QPL_TEST_INSTALLER"), Arguments);
}

// No runtime: nothing detected, even with the caller's entry left in the store.
TEST(DetectionScript, AbsentRuntimeIsNotDetected)
{
    ASSERT_FALSE(RuntimeInstalled());
    EXPECT_FALSE(Detected());
    SetDword(L"RegisteredProducts", ProductA, 1);
    EXPECT_FALSE(Detected());
}

// One installation taken through the states a fleet meets, each step from the
// state the one before left; the first step shows the probe sees "detected".
TEST(DetectionScript, AnswersEachStateOfAnInstallation)
{
    ASSERT_EQ(Installer(L"/install productid=" + ProductB + L" /quiet").ExitCode, 0u);
    const std::wstring ServicePath = ReadText(L"MainService", L"Path");
    struct Step
    {
        const char* What;
        std::function<void()> Change;
        std::string ProductId;
        std::string MinVersion;
        bool bDetected;
    };
    const Step Steps[] = {
        {"installed, another product registered", [] {}, "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.1", false},
        {"installed and registered",
         [] { ASSERT_EQ(Installer(L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u); },
         "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.1", true},
        {"registered, id in upper case", [] {}, "0F1E2D3C4B5A69788796A5B4C3D2E1F0", "5.8.1", true},
        {"a minimum above the carried version counts as it", [] {}, "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.2", true},
        {"above an older minimum", [] {}, "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.7.12", true},
        {"an unreadable minimum counts as the carried version", [] {}, "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8", true},
        {"an empty id", [] {}, "", "5.8.1", false},
        {"placeholder record of a repair",
         [] {
             const BYTE Record[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
             ASSERT_EQ(RegSetValueExW(OpenRecordKey(L"RepairPlaceholders").Get(), ProductA.c_str(), 0, REG_BINARY,
                                      Record, sizeof(Record)),
                       ERROR_SUCCESS);
         },
         "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.1", false},
        {"placeholder record gone", [] { RegDeleteValueW(OpenRecordKey(L"RepairPlaceholders").Get(), ProductA.c_str()); },
         "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.1", true},
        {"broken: MainService's file missing",
         [&ServicePath] {
             ASSERT_TRUE(MoveFileW(ServicePath.c_str(), (ServicePath + L".moved").c_str()));
         },
         "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.1", false},
        {"file back",
         [&ServicePath] {
             ASSERT_TRUE(MoveFileW((ServicePath + L".moved").c_str(), ServicePath.c_str()));
         },
         "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.1", true},
        {"broken: no Version", [] { RegDeleteValueW(OpenRecordKey(L"MainService").Get(), L"Version"); },
         "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.1", false},
        {"another version: 5.7.0", [] { SetText(L"MainService", L"Version", L"5.7.0"); },
         "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.1", false},
        {"version restored", [] { SetText(L"MainService", L"Version", L"5.8.1"); },
         "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.1", true},
        {"no store",
         [] {
             ASSERT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, RegistrationStorePath, KEY_WOW64_32KEY, 0), ERROR_SUCCESS);
         },
         "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.1", false},
    };
    for (const Step& S : Steps)
    {
        S.Change();
        EXPECT_EQ(Detected(S.ProductId, S.MinVersion), S.bDetected) << S.What;
    }
}

// The script's own functions, followed by the test's lines in place of the
// script's last line, which runs the rule ("Main").
std::string ScriptFunctionsWith(const std::string& Lines)
{
    const std::string Text = ReadWholeFile(TestPathFromEnv("QPL_TEST_DETECTION_SCRIPT"));
    const std::string Run = "\nMain";
    const std::size_t At = Text.rfind(Run);
    EXPECT_NE(At, std::string::npos) << "the script's last line does not run the rule";
    EXPECT_EQ(Text.find_first_not_of("\r\n", At + Run.size()), std::string::npos)
        << "the script's last line does not run the rule";
    return Text.substr(0, At + 1) + Lines;
}

// What the script reads from each text, as "major.minor.patch", one line
// each. The script gets each text as it gets a record's Version, from a REG_SZ
// value through the script host's RegRead: a scratch key holds them, one value
// per case, named by its index.
std::vector<std::string> ScriptVersionReadings(const std::vector<FVersionTextCase>& Cases)
{
    const std::wstring Scratch = L"SOFTWARE\\QPL version texts";
    FUniqueHkey Key;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, Scratch.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                              nullptr, Key.Receive(), nullptr),
              ERROR_SUCCESS);
    for (std::size_t Index = 0; Index < Cases.size(); ++Index)
    {
        const std::vector<BYTE> Data = Utf16Bytes(Cases[Index].Text);
        EXPECT_EQ(RegSetValueExW(Key.Get(), std::to_wstring(Index).c_str(), 0, REG_SZ, Data.data(),
                                 static_cast<DWORD>(Data.size())),
                  ERROR_SUCCESS);
    }
    const std::string Lines = "Dim Index, Reading\r\n"
                              "For Index = 0 To " + std::to_string(Cases.size() - 1) + "\r\n"
                              "    Reading = ParseVersion(Shell.RegRead(\"HKLM\\" + Narrow(Scratch) + "\\\" & Index))\r\n"
                              "    WScript.Echo Reading(0) & \".\" & Reading(1) & \".\" & Reading(2)\r\n"
                              "Next\r\n";
    const std::wstring Reader = L"C:\\windows\\temp\\read-versions.vbs";
    std::ofstream(Reader.c_str(), std::ios::binary) << ScriptFunctionsWith(Lines);
    const FProcessResult Run = RunProcess(L"C:\\windows\\system32\\cscript.exe", L"//nologo \"" + Reader + L"\"");
    EXPECT_EQ(Run.ExitCode, 0u) << Run.Output;
    std::vector<std::string> Readings;
    std::istringstream Output(Run.Output);
    for (std::string Line; std::getline(Output, Line);)
    {
        Readings.push_back(Line.substr(0, Line.find('\r')));
    }
    return Readings;
}

std::string VersionText(const FVersion& Version)
{
    return std::to_string(Version.Major) + "." + std::to_string(Version.Minor) + "." + std::to_string(Version.Patch);
}

// Every version text of the program's table: the script reads each as the
// program does, and over an installed, registered runtime whose record holds
// it, detects it exactly when the program would find it up to date against
// the same minimum (and not broken: an empty version is), the engine's
// version standing in for a text that does not read as three numbers. The first run shows
// a plain registered runtime detected in this very machine, so a miss below
// is the reading's own.
TEST(DetectionScript, ReadsVersionsAsTheProgram)
{
    ASSERT_EQ(Installer(L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u);
    ASSERT_TRUE(Detected());
    const std::vector<FVersionTextCase>& Cases = VersionTextCases();
    const std::vector<std::string> Readings = ScriptVersionReadings(Cases);
    EXPECT_EQ(Readings.size(), Cases.size());
    const FVersion Minimum = ParseVersion(L"5.8.1");
    for (std::size_t Index = 0; Index < Cases.size(); ++Index)
    {
        const FVersionTextCase& C = Cases[Index];
        const FVersion Program = ParseVersion(C.Text);
        const std::string Reading = Index < Readings.size() ? Readings[Index] : "nothing";
        EXPECT_EQ(Reading, VersionText({C.Major, C.Minor, C.Patch})) << Narrow(C.Text);
        EXPECT_EQ(VersionText(Program), VersionText({C.Major, C.Minor, C.Patch})) << Narrow(C.Text);
        SetText(L"MainService", L"Version", C.Text);
        // A text that does not read as three numbers leaves the engine's
        // version of the stand-in, the carried one.
        const FVersion Installed = IsComplete(Program) ? Program : CurrentVersion;
        const bool bUpToDate =
            !C.Text.empty() && !CompareInstalledVersion(Installed, Minimum, CurrentVersion).bIsOutOfDate;
        EXPECT_EQ(Detected(), bUpToDate) << Narrow(C.Text);
    }
}

// Every store entry of the program's table under the caller's id, in the real
// registry: the script detects the product exactly when the program, started
// for it, counts it as registered. The first entry is the program's own
// REG_DWORD 1, detected in this very machine.
TEST(DetectionScript, ReadsRegistrationsAsTheProgram)
{
    ASSERT_EQ(Installer(L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u);
    ASSERT_TRUE(Detected());
    // The registrations as the program reads them.
    const FRegistryLayer Layer = MakeRegistryLayer(std::make_unique<FWinRegistryApi>());
    const FProductRegistrations Program(*Layer.Api, *Layer.KeyFactory);
    for (const FRegistrationEntryCase& E : RegistrationEntryCases())
    {
        SetValue(L"RegisteredProducts", ProductA, E.Type, E.Data);
        EXPECT_EQ(Program.IsProductRegistered(ProductA), E.bRegistered) << E.What;
        EXPECT_EQ(Detected(), E.bRegistered) << E.What;
    }
}

// The whole rule against the program's own decision, not its version reading
// alone: over an installed runtime in which the caller is registered, the
// script detects exactly when the program, started by the deployment's
// /upgrade with the same minimum, finds nothing to do. The program reads the
// installed version as detection finds it (the engine's version when the
// record's text does not read as three numbers) and never asks for more than
// it carries. The first row is the plain runtime at the carried version,
// detected and left alone, so a disagreement below is the rule's own.
TEST(DetectionScript, DetectsExactlyWhatTheProgramFindsNothingToDoFor)
{
    ASSERT_EQ(Installer(L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u);
    struct Row
    {
        const wchar_t* RecordText;
        const wchar_t* Minimum;
    };
    const Row Rows[] = {
        {L"5.8.1", L"5.8.1"},
        {L"v5.8.1", L"5.8.1"},
        {L"5.8", L"5.8.1"},
        {L" ", L"5.8.1"},
        {L"5.x.1", L"5.8.1"},
        // A minimum above the carried version counts as the carried version.
        {L"5.8.1", L"5.9.0"},
        {L"5.8.1", L"5.8"},
    };
    for (const Row& R : Rows)
    {
        SetValue(L"MainService", L"Version", REG_SZ, Utf16Bytes(R.RecordText));
        bool bNothingToDo = false;
        {
            FWinApplication Program(L"/upgrade productid=" + ProductA + L" minversion=" + R.Minimum +
                                    L" /quiet");
            Program.MachineTree = SecuredMachineTree();
            Program.Initialize();
            ASSERT_EQ(Program.ResultCode, Success) << Narrow(R.RecordText);
            bNothingToDo = !Program.bActionRequired;
        }
        EXPECT_EQ(Detected(Narrow(ProductA), Narrow(R.Minimum)), bNothingToDo)
            << "record " << Narrow(R.RecordText) << ", minimum " << Narrow(R.Minimum);
    }
}

// The script as shipped names the version this build carries, so that its
// minimum is capped where the installer caps it.
TEST(DetectionScript, ShipsWithTheCarriedVersion)
{
    const std::string Text = ReadWholeFile(TestPathFromEnv("QPL_TEST_DETECTION_SCRIPT"));
    EXPECT_NE(Text.find("Const CARRIEDVERSION = \"" + std::string(CarriedVersionNarrowText) + "\""), std::string::npos);
    EXPECT_NE(Text.find("Const MINVERSION = \"" + std::string(CarriedVersionNarrowText) + "\""), std::string::npos);
}

// The runtime removed by its last product's uninstall: not detected.
TEST(DetectionScript, UninstalledRuntimeIsNotDetected)
{
    ASSERT_EQ(Installer(L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u);
    // Shows that the script did detect this installation, so the negative answer at the end comes
    // from the uninstall.
    EXPECT_TRUE(Detected());
    ASSERT_EQ(Installer(L"/uninstall productid=" + ProductA + L" /quiet").ExitCode, 0u);
    ASSERT_FALSE(RuntimeInstalled());
    EXPECT_FALSE(Detected());
}
} // namespace
