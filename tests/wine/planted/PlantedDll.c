/* A DLL an attacker puts beside the installer. Loaded into a process, it
 * leaves a marker file "<its own path>.loaded". It also exports the Windows
 * Installer functions the installer calls, each answering with a failure,
 * so that a process importing msi.dll statically would run with it. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE Instance, DWORD Reason, LPVOID Reserved)
{
    (void)Reserved;
    if (Reason == DLL_PROCESS_ATTACH)
    {
        wchar_t Path[MAX_PATH + 16];
        const DWORD Length = GetModuleFileNameW(Instance, Path, MAX_PATH);
        if (Length > 0 && Length < MAX_PATH)
        {
            lstrcatW(Path, L".loaded");
            HANDLE Marker = CreateFileW(Path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
            if (Marker != INVALID_HANDLE_VALUE)
            {
                CloseHandle(Marker);
            }
        }
    }
    return TRUE;
}

/* What rundll32 calls when a test loads the file by its path to see its
 * marker; it does nothing more. */
__declspec(dllexport) void CALLBACK Probe(HWND Window, HINSTANCE Instance, LPSTR Arguments, int Show)
{
    (void)Window; (void)Instance; (void)Arguments; (void)Show;
}

#define PLANTED_FAILURE 1603u

__declspec(dllexport) UINT WINAPI MsiEnumRelatedProductsW(LPCWSTR a, DWORD b, DWORD c, LPWSTR d)
{
    (void)a; (void)b; (void)c; (void)d;
    return ERROR_NO_MORE_ITEMS;
}
__declspec(dllexport) int WINAPI MsiSetInternalUI(int a, HWND* b) { (void)a; (void)b; return 5; }
__declspec(dllexport) UINT WINAPI MsiEnableLogW(DWORD a, LPCWSTR b, DWORD c) { (void)a; (void)b; (void)c; return 0; }
__declspec(dllexport) UINT WINAPI MsiInstallProductW(LPCWSTR a, LPCWSTR b) { (void)a; (void)b; return PLANTED_FAILURE; }
__declspec(dllexport) UINT WINAPI MsiConfigureProductExW(LPCWSTR a, int b, int c, LPCWSTR d)
{
    (void)a; (void)b; (void)c; (void)d;
    return PLANTED_FAILURE;
}
__declspec(dllexport) int WINAPI MsiQueryProductStateW(LPCWSTR a) { (void)a; return -1; }
__declspec(dllexport) UINT WINAPI MsiGetProductInfoW(LPCWSTR a, LPCWSTR b, LPWSTR c, DWORD* d)
{
    (void)a; (void)b; (void)c; (void)d;
    return PLANTED_FAILURE;
}
__declspec(dllexport) UINT WINAPI MsiVerifyPackageW(LPCWSTR a) { (void)a; return PLANTED_FAILURE; }
