#include "app/InstalledState.h"

#include "app/FVersion.h"
#include "app/ParseVersion.h"
#include "app/VersionComparison.h"
#include "log/LogLine.h"
#include "package/TextRules.h"

#include <algorithm>

namespace
{
std::wstring VersionText(const FVersion& Version)
{
    return ::VersionText(Version.Major, Version.Minor, Version.Patch);
}

void QueryInstallation(IInstalledStateQueries& Queries, const FStateQuestion& Question, FInstalledState& State)
{
    State.bAlreadyInstalled = Queries.GetInstalledProductCode(State.InstalledProductCode);
    LogLine(L"FApplication: AlreadyInstalled: " + FlagText(State.bAlreadyInstalled));
    State.bAlreadyRegistered = Queries.IsProductRegistered(Question.ProductId);
    std::vector<std::wstring> Registered;
    bool bEveryProductListed = false;
    // The registry finds a value name in any letter case, so an entry that
    // another program wrote as "QUORVELLAUNCHER" or "manual" is the caller's.
    const auto IsCaller = [&Question](const std::wstring& Name) {
        return EqualsIgnoreAsciiCase(Name, Question.ProductId);
    };
    if (Question.bUninstall)
    {
        bEveryProductListed = Queries.GetRegisteredProducts(Registered);
        // To an uninstall, the caller is registered in any form that counts as
        // registered (a legacy REG_SZ "true" or a REG_DWORD other than 1 too):
        // that entry is its own to remove, and nothing else would ever remove it.
        State.bAlreadyRegistered =
            State.bAlreadyRegistered || std::any_of(Registered.begin(), Registered.end(), IsCaller);
    }
    LogLine(L"FApplication: AlreadyRegistered: " + FlagText(State.bAlreadyRegistered));
    if (Question.bUninstall)
    {
        // The caller's entry in any letter case is the one its uninstall
        // removes; any other entry keeps the runtime, and so does a store that
        // could not be listed completely.
        Registered.erase(std::remove_if(Registered.begin(), Registered.end(), IsCaller), Registered.end());
        State.bNoProductsWillRemain = bEveryProductListed && Registered.empty();
        LogLine(L"FApplication: NoProductsWillRemain: " + FlagText(State.bNoProductsWillRemain));
    }
    State.bBrokenInstallation = Queries.IsInstallationBroken();
    LogLine(L"FApplication: BrokenInstallation: " + FlagText(State.bBrokenInstallation));
}

void CompareVersions(IInstalledStateQueries& Queries, const FStateQuestion& Question, FInstalledState& State)
{
    const FVersion Installed = ParseVersion(Queries.GetInstalledVersion());
    LogLine(L"FApplication: Installed QPLH version: " + VersionText(Installed));
    const FVersion Minimum = ParseVersion(Question.MinVersion);
    LogLine(L"FApplication: Min QPLH version: " + VersionText(Minimum));
    LogLine(L"FApplication: Current QPLH version: " + VersionText(CurrentVersion));
    const FVersionComparison Comparison = CompareInstalledVersion(Installed, Minimum, CurrentVersion);
    State.bIsOutOfDate = Comparison.bIsOutOfDate;
    State.bInstalledIsNewer = Comparison.bInstalledIsNewer;
    LogLine(L"FApplication: IsOutOfDate: " + FlagText(State.bIsOutOfDate));
}
} // namespace

FInstalledState EvaluateInstalledState(IInstalledStateQueries& Queries, const FStateQuestion& Question,
                                       std::wstring InstalledProductCode)
{
    FInstalledState State;
    State.InstalledProductCode = std::move(InstalledProductCode);
    QueryInstallation(Queries, Question, State);
    CompareVersions(Queries, Question, State);
    return State;
}
