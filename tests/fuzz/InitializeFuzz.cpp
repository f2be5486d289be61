// Drives Initialize, then Run, over arbitrary command lines against the test
// double of the machine, and aborts when an invariant breaks.
//
// Input: byte 0 scripts the machine (see ScriptMachine), byte 1 picks the
// installed version and the Windows Installer results; the rest, in pairs of
// bytes (little-endian), are the UTF-16 units of the command line, so that
// units above U+00FF and every kind of whitespace turn up.
#include "tests/support/FakeApplication.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
void Require(bool bHolds, const char* What)
{
    if (!bHolds)
    {
        std::fprintf(stderr, "invariant broken: %s\n", What);
        std::abort();
    }
}

std::wstring DecodeUnits(const std::uint8_t* Data, std::size_t Size)
{
    std::wstring Text;
    for (std::size_t I = 0; I + 1 < Size; I += 2)
    {
        Text.push_back(static_cast<wchar_t>(Data[I] | (Data[I + 1] << 8)));
    }
    return Text;
}

void ScriptMachine(FFakeScript& Script, std::uint8_t Machine, std::uint8_t Outcomes)
{
    static const wchar_t* const Versions[] = {L"", L"5.8.1", L"5.7.9", L"10.0.0", L"abc", L"2147483648.1.1",
                                              L"5.8", L" -1.9.9"};
    static const EInstallResult Results[] = {Success, MsiErrorInstallFailure, MsiErrorInstallPackageInvalid,
                                             CancelledByUser};
    Script.bElevated = (Machine & 0x01) != 0;
    Script.bInstalled = (Machine & 0x02) != 0;
    Script.bBroken = (Machine & 0x04) != 0;
    if ((Machine & 0x08) == 0)
    {
        Script.ProductDataDirectory.clear();
    }
    switch ((Machine >> 4) & 0x03)
    {
    case 1: // a registered id in the letter case of the store
        Script.Validate = [](std::wstring& Id) {
            for (wchar_t& C : Id)
            {
                C = UpperAscii(C);
            }
            return true;
        };
        break;
    case 2: Script.Validate = [](std::wstring&) { return false; }; break;
    case 3: Script.Validate = [](std::wstring&) { return true; }; break;
    default: break;
    }
    Script.bForgetsOrphans = (Machine & 0x40) != 0;
    Script.bRemoveSucceeds = (Machine & 0x80) == 0;
    Script.InstalledVersion = Versions[Outcomes & 0x07];
    Script.InstallResults = {Results[(Outcomes >> 3) & 0x03], Results[(Outcomes >> 5) & 0x03]};
    Script.UninstallResult = Results[(Outcomes >> 3) & 0x03];
    Script.RelaunchResults = {Results[(Outcomes >> 5) & 0x03]};
}

// The lower twin holds the same text, with a to z where the property text has A to Z.
bool TwinsInStep(const std::wstring& Text, const std::wstring& Lower)
{
    if (Text.size() != Lower.size())
    {
        return false;
    }
    for (std::size_t I = 0; I < Text.size(); ++I)
    {
        const bool bUpper = Text[I] >= L'A' && Text[I] <= L'Z';
        if (Lower[I] != (bUpper ? static_cast<wchar_t>(Text[I] + 32) : Text[I]))
        {
            return false;
        }
    }
    return true;
}

bool EndsWith(const std::wstring& Text, const std::wstring& Tail)
{
    return Text.size() >= Tail.size() && Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) == 0;
}

void CheckInitialized(const FFakeApplication& App, bool bDirectoryAvailable)
{
    Require(TwinsInStep(App.MsiProperties, App.LowerMsiProperties), "the property texts stay in step");
    Require(App.ProductId.find(L' ') == std::wstring::npos, "the product id holds no space");
    if (App.ResultCode != Success)
    {
        Require(App.ResultCode == InvalidParameters || App.ResultCode == InsufficientPrivileges,
                "Initialize fails only with its own codes");
        Require(!App.bActionRequired, "a rejected command line requires no action");
        Require(App.TempDirectory.empty() && App.MsiPath.empty(), "a rejected command line names no directory");
        Require(App.MachineChangingCalls().empty(), "Initialize changes nothing on the machine");
        return;
    }
    const int Modes = int(App.bInstall) + int(App.bUninstall) + int(App.bRepair) + int(App.bUpgrade);
    Require(Modes == 1, "an accepted command line has exactly one mode");
    Require(EndsWith(App.MsiProperties, L" REBOOT=ReallySuppress"), "the reboot property comes last");
    Require(App.TempDirectory.empty() != bDirectoryAvailable, "a package directory exactly when there is a place");
    Require(App.MachineChangingCalls().empty(), "Initialize changes nothing on the machine");
}

// The relaunched copy of a run, started with Arguments on the same machine,
// that gained no rights (the prompt turned off) ends with 4 and never
// relaunches again: whatever the caller's text holds, the copy finds the
// marker its relaunch appended, and reads the request as the run did.
void CheckCopyWithoutRights(const std::wstring& Arguments, const FFakeScript& Machine)
{
    FFakeApplication Copy(Arguments);
    Copy.Script = Machine;
    Copy.Script.bElevated = false;
    Copy.Initialize();
    Require(Copy.bSelfElevated, "a relaunched copy knows it is one");
    Require(Copy.ResultCode == InsufficientPrivileges, "a copy without rights ends with 4");
    Copy.Calls.clear();
    Copy.Run();
    Require(Copy.Calls.empty(), "a copy without rights never relaunches");
}

void CheckRun(FFakeApplication& App, EInstallResult InitializeResult, const FFakeScript& Machine)
{
    App.Calls.clear();
    const EInstallResult Result = App.Run();
    Require(Result == App.ResultCode, "Run returns ResultCode");
    if (InitializeResult != Success || !App.bActionRequired)
    {
        Require(App.Calls.empty(), "without an action Run calls nothing");
        Require(Result == InitializeResult, "without an action the result stays");
        return;
    }
    if (!App.bElevated)
    {
        // It may then ask the machine whether its copy's success holds, and
        // asks only.
        const FCallLog Changing = App.MachineChangingCalls();
        Require(!App.Calls.empty() && App.Calls[0].rfind(L"RunElevated(", 0) == 0 && Changing.size() == 1,
                "an unelevated run only relaunches");
        // A process's command line is a C string, so it never holds a NUL.
        if (App.CommandLine.find(L'\0') == std::wstring::npos)
        {
            CheckCopyWithoutRights(App.Calls[0].substr(12, App.Calls[0].size() - 13), Machine);
        }
    }
    for (std::size_t I = 0; I < App.Calls.size(); ++I)
    {
        if (App.Calls[I].rfind(L"InstallMsi(", 0) == 0)
        {
            Require(!App.MsiPath.empty(), "the Windows Installer is never pointed at a relative package");
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every log line goes to standard output as well; the fuzzer's own output is on stderr.
    static_cast<void>(std::freopen("/dev/null", "w", stdout));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size < 2)
    {
        return 0;
    }
    FFakeApplication App(DecodeUnits(Data + 2, Size - 2));
    ScriptMachine(App.Script, Data[0], Data[1]);
    const bool bDirectoryAvailable = (Data[0] & 0x08) != 0;
    const FFakeScript Machine = App.Script;
    App.Initialize();
    CheckInitialized(App, bDirectoryAvailable);
    CheckRun(App, App.ResultCode, Machine);
    return 0;
}
