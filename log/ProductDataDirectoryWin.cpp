#include "log/ProductDataDirectory.h"

#include "package/ProcessElevation.h"
#include "package/ProductNames.h"
#include "package/WinHandles.h"

#include <shlobj.h>

bool GetProductDataDirectory(std::wstring& Directory, bool bElevated)
{
    FCoTaskMemString KnownFolder;
    const HRESULT Status =
        SHGetKnownFolderPath(bElevated ? FOLDERID_ProgramData : FOLDERID_LocalAppData, 0, nullptr, KnownFolder.Receive());
    if (FAILED(Status) || KnownFolder.Get() == nullptr)
    {
        return false;
    }
    Directory = std::wstring(KnownFolder.Get()) + L"\\" + (bElevated ? MachineDataFolders : UserDataFolders);
    return true;
}

bool GetProductDataDirectory(std::wstring& Directory)
{
    return GetProductDataDirectory(Directory, IsProcessElevated());
}
