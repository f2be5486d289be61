#pragma once

// The fixed names of this product: its folders and files, its registry keys,
// its fixed product ids and the property keys of its command line and of the
// Windows Installer. Each is written here once, so that a search for a name
// finds its one home and, through it, every use. Registry keys below the
// product's record are joined to ProductRecordPath (package/PathJoin.h).

// This installer's own folder below the product data directory (holding the
// log directory and the run directories), and the stem of its program logs.
inline constexpr const wchar_t* InstallerName = L"QPLInstaller";
// The log directory's folder below the installer's own folder.
inline constexpr const wchar_t* LogsFolderName = L"Logs";
// The product data directory below ProgramData, for an elevated process: two
// folders, the company's and the product's, which the tree's gate counts on.
inline constexpr const wchar_t* MachineDataFolders = L"Quorvel\\QuorvelPlatform";
// The product data directory below LocalAppData, for a process without
// administrator rights.
inline constexpr const wchar_t* UserDataFolders = L"Quorvel Studios\\Quorvel Platform";
// The carried package's file name, written into a run's directory.
inline constexpr const wchar_t* PackageFileName = L"QuorvelPlatform.msi";
// The stems of the Windows Installer's per-operation logs.
inline constexpr const wchar_t* InstallLogStem = L"MSI-Install";
inline constexpr const wchar_t* UninstallLogStem = L"MSI-Uninstall";

// The product's record below HKEY_LOCAL_MACHINE, in the 32-bit view: the
// runtime's own package writes its components there, and this installer keeps
// its keys below it.
inline constexpr const wchar_t* ProductRecordPath = L"SOFTWARE\\Quorvel Studios\\QPL";
// Below the record: the registration store, one value per product id.
inline constexpr const wchar_t* RegistrationStoreKey = L"RegisteredProducts";
// Below the record: a repair's placeholder ids with the process that owns each.
inline constexpr const wchar_t* PlaceholderRecordsKey = L"RepairPlaceholders";

// The product id of an install asked for without one.
inline constexpr const wchar_t* ManualId = L"Manual";
// The launcher's fixed product id, valid without being a UUID.
inline constexpr const wchar_t* LauncherId = L"QuorvelLauncher";

// The command line's key of the product id, as the caller writes it.
inline constexpr const wchar_t* ProductIdKey = L"productid=";
// The same as a property the caller may pass to the Windows Installer.
inline constexpr const wchar_t* ProductIdPropertyKey = L"QPLPRODUCTID=";
// The command line's key of the lowest runtime version the caller accepts.
inline constexpr const wchar_t* MinimumVersionKey = L"minversion=";
// Keeps the Windows Installer from restarting the machine itself: a restart is
// left to the caller.
inline constexpr const wchar_t* SuppressRebootProperty = L"REBOOT=ReallySuppress";
// The Windows Installer's property of an uninstall.
inline constexpr const wchar_t* RemoveAllProperty = L"REMOVE=ALL";
// The package's property that skips its removal of the existing product: an
// install over a product whose removal failed is retried once with it.
inline constexpr const wchar_t* SkipRemoveExistingProperty = L"SKIPREMOVEEXISTING=1";

// The machine-wide lock of one runtime family: a folder below Common Files
// that only administrators may create, and in it a file named from the
// family's upgrade code: the stem, the upgrade code, the extension.
inline constexpr const wchar_t* MachineLockFolderName = L"QuorvelPlatformInstaller";
inline constexpr const wchar_t* MachineLockFileStem = L"RuntimeFamily-";
inline constexpr const wchar_t* MachineLockFileExtension = L".lock";
