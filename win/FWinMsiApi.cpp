#include "win/FWinMsiApi.h"

#include "log/LogLine.h"

#include <string>

// The msi.dll functions this program calls, resolved once from System32.
struct FWinMsiApi::FEngine
{
    DWORD Error = ERROR_SUCCESS;
    decltype(&MsiEnumRelatedProductsW) EnumRelatedProducts = nullptr;
    decltype(&MsiSetInternalUI) SetInternalUI = nullptr;
    decltype(&MsiEnableLogW) EnableLog = nullptr;
    decltype(&MsiInstallProductW) InstallProduct = nullptr;
    decltype(&MsiConfigureProductExW) ConfigureProductEx = nullptr;
    decltype(&MsiQueryProductStateW) QueryProductState = nullptr;
    decltype(&MsiGetProductInfoW) GetProductInfo = nullptr;
    decltype(&MsiVerifyPackageW) VerifyPackage = nullptr;
};

namespace
{
template <typename FFunction>
bool Resolve(HMODULE Module, const char* Name, FFunction& Function)
{
    // GetProcAddress returns a generic function pointer; the cast restores
    // the type msi.h declares for that name.
    Function = reinterpret_cast<FFunction>(reinterpret_cast<void*>(GetProcAddress(Module, Name)));
    return Function != nullptr;
}

FWinMsiApi::FEngine LoadEngine()
{
    FWinMsiApi::FEngine Engine;
    // LOAD_LIBRARY_SEARCH_SYSTEM32: System32 alone is searched, for msi.dll
    // and for the DLLs it imports; the program's folder and the current
    // directory never are.
    const HMODULE Module = LoadLibraryExW(L"msi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (Module == nullptr)
    {
        Engine.Error = GetLastError();
        return Engine;
    }
    const bool bComplete = Resolve(Module, "MsiEnumRelatedProductsW", Engine.EnumRelatedProducts) &&
                           Resolve(Module, "MsiSetInternalUI", Engine.SetInternalUI) &&
                           Resolve(Module, "MsiEnableLogW", Engine.EnableLog) &&
                           Resolve(Module, "MsiInstallProductW", Engine.InstallProduct) &&
                           Resolve(Module, "MsiConfigureProductExW", Engine.ConfigureProductEx) &&
                           Resolve(Module, "MsiQueryProductStateW", Engine.QueryProductState) &&
                           Resolve(Module, "MsiGetProductInfoW", Engine.GetProductInfo) &&
                           Resolve(Module, "MsiVerifyPackageW", Engine.VerifyPackage);
    if (!bComplete)
    {
        // Not the engine this program was built for: nothing of it is called.
        Engine = FWinMsiApi::FEngine();
        Engine.Error = ERROR_PROC_NOT_FOUND;
        FreeLibrary(Module);
    }
    // A loaded engine is never unloaded: see the header.
    return Engine;
}

const FWinMsiApi::FEngine& TheEngine()
{
    static const FWinMsiApi::FEngine Engine = LoadEngine();
    return Engine;
}

bool IsLoaded(const FWinMsiApi::FEngine& Engine)
{
    return Engine.Error == ERROR_SUCCESS;
}
} // namespace

FWinMsiApi::FWinMsiApi() : Engine(TheEngine())
{
}

DWORD FWinMsiApi::LoadError() const
{
    return Engine.Error;
}

std::wstring FWinMsiApi::EnginePath()
{
    wchar_t Buffer[MAX_PATH] = {};
    const UINT Length = GetSystemDirectoryW(Buffer, MAX_PATH);
    if (Length == 0 || Length >= MAX_PATH)
    {
        return L"msi.dll";
    }
    return std::wstring(Buffer, Length) + L"\\msi.dll";
}

// Every call first writes out the program log's buffer: an engine call may
// take minutes, or never return when the process is killed in it.
UINT FWinMsiApi::EnumRelatedProducts(LPCWSTR UpgradeCode, DWORD Reserved, DWORD ProductIndex, LPWSTR ProductBuffer)
{
    FlushLogFile();
    return IsLoaded(Engine) ? Engine.EnumRelatedProducts(UpgradeCode, Reserved, ProductIndex, ProductBuffer)
                            : ERROR_INSTALL_SERVICE_FAILURE;
}

INSTALLUILEVEL FWinMsiApi::SetInternalUI(INSTALLUILEVEL UiLevel, HWND* Window)
{
    FlushLogFile();
    return IsLoaded(Engine) ? Engine.SetInternalUI(UiLevel, Window) : INSTALLUILEVEL_NOCHANGE;
}

UINT FWinMsiApi::EnableLog(DWORD LogMode, LPCWSTR LogFile, DWORD LogAttributes)
{
    FlushLogFile();
    return IsLoaded(Engine) ? Engine.EnableLog(LogMode, LogFile, LogAttributes) : ERROR_INSTALL_SERVICE_FAILURE;
}

UINT FWinMsiApi::InstallProduct(LPCWSTR PackagePath, LPCWSTR CommandLine)
{
    FlushLogFile();
    return IsLoaded(Engine) ? Engine.InstallProduct(PackagePath, CommandLine) : ERROR_INSTALL_SERVICE_FAILURE;
}

UINT FWinMsiApi::ConfigureProductEx(LPCWSTR ProductCode, int InstallLevel, INSTALLSTATE InstallState,
                                    LPCWSTR CommandLine)
{
    FlushLogFile();
    return IsLoaded(Engine) ? Engine.ConfigureProductEx(ProductCode, InstallLevel, InstallState, CommandLine)
                            : ERROR_INSTALL_SERVICE_FAILURE;
}

INSTALLSTATE FWinMsiApi::QueryProductState(LPCWSTR ProductCode)
{
    FlushLogFile();
    return IsLoaded(Engine) ? Engine.QueryProductState(ProductCode) : INSTALLSTATE_UNKNOWN;
}

UINT FWinMsiApi::GetProductInfo(LPCWSTR ProductCode, LPCWSTR Attribute, LPWSTR ValueBuffer, DWORD* ValueBufferLength)
{
    FlushLogFile();
    return IsLoaded(Engine) ? Engine.GetProductInfo(ProductCode, Attribute, ValueBuffer, ValueBufferLength)
                            : ERROR_INSTALL_SERVICE_FAILURE;
}

UINT FWinMsiApi::VerifyPackage(LPCWSTR PackagePath)
{
    FlushLogFile();
    return IsLoaded(Engine) ? Engine.VerifyPackage(PackagePath) : ERROR_INSTALL_SERVICE_FAILURE;
}

// Asks for the length first, then reads the text into a buffer one unit longer.
std::wstring ReadProductInfo(IMsiApi& Msi, const std::wstring& ProductCode, LPCWSTR Attribute)
{
    DWORD Length = 0;
    const UINT SizeStatus = Msi.GetProductInfo(ProductCode.c_str(), Attribute, nullptr, &Length);
    if ((SizeStatus != ERROR_SUCCESS && SizeStatus != ERROR_MORE_DATA) || Length == 0)
    {
        return std::wstring();
    }
    std::wstring Buffer(Length + 1, L'\0');
    DWORD BufferLength = Length + 1;
    if (Msi.GetProductInfo(ProductCode.c_str(), Attribute, Buffer.data(), &BufferLength) != ERROR_SUCCESS)
    {
        return std::wstring();
    }
    return std::wstring(Buffer.c_str());
}
