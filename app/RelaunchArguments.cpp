#include "app/RelaunchArguments.h"
#include "package/ProductNames.h"

namespace
{
std::wstring WithQuiet(std::wstring Arguments, bool bQuiet)
{
    return bQuiet ? Arguments + L" /quiet" : Arguments;
}
} // namespace

std::wstring SelfElevatedArguments(const std::wstring& CommandLine)
{
    return CommandLine.empty() ? L"/selfelevated" : CommandLine + L" /selfelevated";
}

std::wstring RepairArguments(bool bQuiet)
{
    return WithQuiet(L"/repair", bQuiet);
}

std::wstring PlaceholderInstallArguments(const std::wstring& PlaceholderId, bool bQuiet)
{
    return WithQuiet(L"/install " + std::wstring(ProductIdKey) + PlaceholderId, bQuiet);
}
