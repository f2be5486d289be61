#include "package/FileSystem.h"

#include "package/DirectoryListingWin.h"
#include "package/WinHandles.h"

#include <windows.h>

#include <vector>

namespace
{
bool IsSeparator(wchar_t C)
{
    return C == L'\\' || C == L'/';
}

// The length of the part of an absolute path that cannot be split further:
// "C:\", "\\server\share\", "\\?\C:\" or "\\?\UNC\server\share\".
std::size_t RootLength(const std::wstring& Path)
{
    std::size_t Start = 0;
    if (Path.compare(0, 4, L"\\\\?\\") == 0)
    {
        Start = 4;
        if (Path.compare(Start, 4, L"UNC\\") != 0)
        {
            return Start + 3;
        }
        Start += 4;
    }
    else if (Path.size() >= 2 && IsSeparator(Path[0]) && IsSeparator(Path[1]))
    {
        Start = 2;
    }
    else
    {
        return 3;
    }
    // Server and share: two components.
    std::size_t End = Start;
    for (int Component = 0; Component < 2 && End < Path.size(); ++Component)
    {
        while (End < Path.size() && !IsSeparator(Path[End]))
        {
            ++End;
        }
        if (End < Path.size())
        {
            ++End;
        }
    }
    return End;
}

std::wstring WithoutTrailingSeparators(std::wstring Path)
{
    const std::size_t Root = RootLength(Path);
    while (Path.size() > Root && IsSeparator(Path.back()))
    {
        Path.pop_back();
    }
    return Path;
}

// The directory above Path, or empty when Path is a root.
std::wstring ParentOf(const std::wstring& Path)
{
    const std::size_t Root = RootLength(Path);
    std::size_t Cut = Path.size();
    while (Cut > Root && !IsSeparator(Path[Cut - 1]))
    {
        --Cut;
    }
    if (Cut <= Root)
    {
        return Cut == Root && Path.size() > Root ? Path.substr(0, Root) : std::wstring();
    }
    return WithoutTrailingSeparators(Path.substr(0, Cut));
}

bool IsDirectory(const std::wstring& Path)
{
    const DWORD Attributes = GetFileAttributesW(Path.c_str());
    return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// CreateDirectoryW's result, with "a directory stands there already" as success.
DWORD CreateOneDirectory(const std::wstring& Path)
{
    if (CreateDirectoryW(Path.c_str(), nullptr))
    {
        return ERROR_SUCCESS;
    }
    const DWORD Error = GetLastError();
    return (Error == ERROR_ALREADY_EXISTS && IsDirectory(Path)) ? ERROR_SUCCESS : Error;
}

bool IsLink(DWORD Attributes)
{
    return (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void KeepFirst(DWORD& First, DWORD Error)
{
    if (First == ERROR_SUCCESS)
    {
        First = Error;
    }
}
} // namespace

bool IsAbsolutePath(const std::wstring& Path)
{
    if (Path.size() >= 3 && Path[1] == L':' && IsSeparator(Path[2]))
    {
        return (Path[0] >= L'A' && Path[0] <= L'Z') || (Path[0] >= L'a' && Path[0] <= L'z');
    }
    return Path.size() >= 3 && IsSeparator(Path[0]) && IsSeparator(Path[1]);
}

int CreateDirectoryTree(const std::wstring& Directory)
{
    if (!IsAbsolutePath(Directory))
    {
        return ERROR_BAD_PATHNAME;
    }
    // Walk up until a directory can be made or is found, then make the
    // missing ones on the way back down.
    std::vector<std::wstring> Missing;
    std::wstring Path = WithoutTrailingSeparators(Directory);
    for (;;)
    {
        const DWORD Error = CreateOneDirectory(Path);
        if (Error == ERROR_SUCCESS)
        {
            break;
        }
        std::wstring Parent = ParentOf(Path);
        if (Error != ERROR_PATH_NOT_FOUND || Parent.empty())
        {
            return static_cast<int>(Error);
        }
        Missing.push_back(std::move(Path));
        Path = std::move(Parent);
    }
    for (auto It = Missing.rbegin(); It != Missing.rend(); ++It)
    {
        const DWORD Error = CreateOneDirectory(*It);
        if (Error != ERROR_SUCCESS)
        {
            return static_cast<int>(Error);
        }
    }
    return 0;
}

EPathState ProbePath(const std::wstring& Path, int& Error)
{
    Error = 0;
    if (!IsAbsolutePath(Path))
    {
        return EPathState::Absent;
    }
    const DWORD Attributes = GetFileAttributesW(Path.c_str());
    DWORD Status = ERROR_SUCCESS;
    if (Attributes == INVALID_FILE_ATTRIBUTES)
    {
        Status = GetLastError();
    }
    else if (IsLink(Attributes))
    {
        // A link exists when its target does: open through it.
        FUniqueHandle Target(CreateFileW(Path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        Status = Target.IsValid() ? ERROR_SUCCESS : GetLastError();
    }
    if (Status == ERROR_SUCCESS)
    {
        return EPathState::Present;
    }
    if (Status == ERROR_FILE_NOT_FOUND || Status == ERROR_PATH_NOT_FOUND)
    {
        return EPathState::Absent;
    }
    Error = static_cast<int>(Status);
    return EPathState::Unknown;
}

#ifndef ERROR_REPARSE_POINT_ENCOUNTERED
#define ERROR_REPARSE_POINT_ENCOUNTERED 4395L
#endif

const int LinkInPathError = ERROR_REPARSE_POINT_ENCOUNTERED;
const int AccessRefusedError = ERROR_ACCESS_DENIED;
const int PathTooLongError = ERROR_FILENAME_EXCED_RANGE;

void FHeldFile::Close()
{
    if (Handle != -1)
    {
        CloseHandle(reinterpret_cast<HANDLE>(Handle));
        Handle = -1;
    }
}

int FindLinkBelow(const std::wstring& Base, const std::wstring& Path)
{
    const std::wstring Root = WithoutTrailingSeparators(Base);
    if (Path.size() <= Root.size() || CompareStringOrdinal(Path.c_str(), static_cast<int>(Root.size()), Root.c_str(),
                                                            static_cast<int>(Root.size()), TRUE) != CSTR_EQUAL ||
        !IsSeparator(Path[Root.size()]))
    {
        return ERROR_BAD_PATHNAME;
    }
    std::size_t Cut = Root.size() + 1;
    for (;;)
    {
        while (Cut < Path.size() && !IsSeparator(Path[Cut]))
        {
            ++Cut;
        }
        // GetFileAttributesW reports a link itself, never its target.
        const DWORD Attributes = GetFileAttributesW(Path.substr(0, Cut).c_str());
        if (Attributes == INVALID_FILE_ATTRIBUTES)
        {
            const DWORD Error = GetLastError();
            if (Error != ERROR_FILE_NOT_FOUND && Error != ERROR_PATH_NOT_FOUND)
            {
                return static_cast<int>(Error);
            }
        }
        else if (IsLink(Attributes))
        {
            return LinkInPathError;
        }
        if (Cut >= Path.size())
        {
            return 0;
        }
        ++Cut;
    }
}

namespace
{
bool SameFile(HANDLE First, HANDLE Second)
{
    BY_HANDLE_FILE_INFORMATION A{};
    BY_HANDLE_FILE_INFORMATION B{};
    return GetFileInformationByHandle(First, &A) && GetFileInformationByHandle(Second, &B) &&
           A.dwVolumeSerialNumber == B.dwVolumeSerialNumber && A.nFileIndexHigh == B.nFileIndexHigh &&
           A.nFileIndexLow == B.nFileIndexLow && (B.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}
} // namespace

FFileWriteResult WriteWholeFile(const std::wstring& Path, const unsigned char* Data, std::size_t Size,
                                FHeldFile& Held)
{
    if (!IsAbsolutePath(Path))
    {
        return {EFileStep::Open, ERROR_BAD_PATHNAME};
    }
    // Others may read while the file is written but neither write, rename nor
    // delete it. A link at the name is refused by the caller beforehand (see
    // package/MachineTree.h); the handles below open the name itself.
    FUniqueHandle File(CreateFileW(Path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!File.IsValid())
    {
        return {EFileStep::Open, static_cast<int>(GetLastError())};
    }
    // One request for anything up to 4 GiB; the bytes go straight from the
    // image's read-only data to the file, with no copy in between.
    constexpr std::size_t LargestRequest = 0xFFFF0000u;
    while (Size > 0)
    {
        const DWORD Request = static_cast<DWORD>(Size < LargestRequest ? Size : LargestRequest);
        DWORD Written = 0;
        if (!WriteFile(File.Get(), Data, Request, &Written, nullptr))
        {
            return {EFileStep::Write, static_cast<int>(GetLastError())};
        }
        if (Written == 0)
        {
            // Accepted without progress: the volume took no more.
            return {EFileStep::Write, ERROR_DISK_FULL};
        }
        Data += Written;
        Size -= Written;
    }
    // The Windows Installer opens the package denying writers, which a
    // handle with write access would make fail: the file ends up held by a
    // read-only handle that shares reading alone. A handle is always open
    // that denies deletion and renaming. Bridge, opened while the writing
    // handle still denies everyone else write access, must share writing
    // with it; once the writer is closed, the final handle shares reading
    // alone, so it cannot be opened at all while anybody else holds the file
    // for writing. Each is checked to be the very file written.
    FUniqueHandle Bridge(CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!Bridge.IsValid() || !SameFile(File.Get(), Bridge.Get()))
    {
        return {EFileStep::Close, static_cast<int>(Bridge.IsValid() ? ERROR_FILE_INVALID : GetLastError())};
    }
    if (!CloseHandle(File.Release()))
    {
        return {EFileStep::Close, static_cast<int>(GetLastError())};
    }
    FUniqueHandle Reading(CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!Reading.IsValid() || !SameFile(Bridge.Get(), Reading.Get()))
    {
        return {EFileStep::Close, static_cast<int>(Reading.IsValid() ? ERROR_FILE_INVALID : GetLastError())};
    }
    Held = FHeldFile(reinterpret_cast<std::intptr_t>(Reading.Release()));
    return {};
}

namespace
{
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

// Deletes what the handle holds (the link itself for a link) once the handle
// is closed, which this does.
DWORD DeleteHeld(FUniqueHandle& Handle)
{
    FILE_DISPOSITION_INFO Disposition{TRUE};
    const DWORD Error = SetFileInformationByHandle(Handle.Get(), FileDispositionInfo, &Disposition,
                                                   sizeof(Disposition))
                            ? ERROR_SUCCESS
                            : GetLastError();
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
    if (IsSeparator(Root.back()))
    {
        return Root.size();
    }
    return IsSeparator(Path[Root.size()]) ? Root.size() + 1 : 0;
}

// Opens and holds every directory from the component of Directory that
// starts at Cut down to Directory itself, refusing a link anywhere on the
// way. The last handle, Directory's, may delete it.
DWORD PinWayDown(std::size_t Cut, const std::wstring& Directory, std::vector<FUniqueHandle>& Way)
{
    for (;;)
    {
        while (Cut < Directory.size() && !IsSeparator(Directory[Cut]))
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
            const std::wstring Child = Path + L"\\" + Entry.Name;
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
