// The administrators' detection script (examples/detect-qpl.vbs) run by
// Windows' own script host against the real product's installations: it
// answers "detected" only for a complete runtime of at least its minimum
// version in which its product is registered, and "not detected" (nothing
// written, exit 0) for everything else.
#include "package/WinHandles.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/UniqueHkey.h"
#include "tests/wine/support/WineTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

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

void SetText(const std::wstring& SubKey, const std::wstring& Name, const std::wstring& Text)
{
    // The temporary key handle lives until the end of the full expression, so it is still open
    // during the call. The size counts the terminating null: "5.7.0" is 6 characters, 12 bytes.
    ASSERT_EQ(RegSetValueExW(OpenRecordKey(SubKey).Get(), Name.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(Text.c_str()),
                             static_cast<DWORD>((Text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

void SetDword(const std::wstring& SubKey, const std::wstring& Name, DWORD Number)
{
    ASSERT_EQ(RegSetValueExW(OpenRecordKey(SubKey).Get(), Name.c_str(), 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&Number), sizeof(Number)),
              ERROR_SUCCESS);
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
    // Installing for the other product first gives a complete runtime without ProductA, so the
    // first step depends on registration alone.
    ASSERT_EQ(Installer(L"/install productid=" + ProductB + L" /quiet").ExitCode, 0u);
    // Read while the record is still intact; the steps that move the file away and back capture it
    // by reference.
    const std::wstring ServicePath = ReadText(L"MainService", L"Path");
    struct Step
    {
        const char* What;
        std::function<void()> Change;
        std::string ProductId;
        std::string MinVersion;
        bool bDetected;
    };
    // The entry steps leave ProductA at REG_DWORD 2, which counts as registered. The later steps
    // need that, so that only their own change can turn the answer.
    const Step Steps[] = {
        {"installed, another product registered", [] {}, "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.1", false},
        {"installed and registered",
         [] { ASSERT_EQ(Installer(L"/install productid=" + ProductA + L" /quiet").ExitCode, 0u); },
         "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.1", true},
        {"registered, id in upper case", [] {}, "0F1E2D3C4B5A69788796A5B4C3D2E1F0", "5.8.1", true},
        {"below the fleet's minimum", [] {}, "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.2", false},
        {"above an older minimum", [] {}, "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.7.12", true},
        {"an unreadable minimum", [] {}, "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8", false},
        {"an empty id", [] {}, "", "5.8.1", false},
        {"entry REG_DWORD 0", [] { SetDword(L"RegisteredProducts", ProductA, 0); },
         "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.1", false},
        {"legacy entry REG_SZ True", [] { SetText(L"RegisteredProducts", ProductA, L"True"); },
         "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.1", true},
        {"entry REG_SZ false", [] { SetText(L"RegisteredProducts", ProductA, L"false"); },
         "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.1", false},
        {"entry REG_DWORD 2", [] { SetDword(L"RegisteredProducts", ProductA, 2); },
         "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.1", true},
        {"placeholder record of a repair",
         [] {
             // The registration is still in place here, so the placeholder of the same name is
             // what makes the answer negative.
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
             // Renamed instead of deleted, so that the next step can put the same file back while
             // the record keeps naming the old path.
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
             // Comes last because it removes ProductA's entry along with the key, and no step
             // restores it.
             ASSERT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, RegistrationStorePath, KEY_WOW64_32KEY, 0), ERROR_SUCCESS);
         },
         "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "5.8.1", false},
    };
    for (const Step& S : Steps)
    {
        // A failed assertion inside a change leaves only that change; the check below still runs
        // and names the step.
        S.Change();
        EXPECT_EQ(Detected(S.ProductId, S.MinVersion), S.bDetected) << S.What;
    }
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
