#include "app/FApplication.h"
#include "log/FLogFile.h"

#include <new>

// The Unicode GUI entry point, declared here without the Windows headers: the
// application core stays free of them. Only the command-line text is used.
struct HINSTANCE__;
extern "C" int __stdcall wWinMain(HINSTANCE__* Instance, HINSTANCE__* PreviousInstance, wchar_t* CommandLineText,
                                  int ShowCommand);

extern "C" int __stdcall wWinMain(HINSTANCE__*, HINSTANCE__*, wchar_t* CommandLineText, int)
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
