#include "package/PinnedRemoval.h"

#include "package/DirectoryListingWin.h"
#include "package/FileSystemErrors.h"
#include "package/HandleDeletionWin.h"
#include "package/LinkAttributeWin.h"
#include "package/PathJoin.h"
#include "package/PathParts.h"
#include "package/PathPartsWin.h"
#include "package/WinHandles.h"

#include <windows.h>

#include <vector>

namespace
{
void KeepFirst(DWORD& First, DWORD Error)
{
    if (First == ERROR_SUCCESS)
    {
        First = Error;
    }
}

// How an entry opened for the removal turned out.
enum class EEntryKind
{
    File,
    Directory,
    Link,         // the handle holds the link itself
    LinkFollowed, // the name is a link but the handle holds its target
};

// Opens Path itself, never what a reparse point at it points to, and denies
// everyone else deletion and renaming while the handle is open. A directory
// is also opened for listing: a handle that asks for data access takes part
// in the sharing checks of later openers.
DWORD OpenPinned(const std::wstring& Path, DWORD Access, FUniqueHandle& Handle)
{
    Handle = FUniqueHandle(CreateFileW(Path.c_str(), Access | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return Handle.IsValid() ? ERROR_SUCCESS : GetLastError();
}

// Judged on the handle, which cannot be swapped; the name is asked as well,
// since a platform that opens a link's target despite
// FILE_FLAG_OPEN_REPARSE_POINT still reports the link at its name.
DWORD KindOf(HANDLE Handle, const std::wstring& Path, EEntryKind& Kind)
{
    FILE_ATTRIBUTE_TAG_INFO Tag{};
    if (!GetFileInformationByHandleEx(Handle, FileAttributeTagInfo, &Tag, sizeof(Tag)))
    {
        return GetLastError();
    }
    const DWORD AtName = GetFileAttributesW(Path.c_str());
    if (IsLink(Tag.FileAttributes))
    {
        Kind = EEntryKind::Link;
    }
    else if (AtName == INVALID_FILE_ATTRIBUTES || IsLink(AtName))
    {
        Kind = EEntryKind::LinkFollowed;
    }
    else
    {
        Kind = (Tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EEntryKind::Directory : EEntryKind::File;
    }
    return ERROR_SUCCESS;
}

// Deletes what the handle holds (the link itself for a link), which goes
// when the handle is closed, as this does.
DWORD DeleteHeld(FUniqueHandle& Handle)
{
    const DWORD Error = DeleteWhatHandleHolds(Handle.Get());
    Handle.Reset();
    return Error;
}

// Where the first component below Root starts in Path; 0 when Path does not
// lie below Root. Root may be a volume's root ("C:\\").
std::size_t StartBelow(const std::wstring& Root, const std::wstring& Path)
{
    if (Root.empty() || Path.size() <= Root.size() ||
        CompareStringOrdinal(Path.c_str(), static_cast<int>(Root.size()), Root.c_str(),
                             static_cast<int>(Root.size()), TRUE) != CSTR_EQUAL)
    {
        return 0;
    }
    if (IsPathSeparator(Root.back()))
    {
        return Root.size();
    }
    return IsPathSeparator(Path[Root.size()]) ? Root.size() + 1 : 0;
}

// Opens and holds every directory from the component of Directory that
// starts at Cut down to Directory itself, refusing a link anywhere on the
// way. The last handle, Directory's, may delete it.
DWORD PinWayDown(std::size_t Cut, const std::wstring& Directory, std::vector<FUniqueHandle>& Way)
{
    for (;;)
    {
        while (Cut < Directory.size() && !IsPathSeparator(Directory[Cut]))
        {
            ++Cut;
        }
        const bool bLast = Cut >= Directory.size();
        const std::wstring Level = Directory.substr(0, Cut);
        FUniqueHandle Handle;
        const DWORD Opened = OpenPinned(Level, FILE_LIST_DIRECTORY | (bLast ? DELETE : 0), Handle);
        if (Opened != ERROR_SUCCESS)
        {
            return Opened;
        }
        EEntryKind Kind = EEntryKind::File;
        const DWORD Asked = KindOf(Handle.Get(), Level, Kind);
        if (Asked != ERROR_SUCCESS)
        {
            return Asked;
        }
        if (Kind == EEntryKind::Link || Kind == EEntryKind::LinkFollowed)
        {
            return static_cast<DWORD>(LinkInPathError);
        }
        if (Kind != EEntryKind::Directory)
        {
            return ERROR_DIRECTORY;
        }
        Way.push_back(std::move(Handle));
        if (bLast)
        {
            return ERROR_SUCCESS;
        }
        ++Cut;
    }
}
} // namespace

int RemoveDirectoryTree(const std::wstring& Base, const std::wstring& Directory)
{
    if (!IsAbsolutePath(Directory))
    {
        return ERROR_BAD_PATHNAME;
    }
    const std::wstring Root = WithoutTrailingSeparators(Directory);
    const std::wstring Above = WithoutTrailingSeparators(Base);
    const std::size_t Start = StartBelow(Above, Root);
    if (Start == 0)
    {
        return ERROR_BAD_PATHNAME;
    }
    std::vector<FUniqueHandle> Way;
    const DWORD Pinned = PinWayDown(Start, Root, Way);
    if (Pinned != ERROR_SUCCESS)
    {
        return static_cast<int>(Pinned);
    }
    // Depth first with an explicit stack: a directory is listed through its
    // handle when first met and deleted when everything pushed above it is
    // gone. Each stays held from its opening to its deletion, so the names
    // below it stay its own.
    struct FPending
    {
        std::wstring Path;
        FUniqueHandle Handle;
        bool bListed;
    };
    std::vector<FPending> Pending;
    Pending.push_back({Root, std::move(Way.back()), false});
    Way.pop_back();
    DWORD FirstError = ERROR_SUCCESS;
    while (!Pending.empty())
    {
        if (Pending.back().bListed)
        {
            KeepFirst(FirstError, DeleteHeld(Pending.back().Handle));
            Pending.pop_back();
            continue;
        }
        Pending.back().bListed = true;
        const std::wstring Path = Pending.back().Path;
        std::vector<FDirectoryEntry> Entries;
        KeepFirst(FirstError, static_cast<DWORD>(ListOpenDirectory(Pending.back().Handle.Get(), Entries)));
        for (const FDirectoryEntry& Entry : Entries)
        {
            const std::wstring Child = JoinPath(Path, Entry.Name);
            FUniqueHandle Handle;
            DWORD Error = OpenPinned(Child, DELETE | ((Entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                                                          ? FILE_LIST_DIRECTORY
                                                          : 0),
                                     Handle);
            EEntryKind Kind = EEntryKind::File;
            if (Error == ERROR_SUCCESS)
            {
                Error = KindOf(Handle.Get(), Child, Kind);
            }
            if (Error != ERROR_SUCCESS)
            {
                KeepFirst(FirstError, Error);
                continue;
            }
            switch (Kind)
            {
            case EEntryKind::Directory:
                Pending.push_back({Child, std::move(Handle), false});
                break;
            case EEntryKind::LinkFollowed:
                // Deleting through this handle would delete the target: the
                // link stays, and so does the directory holding it.
                KeepFirst(FirstError, static_cast<DWORD>(LinkInPathError));
                break;
            default:
                KeepFirst(FirstError, DeleteHeld(Handle));
                break;
            }
        }
    }
    return static_cast<int>(FirstError);
}
