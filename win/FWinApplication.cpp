#include "win/FWinApplication.h"

#include "registry/FRegistryFactories.h"
#include "registry/FWinRegistryApi.h"
#include "win/FWinMsiApi.h"
#include "win/FWinPlatformServices.h"
#include "win/IMsiApi.h"

FWinApplication::FWinApplication(std::wstring InCommandLine, std::unique_ptr<IMsiApi> InMsiApi,
                                 std::unique_ptr<FPlatformServices> InPlatformServices)
    : FApplication(std::move(InCommandLine))
    , MsiApi(InMsiApi ? std::move(InMsiApi) : std::make_unique<FWinMsiApi>())
{
    PlatformServices = InPlatformServices ? std::move(InPlatformServices) : std::make_unique<FWinPlatformServices>();
    RegistryApi = std::make_unique<FWinRegistryApi>();
    RegistryValueFactory = std::make_unique<FRegistryValueFactory>(*RegistryApi);
    RegistryNodeFactory = std::make_unique<FRegistryNodeFactory>(*RegistryApi, *RegistryValueFactory);
    RegistryKeyFactory = std::make_unique<FRegistryKeyFactory>(*RegistryApi, *RegistryNodeFactory);
}

FWinApplication::~FWinApplication()
{
    RelatedProducts.clear();
    InstalledVersion.clear();
    // Each factory holds references to the objects made before it: release
    // them in the reverse order of making, whatever the member order.
    RegistryKeyFactory.reset();
    RegistryNodeFactory.reset();
    RegistryValueFactory.reset();
    RegistryApi.reset();
}

void FWinApplication::Initialize()
{
    DetectInstalledProducts();
    FApplication::Initialize();
}
