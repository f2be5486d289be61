// A test build of the product's entry point whose Windows Installer is busy
// with another installation when it is asked to install: the first
// installations of each process are answered with 1618, as Windows' engine
// answers while another installation holds it (Wine's never does), and the
// engine is asked for real after them. QPL_TEST_BUSY_INSTALLS says how many
// ("all": every one); a relaunched copy reads it again. Each wait for another
// installation lasts at most BusyWaitMilliseconds instead of the product's 10
// minutes. Everything else is the product's own code.
#include "tests/wine/support/FScriptedMsiApi.h"
#include "win/FWinApplication.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
constexpr std::uint32_t BusyWaitMilliseconds = 3000;

std::size_t BusyInstalls()
{
    const char* Count = std::getenv("QPL_TEST_BUSY_INSTALLS");
    if (Count == nullptr)
    {
        return 0;
    }
    if (std::strcmp(Count, "all") == 0)
    {
        return std::numeric_limits<std::size_t>::max();
    }
    return static_cast<std::size_t>(std::strtoul(Count, nullptr, 10));
}
} // namespace

std::unique_ptr<FApplication> CreateApplication(std::wstring CommandLine, const FMachineTree& Tree)
{
    auto Msi = std::make_unique<FScriptedMsiApi>();
    Msi->BusyInstalls = BusyInstalls();
    auto Application =
        std::make_unique<FWinApplication>(std::move(CommandLine), std::move(Msi), nullptr, BusyWaitMilliseconds);
    Application->MachineTree = Tree;
    Application->Initialize();
    return Application;
}
