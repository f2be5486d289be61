#include "win/MachineLock.h"

#include "log/LogLine.h"
#include "package/LinkAttributeWin.h"
#include "package/MachineOwnedWin.h"
#include "package/OpenBelowWin.h"
#include "package/ProductNames.h"
#include "package/RuntimeIdentity.h"

#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <string>

namespace
{
// Owned by the Administrators, opened by SYSTEM and the Administrators only,
// nothing inherited from Common Files and nothing passed down: the file gets
// the same list of its own when it is made.
constexpr const wchar_t* LockSddl = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";

constexpr EInstallResult AnotherInstallationInProgress = static_cast<EInstallResult>(ERROR_INSTALL_ALREADY_RUNNING);

void LogLockFailure(const wchar_t* Step, DWORD Error)
{
    LogLine(std::wstring(L"FWinApplication: Could not ") + Step + L" the installation lock " +
            SystemErrorText(static_cast<int>(Error)));
}

void LogRefusal(const std::wstring& Path, const std::wstring& Reason)
{
    LogLine(L"FWinApplication: Not using the installation lock " + QuotedPath(Path) + L": " + Reason);
}

// Opens the lock's folder or file itself (a link at its name is opened as the
// link), without sharing deletion, and makes it with the lock's descriptor
// when it does not exist: a folder that another run makes at the same moment
// is opened, a file is made by exactly one run and opened by the others. The
// folder is opened for listing as well: only an open with read, write or
// delete access takes part in the sharing check of a rename, so an open for
// its descriptor alone would not keep the folder from being renamed.
DWORD OpenOrMake(const std::wstring& Path, bool bFolder, SECURITY_ATTRIBUTES& Attributes, FUniqueHandle& Handle)
{
    const DWORD Access = bFolder ? READ_CONTROL | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES
                                 : GENERIC_READ | GENERIC_WRITE;
    const DWORD Share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const DWORD Flags = FILE_FLAG_OPEN_REPARSE_POINT | (bFolder ? FILE_FLAG_BACKUP_SEMANTICS : 0);
    // Open, make when missing, open again: a folder or file that another
    // process removes in between is made again, at most twice.
    DWORD Error = ERROR_FILE_NOT_FOUND;
    for (int Attempt = 0; Attempt < 3 && IsMissing(Error); ++Attempt)
    {
        *Handle.Receive() = CreateFileW(Path.c_str(), Access, Share, nullptr, OPEN_EXISTING, Flags, nullptr);
        if (Handle.IsValid())
        {
            return ERROR_SUCCESS;
        }
        Error = GetLastError();
        if (!IsMissing(Error))
        {
            return Error;
        }
        if (bFolder)
        {
            if (!CreateDirectoryW(Path.c_str(), &Attributes) && GetLastError() != ERROR_ALREADY_EXISTS)
            {
                return GetLastError();
            }
            continue;
        }
        *Handle.Receive() = CreateFileW(Path.c_str(), Access, Share, &Attributes, CREATE_NEW, Flags, nullptr);
        if (Handle.IsValid())
        {
            return ERROR_SUCCESS;
        }
        Error = GetLastError() == ERROR_FILE_EXISTS ? ERROR_FILE_NOT_FOUND : GetLastError();
    }
    return Error;
}

// Why the object at Path, opened as Handle, is not one the lock may live in;
// empty when it is: a plain folder, or a file of at most the mark's one byte
// that lies in the folder held (ExpectedFinalPath), each the machine's own,
// the file open to nobody else.
std::wstring RefusalOf(const std::wstring& Path, HANDLE Handle, bool bFolder, const std::wstring& ExpectedFinalPath)
{
    FILE_ATTRIBUTE_TAG_INFO Attributes{};
    FILE_STANDARD_INFO Standard{};
    if (!GetFileInformationByHandleEx(Handle, FileAttributeTagInfo, &Attributes, sizeof(Attributes)) ||
        !GetFileInformationByHandleEx(Handle, FileStandardInfo, &Standard, sizeof(Standard)))
    {
        return L"it cannot be read " + SystemErrorText(static_cast<int>(GetLastError()));
    }
    // A link is seen on the handle; where the platform opens a link's target
    // all the same, at the name (a folder's) or by where the handle lies (a
    // file's, which must be the held folder's child of that name).
    const DWORD NameAttributes = GetFileAttributesW(Path.c_str());
    if (IsLink(Attributes.FileAttributes) || (NameAttributes != INVALID_FILE_ATTRIBUTES && IsLink(NameAttributes)))
    {
        return L"a link stands at its name";
    }
    if ((Standard.Directory != FALSE) != bFolder)
    {
        return bFolder ? L"it is not a folder" : L"it is not a file";
    }
    if (!bFolder)
    {
        const std::wstring Final = FinalPathOf(Handle);
        if (Final.empty() || ExpectedFinalPath.empty() ||
            CompareStringOrdinal(Final.c_str(), static_cast<int>(Final.size()), ExpectedFinalPath.c_str(),
                                 static_cast<int>(ExpectedFinalPath.size()), TRUE) != CSTR_EQUAL)
        {
            return L"it opens " + QuotedPath(Final) + L", not a file in the lock's folder";
        }
        // The lock's mark is its one byte; a longer file is someone's data,
        // which marking would cut.
        if (Standard.EndOfFile.QuadPart > 1)
        {
            return L"it holds " + std::to_wstring(Standard.EndOfFile.QuadPart) + L" bytes, more than a lock's";
        }
    }
    std::wstring Outsider;
    const DWORD Read = FindOutsider(Handle, bFolder ? RightsThatChange : EveryRight, Outsider);
    if (Read != ERROR_SUCCESS)
    {
        return L"its owner and access list cannot be read " + SystemErrorText(static_cast<int>(Read));
    }
    if (!Outsider.empty())
    {
        return Outsider + (bFolder ? L" may change it" : L" may open it");
    }
    return L"";
}

// Asks for the lock once, without waiting: ERROR_SUCCESS when it is taken,
// ERROR_LOCK_VIOLATION while another holds it, or another error.
DWORD TryLock(HANDLE File)
{
    OVERLAPPED Range{};
    if (LockFileEx(File, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &Range))
    {
        return ERROR_SUCCESS;
    }
    const DWORD Error = GetLastError();
    return Error == ERROR_IO_PENDING ? ERROR_LOCK_VIOLATION : Error;
}

bool SetLength(HANDLE File, LONGLONG Length)
{
    FILE_END_OF_FILE_INFO End{};
    End.EndOfFile.QuadPart = Length;
    return SetFileInformationByHandle(File, FileEndOfFileInfo, &End, sizeof(End)) != FALSE;
}
} // namespace

