#include "win/FWinApplication.h"

#include "log/LogLine.h"
#include "registry/FRegistryFactories.h"
#include "registry/FWinRegistryApi.h"
#include "win/FWinMsiApi.h"
#include "win/FWinPlatformServices.h"
#include "win/IMsiApi.h"

FWinApplication::FWinApplication(std::wstring InCommandLine, std::unique_ptr<IMsiApi> InMsiApi,
                                 std::unique_ptr<FPlatformServices> InPlatformServices,
                                 std::uint32_t InLockWaitMilliseconds)
    : FApplication(std::move(InCommandLine))
    , LockWaitMilliseconds(InLockWaitMilliseconds)
{
    if (InMsiApi)
    {
        MsiApi = std::move(InMsiApi);
    }
    else
    {
        auto Engine = std::make_unique<FWinMsiApi>();
        MsiLoadError = Engine->LoadError();
        MsiApi = std::move(Engine);
    }
    PlatformServices = InPlatformServices ? std::move(InPlatformServices) : std::make_unique<FWinPlatformServices>();
    RegistryApi = std::make_unique<FWinRegistryApi>();
    RegistryValueFactory = std::make_unique<FRegistryValueFactory>(*RegistryApi);
    RegistryNodeFactory = std::make_unique<FRegistryNodeFactory>(*RegistryApi, *RegistryValueFactory);
    RegistryKeyFactory = std::make_unique<FRegistryKeyFactory>(*RegistryApi, *RegistryNodeFactory);
}

FWinApplication::~FWinApplication()
{
    // Each factory holds references to the objects made before it: release
    // them in the reverse order of making, whatever the member order.
    RegistryKeyFactory.reset();
    RegistryNodeFactory.reset();
    RegistryValueFactory.reset();
    RegistryApi.reset();
}

void FWinApplication::Initialize()
{
    // Without the engine nothing can be detected or decided: the run ends
    // here, before the command line is read, and Run only reports it.
    if (MsiLoadError != 0)
    {
        LogLine(L"FWinApplication: Could not load the Windows Installer " + QuotedPath(FWinMsiApi::EnginePath()) +
                L" " + SystemErrorText(static_cast<int>(MsiLoadError)));
        ResultCode = InstallerInitFailed;
        return;
    }
    // An elevated run detects, decides and acts under the machine-wide lock.
    // A process without administrator rights takes none: it changes nothing,
    // and its elevated relaunch evaluates again under the lock, so an
    // everyday start with nothing to do never waits for anyone.
    if (PlatformServices->IsElevated())
    {
        if (!TakeMachineLock())
        {
            return;
        }
        RemoveWhatDeadRunsLeft();
    }
    DetectInstalledProducts();
    FApplication::Initialize();
}
