#pragma once

#include "app/EInstallResult.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class IMsiApi;
class IRegistryApi;
class FMachineTree;
class FPlatformServices;
class FProductRegistrations;

// The Windows Installer operations of a run: installing a package, removing a
// product, and removing every installed product of the family. Each runs
// with the engine's interface at the run's level and its own verbose log
// (OperationLog.h), and maps the engine's code to the run's result: only 0 is
// success, a cancellation is CancelledByUser, every other code passes through.
// An engine busy with another installation (1618) is asked again until it is
// free, for at most BusyWaitMilliseconds; only then does 1618 pass through.
// Made for each operation over the application's engine, platform and tree.
class FMsiOperations
{
public:
    FMsiOperations(IMsiApi& InMsi, FPlatformServices& InPlatform, const FMachineTree& InTree,
                   std::uint32_t InBusyWaitMilliseconds)
        : Msi(InMsi), Platform(InPlatform), Tree(InTree), BusyWaitMilliseconds(InBusyWaitMilliseconds)
    {
    }

    bool InstallMsi(const std::wstring& PackagePath, bool bQuietInstall, const std::wstring& Properties,
                    EInstallResult& Result) const;
    bool UninstallMsi(const std::wstring& ProductCode, bool bQuietInstall, const std::wstring& Properties,
                      EInstallResult& Result) const;

    // Removes each product silently, forgetting the registration of one whose
    // removal fails when it is orphaned, with "Manual" registered meanwhile
    // (recorded as this process's placeholder, so that a later run takes it
    // away should this one die). True when each was removed or forgotten;
    // otherwise Result holds the last failure.
    bool RemoveInstalledProducts(const std::vector<std::wstring>& Products, const FProductRegistrations& Registrations,
                                 IRegistryApi& Registry, EInstallResult& Result) const;

    // Removes each product that the engine still knows, as UninstallMsi
    // removes one (the run's interface and property text, an uninstall log of
    // its own), forgetting one whose removal fails when it is orphaned. True
    // when each was removed or forgotten; otherwise Result holds the last
    // failure.
    bool RemoveOtherProducts(const std::vector<std::wstring>& Products, bool bQuietInstall,
                             const std::wstring& Properties, IRegistryApi& Registry, EInstallResult& Result) const;

private:
    // The engine's answer to Operation, asked again while it is busy.
    unsigned int WhenEngineFree(const std::function<unsigned int()>& Operation) const;
    // Removes each product with the command line given; see RemoveInstalledProducts.
    bool RemoveEach(const std::vector<std::wstring>& Products, const wchar_t* CommandLine, IRegistryApi& Registry,
                    EInstallResult& Result) const;

    IMsiApi& Msi;
    FPlatformServices& Platform;
    const FMachineTree& Tree;
    std::uint32_t BusyWaitMilliseconds;
};
