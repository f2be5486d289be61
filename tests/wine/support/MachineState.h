#pragma once

#include "package/RuntimeIdentity.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

// What a caller of the installer can observe on the machine afterwards: the
// registration store, the installed runtime, the product data directory and
// whole-machine snapshots for "nothing changed" checks. Reads only.

constexpr const wchar_t* RuntimeUpgradeCode = RuntimeFamilyUpgradeCode;
constexpr const wchar_t* ProductRecordPath = L"SOFTWARE\\Quorvel Studios\\QPL";
constexpr const wchar_t* RegistrationStorePath = L"SOFTWARE\\Quorvel Studios\\QPL\\RegisteredProducts";
constexpr const wchar_t* PlaceholderRecordsPath = L"SOFTWARE\\Quorvel Studios\\QPL\\RepairPlaceholders";

struct FStoredValue
{
    DWORD Type = REG_NONE;
    std::vector<BYTE> Data;
    DWORD Dword() const;
};

// The values of the registration store (32-bit view); empty when it is missing.
std::map<std::wstring, FStoredValue> ReadRegistrationStore(bool* bExists = nullptr);

// Ids stored as REG_DWORD 1, sorted.
std::vector<std::wstring> RegisteredIds();

// The names of the repairs' placeholder records, sorted.
std::vector<std::wstring> PlaceholderRecordNames();

// Product codes the Windows Installer relates to the runtime's upgrade code.
std::vector<std::wstring> RelatedProductCodes();

// Those of them the engine reports installed (state 5). Wine's
// MsiEnumRelatedProductsW reads the upgrade code's entry under
// CurrentVersion\Installer\UpgradeCodes, which Wine writes besides the one
// under Classes\Installer that forgetting an orphan deletes; so under Wine a
// forgotten product stays listed although its state is unknown (-1). Windows
// would no longer list it.
std::vector<std::wstring> InstalledRelatedProductCodes();

// The installed runtime's "VersionString", or empty.
std::wstring InstalledRuntimeVersion(const std::wstring& ProductCode);

// Whether the runtime is installed as a caller sees it: the engine reports a
// product of its family installed and its main file is in place.
bool RuntimeInstalled();

// C:\ProgramData\Quorvel\QuorvelPlatform\QPLInstaller (the elevated runs' folder).
std::wstring MachineInstallerFolder();

// %LOCALAPPDATA%\Quorvel Studios\Quorvel Platform\QPLInstaller\Logs (a
// standard user's runs' log folder); empty, and a failure of the test, when
// the shell cannot say where LocalAppData is.
std::wstring UserLogFolder();

// Entries of the installer folder other than "Logs": per-run directories left behind.
std::vector<std::wstring> LeftoverRunDirectories();

// Names of files in the log folder that start with Prefix, sorted.
std::vector<std::wstring> LogFiles(const std::wstring& Prefix);

// A recursive text dump of a registry key (names, types, data) in one view.
std::string RegistrySnapshot(HKEY Root, const std::wstring& Path, REGSAM View);

// A recursive listing of a directory: relative names and sizes.
std::string FileSnapshot(const std::wstring& Directory);

// Everything the installer may touch, as one text: the product record and the
// Windows Installer's registration in both views, and the files under the
// product data directory (logs excluded) and Program Files (x86)\Quorvel.
std::string MachineSnapshot();

// Moves the common application data folder (FOLDERID_ProgramData) to a new
// folder C:\dd...d of Length characters, through the machine's "Common AppData"
// shell folder, which Wine reads at each request; returns the folder.
std::wstring MoveProgramDataTo(std::size_t Length);
