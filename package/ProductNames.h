#pragma once

// TEMP (lead): replaced by the lower floors' names header at merge.
inline constexpr const wchar_t* InstallerFolderName = L"QPLInstaller";
inline constexpr const wchar_t* ManualProductId = L"Manual";
inline constexpr const wchar_t* PlaceholderRecordsPath = L"SOFTWARE\\Quorvel Studios\\QPL\\RepairPlaceholders";
inline constexpr const wchar_t* RebootSuppressedProperty = L"REBOOT=ReallySuppress";
