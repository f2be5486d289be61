#include "win/FWinApplication.h"

#include "app/PropertyText.h"
#include "log/LogLine.h"
#include "package/TextRules.h"
#include "package/WinHandles.h"
#include "registry/FRegistrationStore.h"
#include "registry/FRegistryHandle.h"
#include "registry/RegistryListing.h"

#include <cstddef>
#include <cstring>
#include <vector>

// A repair registers a placeholder id through its relaunched reinstall and
// unregisters it itself afterwards. Beside the registration store, under
// RepairPlaceholders, it first records the id with the process that owns it:
// REG_BINARY, the owner's process id (4 bytes) and creation time (a FILETIME,
// 8 bytes), so that a reused process id is not taken for the owner. An
// elevated run, under the machine-wide lock, unregisters the placeholder of
// every record whose owner is gone: that run died before it could.

namespace
{
constexpr const wchar_t* PlaceholderRecordPath = L"SOFTWARE\\Quorvel Studios\\QPL\\RepairPlaceholders";
// The id a repair registers while it removes the installed products.
constexpr const wchar_t* ManualPlaceholderId = L"Manual";

struct FPlaceholderOwner
{
    DWORD ProcessId = 0;
    FILETIME Creation{};
};
static_assert(sizeof(DWORD) + sizeof(FILETIME) == 12, "the record's layout is 12 bytes");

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

// Whether the record is one this program writes (REG_BINARY, 12 bytes), and
// its owner.
bool ReadOwner(IRegistryApi& Api, HKEY Records, const std::wstring& Name, FPlaceholderOwner& Owner)
{
    BYTE Data[12] = {};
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

void DeleteRecord(IRegistryApi& Api, const std::wstring& Name)
{
    FRegistryHandle Records(Api);
    if (Records.Open(HKEY_LOCAL_MACHINE, PlaceholderRecordPath, KEY_SET_VALUE) == ERROR_SUCCESS)
    {
        Api.DeleteValue(Records.Get(), Name.c_str());
    }
}
} // namespace

// The reinstall of a repair is started with its placeholder id; should the
// repair die before the reinstall gets here, the reinstall leaves the record
// alone: it is about to register that id, and the record is what lets a later
// run take it away again. The id is read as the run reads its own product id,
// before that reading takes it out of the property text; a run that asks
// later (taking the lock back after a relaunch) finds no id there and owns no
// placeholder, which holds: a repair's reinstall finds the runtime just
// removed, so it has nothing to repair and relaunches nothing.
bool FWinApplication::IsOwnPlaceholder(const std::wstring& Name) const
{
    const std::wstring Key = L"productid=";
    const std::size_t Position = FindToken(LowerMsiProperties, Key);
    return Position != std::wstring::npos &&
           ValueFrom(LowerMsiProperties, Position + Key.size()) == LowerAsciiCopy(Name);
}

bool FWinApplication::HasPlaceholderRecord(const std::wstring& Name) const
{
    FRegistryHandle Records(*RegistryApi);
    FPlaceholderOwner Owner;
    return !Name.empty() && Records.Open(HKEY_LOCAL_MACHINE, PlaceholderRecordPath, KEY_READ) == ERROR_SUCCESS &&
           ReadOwner(*RegistryApi, Records.Get(), Name, Owner);
}

// The records are opened once for the whole list: an uninstall reads every
// registered id.
void FWinApplication::DropPlaceholderIds(std::vector<std::wstring>& Names, std::size_t First) const
{
    FRegistryHandle Records(*RegistryApi);
    if (Records.Open(HKEY_LOCAL_MACHINE, PlaceholderRecordPath, KEY_READ) != ERROR_SUCCESS)
    {
        return;
    }
    for (auto Name = Names.begin() + static_cast<std::ptrdiff_t>(First); Name != Names.end();)
    {
        FPlaceholderOwner Owner;
        if (!Name->empty() && ReadOwner(*RegistryApi, Records.Get(), *Name, Owner))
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

void FWinApplication::RecordPlaceholderId(const std::wstring& PlaceholderId)
{
    FPlaceholderOwner Owner;
    Owner.ProcessId = GetCurrentProcessId();
    CreationTimeOf(GetCurrentProcess(), Owner.Creation);
    BYTE Data[12] = {};
    std::memcpy(Data, &Owner.ProcessId, sizeof(DWORD));
    std::memcpy(Data + sizeof(DWORD), &Owner.Creation, sizeof(FILETIME));
    FRegistryHandle Records(*RegistryApi);
    if (Records.Create(HKEY_LOCAL_MACHINE, PlaceholderRecordPath, KEY_SET_VALUE) == ERROR_SUCCESS)
    {
        RegistryApi->SetValue(Records.Get(), PlaceholderId.c_str(), 0, REG_BINARY, Data, sizeof(Data));
    }
}

bool FWinApplication::UnregisterProduct(const std::wstring& Id)
{
    const FRegistrationStore Store(*RegistryApi, *RegistryKeyFactory);
    const bool bGone = Store.UnregisterProduct(Id);
    // A placeholder's record goes with its registration, and only then: while
    // the registration stays, the record lets a later run take it away. With
    // no store at all (a repair whose reinstall failed on a machine that never
    // had one) nothing is registered, and the record goes too.
    if (bGone || Store.IsMissing())
    {
        DeleteRecord(*RegistryApi, Id);
    }
    return bGone;
}

void FWinApplication::RemovePlaceholdersOfDeadRuns()
{
    std::vector<std::wstring> Names;
    {
        FRegistryHandle Records(*RegistryApi);
        if (Records.Open(HKEY_LOCAL_MACHINE, PlaceholderRecordPath, KEY_READ) != ERROR_SUCCESS)
        {
            return;
        }
        ListEveryValueName(*RegistryApi, Records.Get(), Names);
        for (auto Name = Names.begin(); Name != Names.end();)
        {
            FPlaceholderOwner Owner;
            const bool bReadable = ReadOwner(*RegistryApi, Records.Get(), *Name, Owner);
            // A record this program did not write (it writes only whole
            // ones, and a value is never written in part) says nothing about
            // whose the registration of that name is: both stay, since
            // unregistering a real product could later take the runtime
            // from under it.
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
            const bool bOwn = IsOwnPlaceholder(*Name) && *Name != ManualPlaceholderId;
            Name = bOwnerAlive || bOwn ? Names.erase(Name) : Name + 1;
        }
    }
    for (const std::wstring& Name : Names)
    {
        // Never the empty name: the default value would name no placeholder.
        if (Name.empty())
        {
            DeleteRecord(*RegistryApi, Name);
            continue;
        }
        LogLine(L"FWinApplication: Unregistering the placeholder productid of a repair that did not finish " + Name);
        // A placeholder its reinstall never registered has only the record to go.
        if (!UnregisterProduct(Name) &&
            !FRegistrationStore(*RegistryApi, *RegistryKeyFactory).CountsAsRegistered(Name))
        {
            DeleteRecord(*RegistryApi, Name);
        }
    }
}
