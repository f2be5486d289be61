#include "app/RelaunchArguments.h"

#include "app/CommandLineSwitches.h"
#include "package/ProductNames.h"

namespace
{
std::wstring WithQuiet(std::wstring Arguments, bool bQuiet)
{
    return bQuiet ? Arguments + L" " + QuietSwitch : Arguments;
}
} // namespace

std::wstring SelfElevatedArguments(const std::wstring& CommandLine)
{
    return CommandLine.empty() ? std::wstring(SelfElevatedSwitch) : CommandLine + L" " + SelfElevatedSwitch;
}

std::wstring RepairArguments(bool bQuiet)
{
    return WithQuiet(RepairSwitch, bQuiet);
}

std::wstring PlaceholderInstallArguments(const std::wstring& PlaceholderId, bool bQuiet)
{
    return WithQuiet(std::wstring(InstallSwitch) + L" " + ProductIdKey + PlaceholderId, bQuiet);
}
