#include "win/MsiOperations.h"

#include "log/LogLine.h"
#include "package/ProductNames.h"
#include "win/IMsiApi.h"
#include "win/OperationLog.h"
#include "win/OrphanCleanup.h"
#include "win/ProductRegistrations.h"

#include <algorithm>
#include <iterator>

namespace
{
// INSTALLUILEVEL_UACONLY, which the mingw-w64 headers lack.
constexpr int UacOnlyUiLevel = 0x200;
// No installer interface, but the elevation prompt may still appear.
constexpr INSTALLUILEVEL QuietUiLevel = static_cast<INSTALLUILEVEL>(INSTALLUILEVEL_NONE | UacOnlyUiLevel);

// The engine's UI level and owner window are process-wide. This sets them for
// one operation, with the foreground window as owner, and puts the previous
// level and owner back when the operation ends, on every path.
class FInternalUiScope
{
public:
    FInternalUiScope(IMsiApi& InMsi, INSTALLUILEVEL Level) : Msi(InMsi), Owner(GetForegroundWindow())
    {
        PreviousLevel = Msi.SetInternalUI(Level, &Owner);
    }
    ~FInternalUiScope() { Msi.SetInternalUI(PreviousLevel, &Owner); }
    FInternalUiScope(const FInternalUiScope&) = delete;
    FInternalUiScope& operator=(const FInternalUiScope&) = delete;

private:
    IMsiApi& Msi;
    HWND Owner;
    INSTALLUILEVEL PreviousLevel = INSTALLUILEVEL_NOCHANGE;
};

INSTALLUILEVEL UiLevelFor(bool bQuiet)
{
    return bQuiet ? QuietUiLevel : INSTALLUILEVEL_DEFAULT;
}

// Only 0 is success: 3010 (reboot required) and every other code pass through.
EInstallResult MapInstallerResult(UINT Result)
{
    if (Result == ERROR_SUCCESS)
    {
        return Success;
    }
    if (Result == ERROR_CANCELLED || Result == ERROR_INSTALL_USEREXIT)
    {
        return CancelledByUser;
    }
    return static_cast<EInstallResult>(static_cast<std::int32_t>(Result));
}

// How often a busy engine is asked again: every twentieth of the wait, and at
// least every five seconds.
constexpr DWORD LongestBusyPoll = 5000;
} // namespace

// The engine answers ERROR_INSTALL_ALREADY_RUNNING, having done nothing, while
// another installation anywhere on the machine holds its _MSIExecute mutex.
// It offers nothing to wait on (taking that mutex would stop the engine
// itself), so the operation is asked again at intervals, within the same bound
// as the wait for the machine-wide lock: another product's installation would
// otherwise end this run with nothing done, or a repair's reinstall with the
// runtime removed and not put back. Only past the bound does 1618 stand.
unsigned int FMsiOperations::WhenEngineFree(const std::function<unsigned int()>& Operation) const
{
    UINT Answer = Operation();
    if (Answer != ERROR_INSTALL_ALREADY_RUNNING)
    {
        return Answer;
    }
    LogLine(L"FWinApplication: The Windows Installer is busy with another installation; waiting for it to finish");
    FlushLogFile();
    const ULONGLONG Start = GetTickCount64();
    const DWORD Poll = std::clamp<DWORD>(BusyWaitMilliseconds / 20, 1, LongestBusyPoll);
    for (ULONGLONG Waited = 0; Waited < BusyWaitMilliseconds; Waited = GetTickCount64() - Start)
    {
        Sleep(static_cast<DWORD>(std::min<ULONGLONG>(Poll, BusyWaitMilliseconds - Waited)));
        Answer = Operation();
        if (Answer != ERROR_INSTALL_ALREADY_RUNNING)
        {
            return Answer;
        }
    }
    LogLine(L"FWinApplication: The Windows Installer is still busy with another installation; giving up");
    return Answer;
}

