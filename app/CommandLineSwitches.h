#pragma once

// The command line's switches, written here once: the parser reads them and
// the program's own relaunches write them.
inline constexpr const wchar_t* InstallSwitch = L"/install";
inline constexpr const wchar_t* UninstallSwitch = L"/uninstall";
inline constexpr const wchar_t* RepairSwitch = L"/repair";
inline constexpr const wchar_t* UpgradeSwitch = L"/upgrade";
inline constexpr const wchar_t* QuietSwitch = L"/quiet";
inline constexpr const wchar_t* ForceSwitch = L"/force";
// Marks the elevated relaunch of another run.
inline constexpr const wchar_t* SelfElevatedSwitch = L"/selfelevated";