bool MachineLockFolder(std::wstring& Folder)
{
    FCoTaskMemString Common;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_ProgramFilesCommon, 0, nullptr, Common.Receive())) ||
        Common.Get() == nullptr)
    {
        return false;
    }
    Folder = std::wstring(Common.Get()) + L"\\" + MachineLockFolderName;
    return true;
}

std::wstring MachineLockFileIn(const std::wstring& Folder)
{
    return Folder + L"\\" + MachineLockFileStem + RuntimeFamilyUpgradeCode + MachineLockFileExtension;
}

bool MachineLockFile(std::wstring& File)
{
    std::wstring Folder;
    if (!MachineLockFolder(Folder))
    {
        return false;
    }
    File = MachineLockFileIn(Folder);
    return true;
}

FMachineLock::FMachineLock(std::uint32_t InWaitMilliseconds) : WaitMilliseconds(InWaitMilliseconds) {}

FMachineLock::~FMachineLock()
{
    Release();
}

bool FMachineLock::OpenLockFile()
{
    std::wstring FolderPath;
    if (!MachineLockFolder(FolderPath))
    {
        LogLockFailure(L"find", ERROR_PATH_NOT_FOUND);
        return false;
    }
    const std::wstring FilePath = MachineLockFileIn(FolderPath);
    FLocalMemory Descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(LockSddl, SDDL_REVISION_1,
                                                              Descriptor.ReceiveAs<void>(), nullptr))
    {
        LogLockFailure(L"describe", GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES Attributes{sizeof(Attributes), Descriptor.Get(), FALSE};
    struct FPart
    {
        const std::wstring& Path;
        bool bFolder;
        FUniqueHandle& Handle;
    };
    std::wstring FolderFinalPath;
    for (const FPart Part : {FPart{FolderPath, true, Folder}, FPart{FilePath, false, File}})
    {
        const DWORD Opened = OpenOrMake(Part.Path, Part.bFolder, Attributes, Part.Handle);
        if (Opened != ERROR_SUCCESS)
        {
            LogLockFailure(L"open", Opened);
            Part.Handle.Reset();
            return false;
        }
        if (Part.bFolder)
        {
            FolderFinalPath = FinalPathOf(Folder.Get());
        }
        const std::wstring Expected =
            FolderFinalPath.empty() ? L"" : FolderFinalPath + L"\\" + FilePath.substr(FolderPath.size() + 1);
        const std::wstring Refusal = RefusalOf(Part.Path, Part.Handle.Get(), Part.bFolder, Expected);
        if (!Refusal.empty())
        {
            LogRefusal(Part.Path, Refusal);
            Folder.Reset();
            File.Reset();
            return false;
        }
    }
    return true;
}

// The file's length tells whether the holder before this run gave the lock
// up: a holder that was killed left it at 1. The mark only tells; a lock
// whose mark cannot be read or set is held all the same.
void FMachineLock::MarkTaken()
{
    LARGE_INTEGER Length{};
    if (!GetFileSizeEx(File.Get(), &Length))
    {
        LogLockFailure(L"read", GetLastError());
    }
    else if (Length.QuadPart != 0)
    {
        // What it left half done is found by the detection that follows.
        LogLine(L"FWinApplication: The previous installation ended without releasing its lock; taking it over");
    }
    if (!SetLength(File.Get(), 1))
    {
        LogLockFailure(L"mark", GetLastError());
    }
}

bool FMachineLock::Acquire(EInstallResult& Failure)
{
    if (bHeld)
    {
        return true;
    }
    if (!File.IsValid() && !OpenLockFile())
    {
        Failure = InstallerInitFailed;
        return false;
    }
    DWORD Locked = TryLock(File.Get());
    if (Locked == ERROR_LOCK_VIOLATION)
    {
        LogLine(L"FWinApplication: Another installation is in progress; waiting for it to finish");
        FlushLogFile();
        const ULONGLONG Start = GetTickCount64();
        ULONGLONG Waited = 0;
        while (Locked == ERROR_LOCK_VIOLATION && Waited < WaitMilliseconds)
        {
            Sleep(static_cast<DWORD>(std::min<ULONGLONG>(MachineLockRetryMilliseconds, WaitMilliseconds - Waited)));
            Locked = TryLock(File.Get());
            Waited = GetTickCount64() - Start;
        }
    }
    if (Locked == ERROR_LOCK_VIOLATION)
    {
        LogLine(L"FWinApplication: Another installation is still in progress; giving up");
        Failure = AnotherInstallationInProgress;
        return false;
    }
    if (Locked != ERROR_SUCCESS)
    {
        LogLockFailure(L"wait for", Locked);
        Failure = InstallerInitFailed;
        return false;
    }
    bHeld = true;
    MarkTaken();
    return true;
}

void FMachineLock::Release()
{
    if (bHeld)
    {
        SetLength(File.Get(), 0);
        OVERLAPPED Range{};
        UnlockFileEx(File.Get(), 0, 1, 0, &Range);
        bHeld = false;
    }
}
