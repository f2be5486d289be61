#pragma once

#include <string>
#include <vector>

// The questions the state evaluation asks the machine, in the order it asks
// them; the application answers them through its own operations of the same
// names.
class IInstalledStateQueries
{
public:
    virtual ~IInstalledStateQueries() = default;
    // True, with ProductCode set, when a product of the family is installed;
    // otherwise ProductCode is left as it was.
    virtual bool GetInstalledProductCode(std::wstring& ProductCode) = 0;
    virtual bool IsProductRegistered(const std::wstring& ProductId) = 0;
    // Appends the registered ids; true when none may be missing.
    virtual bool GetRegisteredProducts(std::vector<std::wstring>& Products) = 0;
    virtual bool IsInstallationBroken() = 0;
    virtual std::wstring GetInstalledVersion() = 0;
};

// What the run finds installed and registered, for the request it serves.
struct FInstalledState
{
    bool bAlreadyInstalled = false;
    bool bAlreadyRegistered = false;
    // Uninstall only: no registered product but the caller is left.
    bool bNoProductsWillRemain = false;
    bool bBrokenInstallation = false;
    bool bIsOutOfDate = false;
    // The installed version is above the carried one: the run never replaces
    // that runtime, not even to repair it.
    bool bInstalledIsNewer = false;
    // The first installed product of the family, or what it was before when
    // none is installed now.
    std::wstring InstalledProductCode;
};

// What a run asks about: its id, whether it uninstalls (only an uninstall
// lists the store), and the minimum version it was given ("minversion=").
struct FStateQuestion
{
    std::wstring ProductId;
    bool bUninstall = false;
    std::wstring MinVersion;
};

// Asks the machine, in this order, whether the family is installed, whether
// the caller is registered (to an uninstall, in any form that counts and any
// letter case), which other products remain (uninstall only), whether the
// installation is broken and which version is installed, and compares that
// version with the minimum and the carried one. Logs each finding as it is
// made: AlreadyInstalled, AlreadyRegistered, (NoProductsWillRemain,)
// BrokenInstallation, the installed, minimum and current versions and
// IsOutOfDate. InstalledProductCode is what was found before; it stays when
// nothing is installed now.
FInstalledState EvaluateInstalledState(IInstalledStateQueries& Queries, const FStateQuestion& Question,
                                       std::wstring InstalledProductCode);
