#include "win/FWinApplication.h"

// The factory of the product: the one application object of the process, with
// Initialize already run. All outcomes, failures included, wait in its members.
std::unique_ptr<FApplication> CreateApplication(std::wstring CommandLine)
{
    auto Application = std::make_unique<FWinApplication>(std::move(CommandLine));
    Application->Initialize();
    return Application;
}
