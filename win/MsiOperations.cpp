#include "win/FWinApplication.h"

#include "log/LogLine.h"
#include "log/LogPaths.h"
#include "log/ProgramLogWin.h"
#include "package/FileSystem.h"
#include "registry/FRegistrationStore.h"
#include "win/IMsiApi.h"

namespace
{
// INSTALLUILEVEL_UACONLY, which the mingw-w64 headers lack.
constexpr int UacOnlyUiLevel = 0x200;
// No installer interface, but the elevation prompt may still appear.
constexpr INSTALLUILEVEL QuietUiLevel = static_cast<INSTALLUILEVEL>(INSTALLUILEVEL_NONE | UacOnlyUiLevel);
constexpr const wchar_t* LogSubfolder = L"QPLInstaller";
constexpr const wchar_t* RemovalProperties = L"REBOOT=ReallySuppress";
constexpr const wchar_t* ManualProductId = L"Manual";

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

// A verbose log, in a file made afresh for it: created exclusively beside the
// program logs, and only where the tree's gate lets it through, so that no
// name chosen or planted by anybody else can receive the engine's log. It
// stays in force for the rest of the process. When the file cannot be had,
// the operation runs without an installer log, one that an earlier operation
// enabled included.
void EnableOperationLog(IMsiApi& Msi, FPlatformServices& Platform, const FMachineTree& Tree, const wchar_t* Stem,
                        const wchar_t* FailureLine)
{
    std::wstring DataDirectory;
    if (!Platform.GetProductDataDirectory(DataDirectory))
    {
        // No place for a log at all: the engine is asked without one.
        if (Msi.EnableLog(INSTALLLOGMODE_VERBOSE, L"", 0) != ERROR_SUCCESS)
        {
            LogLine(FailureLine);
        }
        return;
    }
    const std::wstring LogDirectory = LogDirectoryBelow(DataDirectory, LogSubfolder);
    // The engine takes no longer path: checked on the name before anything is
    // made, and on each name probed, which may carry a "(n)"; a name it would
    // not take is never created.
    const std::wstring Name = MakeTimestampedName(Stem);
    std::wstring LogPath = LogDirectory + L"\\" + Name + L".log";
    DWORD Error = ERROR_SUCCESS;
    bool bTooLong = LogPath.size() > LongestInstallerPath;
    if (!bTooLong)
    {
        LogPath = LogDirectory;
        Error = static_cast<DWORD>(Tree.CheckPath(LogDirectory));
        if (Error == ERROR_SUCCESS)
        {
            Error = static_cast<DWORD>(CreateDirectoryTree(LogDirectory));
        }
        if (Error == ERROR_SUCCESS)
        {
            CreateLogFileExclusively(LogDirectory, Name, GENERIC_WRITE, LogPath, Error, LongestInstallerPath);
            bTooLong = LogPath.size() > LongestInstallerPath;
        }
    }
    if (bTooLong)
    {
        LogLine(L"FWinApplication: Running the Windows Installer without a log: " + QuotedPath(LogPath) +
                L" is longer than the " + std::to_wstring(LongestInstallerPath) + L" characters it accepts " +
                SystemErrorText(PathTooLongError));
        // A null path turns off a log an earlier operation of this process set.
        Msi.EnableLog(0, nullptr, 0);
        return;
    }
    if (Error != ERROR_SUCCESS)
    {
        LogLine(L"FWinApplication: Running the Windows Installer without a log; refused " + QuotedPath(LogPath) +
                L" " + SystemErrorText(static_cast<int>(Error)));
        Msi.EnableLog(0, nullptr, 0);
        return;
    }
    if (Msi.EnableLog(INSTALLLOGMODE_VERBOSE, LogPath.c_str(), 0) != ERROR_SUCCESS)
    {
        LogLine(FailureLine);
    }
}
} // namespace

bool FWinApplication::InstallMsi(const std::wstring& PackagePath, bool bQuietInstall, const std::wstring& Properties,
                                 EInstallResult& Result)
{
    const FInternalUiScope Ui(*MsiApi, UiLevelFor(bQuietInstall));
    EnableOperationLog(*MsiApi, *PlatformServices, MachineTree, L"MSI-Install",
                       L"FWinApplication: Failed to enable MSI installer logging.");
    Result = MapInstallerResult(MsiApi->InstallProduct(PackagePath.c_str(), Properties.c_str()));
    return Result == Success;
}

bool FWinApplication::UninstallMsi(const std::wstring& ProductCode, bool bQuietInstall,
                                   const std::wstring& Properties, EInstallResult& Result)
{
    const FInternalUiScope Ui(*MsiApi, UiLevelFor(bQuietInstall));
    EnableOperationLog(*MsiApi, *PlatformServices, MachineTree, L"MSI-Uninstall",
                       L"FWinApplication: Failed to enable MSI uninstaller logging.");
    Result = MapInstallerResult(
        MsiApi->ConfigureProductEx(ProductCode.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, Properties.c_str()));
    return Result == Success;
}

bool FWinApplication::RemoveInstalledProducts(EInstallResult& Result)
{
    Result = Success;
    if (RelatedProducts.empty())
    {
        return true;
    }
    // The removals run with "Manual" in the registration store; a registration
    // added here is taken away afterwards, one that was there already stays,
    // in whichever form it counts. One added here is first recorded with this
    // process as its owner, like a repair's placeholder, so that should this
    // run be killed before taking it away, the next run does.
    bool bManualAdded = false;
    if (!FRegistrationStore(*RegistryApi, *RegistryKeyFactory).CountsAsRegistered(ManualProductId))
    {
        RecordPlaceholderId(ManualProductId);
        bManualAdded = RegisterProduct(ManualProductId);
    }
    bool bAllRemoved = true;
    {
        // Always silent; the removals log into whatever installer log an
        // earlier operation of this process enabled.
        const FInternalUiScope Ui(*MsiApi, QuietUiLevel);
        for (const std::wstring& ProductCode : RelatedProducts)
        {
            const EInstallResult Removal = MapInstallerResult(MsiApi->ConfigureProductEx(
                ProductCode.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, RemovalProperties));
            LogLine(L"FWinApplication: Forceful removal of " + ProductCode + L" completed with " +
                    ResultToLongString(Removal));
            if (Removal == Success)
            {
                continue;
            }
            LogLine(L"FWinApplication: Normal removal of " + ProductCode + L" failed; forgetting it if orphaned");
            if (!ForgetOrphanedProduct(ProductCode))
            {
                bAllRemoved = false;
                Result = Removal;
            }
        }
    }
    if (bManualAdded)
    {
        UnregisterProduct(ManualProductId);
    }
    return bAllRemoved;
}
