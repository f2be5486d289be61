#include "win/PlaceholderRecords.h"

#include "log/LogLine.h"
#include "package/PathJoin.h"
#include "package/ProductNames.h"
#include "package/TextRules.h"
#include "package/WinHandles.h"
#include "registry/FRegistryHandle.h"
#include "registry/RegistryListing.h"

#include <tlhelp32.h>

#include <cstring>

namespace
{
const std::wstring RecordsPath = JoinPath(ProductRecordPath, PlaceholderRecordsKey);

struct FPlaceholderOwner
{
    DWORD ProcessId = 0;
    FILETIME Creation{};
};
constexpr std::size_t RecordSize = sizeof(DWORD) + sizeof(FILETIME);
static_assert(RecordSize == 12, "the record's layout is 12 bytes");

bool CreationTimeOf(HANDLE Process, FILETIME& Creation)
{
    FILETIME Exit{};
    FILETIME Kernel{};
    FILETIME User{};
    return GetProcessTimes(Process, &Creation, &Exit, &Kernel, &User) != 0;
}

// Whether the process that wrote the record still runs. A process that exists
// but cannot be asked (access denied) counts as alive: its placeholder is left
// for a later run rather than taken from a repair still in progress.
bool OwnerIsAlive(const FPlaceholderOwner& Owner)
{
    const FUniqueHandle Process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, Owner.ProcessId));
    if (!Process.IsValid())
    {
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    FILETIME Creation{};
    DWORD ExitCode = 0;
    if (!CreationTimeOf(Process.Get(), Creation) || !GetExitCodeProcess(Process.Get(), &ExitCode))
    {
        return true;
    }
    return ExitCode == STILL_ACTIVE && Creation.dwLowDateTime == Owner.Creation.dwLowDateTime &&
           Creation.dwHighDateTime == Owner.Creation.dwHighDateTime;
}

// Whether a process started by the owner runs. A process names its parent by
// process id alone, which a later process may reuse; a child started before
// the owner is that earlier process's, not the owner's.
bool ChildOfOwnerRuns(const FPlaceholderOwner& Owner)
{
    const FUniqueHandle Snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!Snapshot.IsValid())
    {
        return true;
    }
    PROCESSENTRY32W Entry{};
    Entry.dwSize = sizeof(Entry);
    for (BOOL bEntry = Process32FirstW(Snapshot.Get(), &Entry); bEntry; bEntry = Process32NextW(Snapshot.Get(), &Entry))
    {
        if (Entry.th32ParentProcessID != Owner.ProcessId || Entry.th32ProcessID == Owner.ProcessId)
        {
            continue;
        }
        const FUniqueHandle Child(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, Entry.th32ProcessID));
        if (!Child.IsValid())
        {
            if (GetLastError() == ERROR_ACCESS_DENIED)
            {
                return true;
            }
            continue;
        }
        FILETIME Creation{};
        DWORD ExitCode = 0;
        if (!CreationTimeOf(Child.Get(), Creation) || !GetExitCodeProcess(Child.Get(), &ExitCode))
        {
            return true;
        }
        if (ExitCode == STILL_ACTIVE && CompareFileTime(&Creation, &Owner.Creation) >= 0)
        {
            return true;
        }
    }
    return false;
}

// Whether the record is one this program writes (REG_BINARY, 12 bytes), and
// its owner.
bool ReadOwner(IRegistryApi& Api, HKEY Records, const std::wstring& Name, FPlaceholderOwner& Owner)
{
    BYTE Data[RecordSize] = {};
    DWORD Type = REG_NONE;
    DWORD Size = sizeof(Data);
    if (Api.QueryValue(Records, Name.c_str(), nullptr, &Type, Data, &Size) != ERROR_SUCCESS || Type != REG_BINARY ||
        Size != sizeof(Data))
    {
        return false;
    }
    std::memcpy(&Owner.ProcessId, Data, sizeof(DWORD));
    std::memcpy(&Owner.Creation, Data + sizeof(DWORD), sizeof(FILETIME));
    return true;
}
} // namespace

