#pragma once

// The UpgradeCode of the carried package: every product that shares it belongs
// to the runtime's family. Detection enumerates it; the orphan cleanup removes
// a forgotten product's value under its packed form.
inline constexpr const wchar_t* RuntimeFamilyUpgradeCode = L"{5C2E9B71-0D4A-4F68-B3E7-91A6D8C2F045}";
