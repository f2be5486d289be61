#include "win/DeadRunDirectories.h"

#include "log/LogLine.h"
#include "package/DirectoryListingWin.h"
#include "package/FPlatformServices.h"
#include "package/PathJoin.h"
#include "package/ProductNames.h"

#include <windows.h>

#include <vector>

bool IsRunDirectoryName(const std::wstring& Name)
{
    if (Name.size() != 32)
    {
        return false;
    }
    // Lower-case digits fail as well, so 32 characters with a single "a" among them are not a
    // run's name.
    for (const wchar_t Character : Name)
    {
        const bool bDigit = Character >= L'0' && Character <= L'9';
        const bool bUpperHex = Character >= L'A' && Character <= L'F';
        if (!bDigit && !bUpperHex)
        {
            return false;
        }
    }
    return true;
}

void RemoveDeadRunDirectories(const FMachineTree& Tree, const std::wstring& InstallerFolder)
{
    const int Refused = Tree.CheckPath(InstallerFolder);
    if (Refused != 0)
    {
        LogLine(L"FWinApplication: Not removing the directories of runs that did not finish in " +
                QuotedPath(InstallerFolder) + L" " + SystemErrorText(Refused));
        return;
    }
    // A folder that is missing has nothing in it.
    const DWORD FolderAttributes = GetFileAttributesW(InstallerFolder.c_str());
    if (FolderAttributes == INVALID_FILE_ATTRIBUTES || !IsPlainDirectory(FolderAttributes))
    {
        return;
    }
    std::vector<FDirectoryEntry> Entries;
    // The listing is taken in full before the first removal, so the loop does not walk a folder
    // that is changing.
    ListDirectory(InstallerFolder, Entries);
    for (const FDirectoryEntry& Entry : Entries)
    {
        if (!IsRunDirectoryName(Entry.Name) || !IsPlainDirectory(Entry.Attributes))
        {
            continue;
        }
        const std::wstring Directory = JoinPath(InstallerFolder, Entry.Name);
        // An error here is only logged; the loop goes on with the next directory.
        const int Error = Tree.RemoveTree(Directory);
        LogLine(L"FWinApplication: Removed the directory of a run that did not finish " + QuotedPath(Directory) +
                L" " + SystemErrorText(Error));
    }
}

void RemoveDeadRunDirectories(FPlatformServices& Platform, const FMachineTree& Tree)
{
    std::wstring DataDirectory;
    if (!Tree.DataDirectory(Platform, DataDirectory))
    {
        return;
    }
    RemoveDeadRunDirectories(Tree, JoinPath(DataDirectory, InstallerName));
}