void FPlaceholderRecords::Record(const std::wstring& Id) const
{
    FPlaceholderOwner Owner;
    Owner.ProcessId = GetCurrentProcessId();
    CreationTimeOf(GetCurrentProcess(), Owner.Creation);
    BYTE Data[RecordSize] = {};
    std::memcpy(Data, &Owner.ProcessId, sizeof(DWORD));
    std::memcpy(Data + sizeof(DWORD), &Owner.Creation, sizeof(FILETIME));
    FRegistryHandle Records(Api);
    if (Records.Create(HKEY_LOCAL_MACHINE, RecordsPath, KEY_SET_VALUE) == ERROR_SUCCESS)
    {
        Api.SetValue(Records.Get(), Id.c_str(), 0, REG_BINARY, Data, sizeof(Data));
    }
}

bool FPlaceholderRecords::Has(const std::wstring& Id) const
{
    FRegistryHandle Records(Api);
    FPlaceholderOwner Owner;
    return !Id.empty() && Records.Open(HKEY_LOCAL_MACHINE, RecordsPath, KEY_READ) == ERROR_SUCCESS &&
           ReadOwner(Api, Records.Get(), Id, Owner);
}

void FPlaceholderRecords::DropFrom(std::vector<std::wstring>& Names, std::size_t First) const
{
    FRegistryHandle Records(Api);
    if (Records.Open(HKEY_LOCAL_MACHINE, RecordsPath, KEY_READ) != ERROR_SUCCESS)
    {
        return;
    }
    for (auto Name = Names.begin() + static_cast<std::ptrdiff_t>(First); Name != Names.end();)
    {
        FPlaceholderOwner Owner;
        if (!Name->empty() && ReadOwner(Api, Records.Get(), *Name, Owner))
        {
            LogLine(L"FWinApplication: " + *Name + L" is the placeholder productid of a repair, not a product");
            Name = Names.erase(Name);
        }
        else
        {
            ++Name;
        }
    }
}

void FPlaceholderRecords::Delete(const std::wstring& Id) const
{
    FRegistryHandle Records(Api);
    if (Records.Open(HKEY_LOCAL_MACHINE, RecordsPath, KEY_SET_VALUE) == ERROR_SUCCESS)
    {
        Api.DeleteValue(Records.Get(), Id.c_str());
    }
}

bool FPlaceholderRecords::OwnersChildRuns(const std::wstring& Id) const
{
    FRegistryHandle Records(Api);
    FPlaceholderOwner Owner;
    return !Id.empty() && Records.Open(HKEY_LOCAL_MACHINE, RecordsPath, KEY_READ) == ERROR_SUCCESS &&
           ReadOwner(Api, Records.Get(), Id, Owner) && ChildOfOwnerRuns(Owner);
}

std::vector<std::wstring> FPlaceholderRecords::OfDeadOwners(const std::optional<std::wstring>& OwnProductId) const
{
    std::vector<std::wstring> Names;
    FRegistryHandle Records(Api);
    if (Records.Open(HKEY_LOCAL_MACHINE, RecordsPath, KEY_READ) != ERROR_SUCCESS)
    {
        return Names;
    }
    ListEveryValueName(Api, Records.Get(), Names);
    for (auto Name = Names.begin(); Name != Names.end();)
    {
        FPlaceholderOwner Owner;
        const bool bReadable = ReadOwner(Api, Records.Get(), *Name, Owner);
        // A record this program did not write (it writes only whole ones, and
        // a value is never written in part) says nothing about whose the
        // registration of that name is: both stay, since unregistering a real
        // product could later take the runtime from under it.
        if (!bReadable && !Name->empty())
        {
            LogLine(L"FWinApplication: Leaving the placeholder record " + *Name +
                    L" and its registration alone: the record is not one this program writes");
            Name = Names.erase(Name);
            continue;
        }
        const bool bOwnerAlive = bReadable && OwnerIsAlive(Owner);
        // Only a repair's reinstall is started with its placeholder as its
        // id; "Manual" on a command line is a product of its own, and the
        // record of a dead repair's "Manual" must go before it registers.
        const bool bOwn = OwnProductId && *OwnProductId == LowerAsciiCopy(*Name) && *Name != ManualId;
        Name = bOwnerAlive || bOwn ? Names.erase(Name) : Name + 1;
    }
    return Names;
}
