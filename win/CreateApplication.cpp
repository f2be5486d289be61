#include "win/FWinApplication.h"

// The factory of the product: the one application object of the process, with
// Initialize already run. All outcomes, failures included, wait in its members.
std::unique_ptr<FApplication> CreateApplication(std::wstring CommandLine, const FMachineTree& Tree)
{
    auto Application = std::make_unique<FWinApplication>(std::move(CommandLine));
    Application->MachineTree = Tree;
    Application->Initialize();
    return Application;
}
