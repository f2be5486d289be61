// A test build of the product's entry point for the paths that need a process
// without administrator rights, which Wine never gives: every Wine process is
// elevated. Its platform services answer like those of a standard user's
// process, and like those of the process that an accepted elevation prompt
// starts ("/selfelevated" on the command line) — unless the environment says
// the prompt gave no rights (QPL_TEST_ELEVATION=denied). Everything else is the
// product's own code.
#include "win/FWinApplication.h"
#include "win/FWinPlatformServices.h"
#include "win/IMsiApi.h"

#include <cstdlib>
#include <cstring>

namespace
{
class FUnelevatedPlatformServices : public FWinPlatformServices
{
public:
    explicit FUnelevatedPlatformServices(bool bInElevated) : bElevated(bInElevated) {}
    bool IsElevated() override { return bElevated; }

private:
    bool bElevated;
};

bool ElevationDenied()
{
    const char* Mode = std::getenv("QPL_TEST_ELEVATION");
    return Mode != nullptr && std::strcmp(Mode, "denied") == 0;
}
} // namespace

std::unique_ptr<FApplication> CreateApplication(std::wstring CommandLine, const FMachineTree& Tree)
{
    const bool bRelaunched = CommandLine.find(L"/selfelevated") != std::wstring::npos;
    auto Services = std::make_unique<FUnelevatedPlatformServices>(bRelaunched && !ElevationDenied());
    auto Application = std::make_unique<FWinApplication>(std::move(CommandLine), nullptr, std::move(Services));
    Application->MachineTree = Tree;
    Application->Initialize();
    return Application;
}
