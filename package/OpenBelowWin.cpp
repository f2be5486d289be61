#include "package/OpenBelowWin.h"

#include "package/LinkAttributeWin.h"

#include <winternl.h>

#include <vector>

namespace
{
// The status of an entry marked for deletion while another handle keeps it.
// RtlNtStatusToDosError gives ERROR_ACCESS_DENIED for it, which would make an
// entry on its way out look like one that this run may not open.
constexpr NTSTATUS DeletePendingStatus = static_cast<NTSTATUS>(0xC0000056L);
} // namespace

DWORD OpenBelow(HANDLE Parent, const std::wstring& Name, ACCESS_MASK Access, EOpenBelow How,
                PSECURITY_DESCRIPTOR Descriptor, FUniqueHandle& Handle, EOthersMay Others)
{
    Handle.Reset();
    if (Name.empty() || Name.size() * sizeof(wchar_t) > 0xFFFF || Name.find_first_of(L"\\/") != std::wstring::npos)
    {
        return ERROR_BAD_PATHNAME;
    }
    UNICODE_STRING ObjectName;
    ObjectName.Buffer = const_cast<PWSTR>(Name.c_str());
    ObjectName.Length = static_cast<USHORT>(Name.size() * sizeof(wchar_t));
    ObjectName.MaximumLength = ObjectName.Length;
    OBJECT_ATTRIBUTES Attributes;
    InitializeObjectAttributes(&Attributes, &ObjectName, OBJ_CASE_INSENSITIVE, Parent, Descriptor);
    IO_STATUS_BLOCK Status{};
    const bool bMake = How == EOpenBelow::OpenOrMakeDirectory;
    const bool bDirectory = bMake || How == EOpenBelow::ExistingDirectory;
    // An oplocked object completes the open at once with a success code of
    // its own (STATUS_OPLOCK_BREAK_IN_PROGRESS) instead of waiting, without
    // bound, for the holder to acknowledge the break (ZwCreateFile).
    const ULONG Options = FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT |
                          FILE_COMPLETE_IF_OPLOCKED | (bDirectory ? FILE_DIRECTORY_FILE : 0);
    const ULONG Sharing = FILE_SHARE_READ | FILE_SHARE_WRITE |
                          (Others == EOthersMay::DoAnything ? FILE_SHARE_DELETE : 0);
    HANDLE Opened = nullptr;
    const NTSTATUS Outcome = NtCreateFile(&Opened, Access | SYNCHRONIZE, &Attributes, &Status, nullptr,
                                          FILE_ATTRIBUTE_NORMAL, Sharing, bMake ? FILE_OPEN_IF : FILE_OPEN, Options,
                                          nullptr, 0);
    if (!NT_SUCCESS(Outcome))
    {
        return Outcome == DeletePendingStatus ? ERROR_DELETE_PENDING : RtlNtStatusToDosError(Outcome);
    }
    Handle = FUniqueHandle(Opened);
    return ERROR_SUCCESS;
}

std::wstring FinalPathOf(HANDLE Handle)
{
    std::vector<wchar_t> Buffer(MAX_PATH);
    for (;;)
    {
        const DWORD Length = GetFinalPathNameByHandleW(Handle, Buffer.data(), static_cast<DWORD>(Buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (Length == 0)
        {
            return std::wstring();
        }
        if (Length < Buffer.size())
        {
            return std::wstring(Buffer.data(), Length);
        }
        Buffer.resize(Length + 1);
    }
}

bool HoldsTheEntryItself(HANDLE Handle, const std::wstring& ExpectedPath)
{
    FILE_ATTRIBUTE_TAG_INFO Tag{};
    if (!GetFileInformationByHandleEx(Handle, FileAttributeTagInfo, &Tag, sizeof(Tag)) || IsLink(Tag.FileAttributes))
    {
        return false;
    }
    const std::wstring Final = FinalPathOf(Handle);
    return !Final.empty() && Final.size() == ExpectedPath.size() &&
           CompareStringOrdinal(Final.c_str(), static_cast<int>(Final.size()), ExpectedPath.c_str(),
                                static_cast<int>(ExpectedPath.size()), TRUE) == CSTR_EQUAL;
}

bool HoldsTheSameObject(HANDLE Held, HANDLE Walked, const std::wstring& WalkedPath)
{
    // The file reference numbers alone: GetFileInformationByHandle and the
    // FileIdInfo class would ask each volume for its serial number as well,
    // which the equal final paths have settled already.
    FILE_INTERNAL_INFORMATION HeldNumber{};
    FILE_INTERNAL_INFORMATION WalkedNumber{};
    IO_STATUS_BLOCK Status{};
    return HoldsTheEntryItself(Held, WalkedPath) &&
           NT_SUCCESS(NtQueryInformationFile(Held, &Status, &HeldNumber, sizeof(HeldNumber),
                                             FileInternalInformation)) &&
           NT_SUCCESS(NtQueryInformationFile(Walked, &Status, &WalkedNumber, sizeof(WalkedNumber),
                                             FileInternalInformation)) &&
           HeldNumber.IndexNumber.QuadPart == WalkedNumber.IndexNumber.QuadPart;
}