bool FMsiOperations::InstallMsi(const std::wstring& PackagePath, bool bQuietInstall, const std::wstring& Properties,
                                EInstallResult& Result) const
{
    const FInternalUiScope Ui(Msi, UiLevelFor(bQuietInstall));
    EnableOperationLog(Msi, Platform, Tree, InstallLogStem,
                       L"FWinApplication: Failed to enable MSI installer logging.");
    Result = MapInstallerResult(
        WhenEngineFree([&] { return Msi.InstallProduct(PackagePath.c_str(), Properties.c_str()); }));
    return Result == Success;
}

bool FMsiOperations::UninstallMsi(const std::wstring& ProductCode, bool bQuietInstall,
                                  const std::wstring& Properties, EInstallResult& Result) const
{
    const FInternalUiScope Ui(Msi, UiLevelFor(bQuietInstall));
    EnableOperationLog(Msi, Platform, Tree, UninstallLogStem,
                       L"FWinApplication: Failed to enable MSI uninstaller logging.");
    Result = MapInstallerResult(WhenEngineFree([&] {
        return Msi.ConfigureProductEx(ProductCode.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT,
                                      Properties.c_str());
    }));
    return Result == Success;
}

bool FMsiOperations::RemoveInstalledProducts(const std::vector<std::wstring>& Products,
                                             const FProductRegistrations& Registrations, IRegistryApi& Registry,
                                             EInstallResult& Result) const
{
    Result = Success;
    if (Products.empty())
    {
        return true;
    }
    // The removals run with "Manual" in the registration store; a registration
    // added here is taken away afterwards, one that was there already stays,
    // in whichever form it counts. One added here is first recorded with this
    // process as its owner, like a repair's placeholder, so that should this
    // run be killed before taking it away, the next run does.
    bool bManualAdded = false;
    if (!Registrations.CountsAsRegistered(ManualId))
    {
        Registrations.RecordPlaceholderId(ManualId);
        bManualAdded = Registrations.RegisterProduct(ManualId);
    }
    bool bAllRemoved = true;
    {
        // Always silent; the removals log into whatever installer log an
        // earlier operation of this process enabled.
        const FInternalUiScope Ui(Msi, QuietUiLevel);
        bAllRemoved = RemoveEach(Products, SuppressRebootProperty, Registry, Result);
    }
    if (bManualAdded)
    {
        Registrations.UnregisterProduct(ManualId);
    }
    return bAllRemoved;
}

bool FMsiOperations::RemoveOtherProducts(const std::vector<std::wstring>& Products, bool bQuietInstall,
                                         const std::wstring& Properties, IRegistryApi& Registry,
                                         EInstallResult& Result) const
{
    Result = Success;
    // A product the engine no longer knows is not removed again: when the
    // first removal failed, its orphaned registration may have been forgotten
    // along with the first one's.
    std::vector<std::wstring> Known;
    std::copy_if(Products.begin(), Products.end(), std::back_inserter(Known), [this](const std::wstring& Code) {
        return Msi.QueryProductState(Code.c_str()) != INSTALLSTATE_UNKNOWN;
    });
    if (Known.empty())
    {
        return true;
    }
    const FInternalUiScope Ui(Msi, UiLevelFor(bQuietInstall));
    EnableOperationLog(Msi, Platform, Tree, UninstallLogStem,
                       L"FWinApplication: Failed to enable MSI uninstaller logging.");
    return RemoveEach(Known, Properties.c_str(), Registry, Result);
}

bool FMsiOperations::RemoveEach(const std::vector<std::wstring>& Products, const wchar_t* CommandLine,
                                IRegistryApi& Registry, EInstallResult& Result) const
{
    bool bAllRemoved = true;
    for (const std::wstring& ProductCode : Products)
    {
        const EInstallResult Removal = MapInstallerResult(WhenEngineFree([&] {
            return Msi.ConfigureProductEx(ProductCode.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, CommandLine);
        }));
        LogLine(L"FWinApplication: Forceful removal of " + ProductCode + L" completed with " +
                ResultToLongString(Removal));
        if (Removal == Success)
        {
            continue;
        }
        LogLine(L"FWinApplication: Normal removal of " + ProductCode + L" failed; forgetting it if orphaned");
        if (!ForgetOrphanedProduct(Msi, Registry, ProductCode))
        {
            bAllRemoved = false;
            Result = Removal;
        }
    }
    return bAllRemoved;
}
