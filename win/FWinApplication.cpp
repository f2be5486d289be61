#include "win/FWinApplication.h"

#include "registry/IRegistryApi.h"
#include "registry/RegistryFactories.h"
#include "win/FWinMsiApi.h"
#include "win/FWinPlatformServices.h"
#include "win/IMsiApi.h"

FWinApplication::FWinApplication(std::wstring InCommandLine, std::unique_ptr<IMsiApi> InMsiApi,
                                 std::unique_ptr<FPlatformServices> InPlatformServices)
    : FApplication(std::move(InCommandLine))
    , MsiApi(InMsiApi ? std::move(InMsiApi) : std::make_unique<FWinMsiApi>())
{
    PlatformServices = InPlatformServices ? std::move(InPlatformServices) : std::make_unique<FWinPlatformServices>();
}

FWinApplication::~FWinApplication()
{
    RelatedProducts.clear();
    InstalledVersion.clear();
}

void FWinApplication::Initialize()
{
    DetectInstalledProducts();
    FApplication::Initialize();
}
