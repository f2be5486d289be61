#include "app/FApplication.h"
#include "log/FLogFile.h"

#include <windows.h>

#include <new>

// The Unicode GUI entry point of the Windows program. Only the command-line
// text is used; the application it makes knows nothing of Windows.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR CommandLineText, int)
{
    EInstallResult Result = InstallerInitFailed;
    try
    {
        // The program log, opened before this entry point, prepared the tree
        // the application may write in.
        std::unique_ptr<FApplication> Application = CreateApplication(
            std::wstring(CommandLineText != nullptr ? CommandLineText : L""), ProgramLogMachineTree());
        Result = Application->Run();
    }
    catch (const std::bad_alloc&)
    {
        // The application object could not be made: the one failure that is
        // not carried in ResultCode.
        return InstallerInitFailed;
    }
    return Result;
}
