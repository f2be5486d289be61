#include "win/MachineLock.h"

#include "log/LogLine.h"
#include "package/ProductNames.h"
#include "package/RuntimeIdentity.h"

#include <aclapi.h>
#include <sddl.h>

#include <string>

namespace
{
// Owned by the Administrators, opened by SYSTEM and the Administrators only,
// not inherited from anywhere. Only a token in which the Administrators group
// is enabled may name it as the owner.
constexpr const wchar_t* LockSddl = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";

constexpr EInstallResult AnotherInstallationInProgress = static_cast<EInstallResult>(ERROR_INSTALL_ALREADY_RUNNING);

// What the first run of an epoch publishes in the shared section: the part of
// the mutex's name nobody could know before it was written.
struct FLockEpoch
{
    volatile LONG bPublished;
    wchar_t MutexSuffix[40];
};

void LogLockFailure(const wchar_t* Step, DWORD Error)
{
    LogLine(std::wstring(L"FWinApplication: Could not ") + Step + L" the installation lock " +
            SystemErrorText(static_cast<int>(Error)));
}

// An object that existed before this run asked for it is used only when
// SYSTEM or the Administrators own it; anything else was made by someone who
// wants to hold the lock or hand runs an object they control.
bool IsOwnedByTheMachine(HANDLE Object)
{
    PSID Owner = nullptr;
    FLocalMemory Descriptor;
    if (GetSecurityInfo(Object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &Owner, nullptr, nullptr, nullptr,
                        Descriptor.ReceiveAs<void>()) != ERROR_SUCCESS ||
        Owner == nullptr)
    {
        return false;
    }
    return IsWellKnownSid(Owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(Owner, WinLocalSystemSid);
}

bool TrustExisting(HANDLE Object, DWORD CreateError)
{
    if (CreateError != ERROR_ALREADY_EXISTS || IsOwnedByTheMachine(Object))
    {
        return true;
    }
    LogLine(L"FWinApplication: The installation lock was made by neither SYSTEM nor the Administrators; not using it");
    return false;
}

bool WaitUntilPublished(const FLockEpoch& Epoch, std::uint32_t Milliseconds)
{
    const ULONGLONG Start = GetTickCount64();
    while (InterlockedCompareExchange(const_cast<volatile LONG*>(&Epoch.bPublished), 0, 0) == 0)
    {
        if (GetTickCount64() - Start > Milliseconds)
        {
            return false;
        }
        Sleep(10);
    }
    return true;
}
} // namespace

std::wstring MachineLockSectionName()
{
    return std::wstring(MachineLockNamePrefix) + RuntimeFamilyUpgradeCode;
}

FMachineLock::FMachineLock(std::uint32_t InWaitMilliseconds) : WaitMilliseconds(InWaitMilliseconds) {}

FMachineLock::~FMachineLock()
{
    Release();
}

bool FMachineLock::OpenLockObject()
{
    FLocalMemory Descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(LockSddl, SDDL_REVISION_1,
                                                              Descriptor.ReceiveAs<void>(), nullptr))
    {
        LogLockFailure(L"describe", GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES Attributes{sizeof(Attributes), Descriptor.Get(), FALSE};

    // The section lives while any run holds or waits (each keeps its handle)
    // and names the epoch's mutex. Only a process with the right to create
    // global objects can make a global section, which a standard user lacks.
    const std::wstring SectionName = MachineLockSectionName();
    SetLastError(ERROR_SUCCESS);
    *Section.Receive() = CreateFileMappingW(INVALID_HANDLE_VALUE, &Attributes, PAGE_READWRITE, 0, sizeof(FLockEpoch),
                                            SectionName.c_str());
    const DWORD SectionError = GetLastError();
    if (!Section.IsValid())
    {
        LogLockFailure(L"create", SectionError);
        return false;
    }
    if (!TrustExisting(Section.Get(), SectionError))
    {
        return false;
    }
    *View.Receive() = MapViewOfFile(Section.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(FLockEpoch));
    if (!View.IsValid())
    {
        LogLockFailure(L"map", GetLastError());
        return false;
    }
    auto& Epoch = *static_cast<FLockEpoch*>(View.Get());
    if (SectionError != ERROR_ALREADY_EXISTS)
    {
        // The first run of an epoch: no other run holds or waits. A name
        // nobody can guess means nobody could have made the mutex before it.
        GUID Random{};
        if (CoCreateGuid(&Random) != S_OK || StringFromGUID2(Random, Epoch.MutexSuffix, 40) == 0)
        {
            LogLockFailure(L"name", ERROR_INVALID_DATA);
            return false;
        }
        InterlockedExchange(&Epoch.bPublished, 1);
    }
    else if (!WaitUntilPublished(Epoch, WaitMilliseconds))
    {
        LogLockFailure(L"read", WAIT_TIMEOUT);
        return false;
    }
    const std::wstring MutexName = SectionName + L"-" + Epoch.MutexSuffix;
    SetLastError(ERROR_SUCCESS);
    *Mutex.Receive() = CreateMutexW(&Attributes, FALSE, MutexName.c_str());
    const DWORD MutexError = GetLastError();
    if (!Mutex.IsValid())
    {
        LogLockFailure(L"create", MutexError);
        return false;
    }
    return TrustExisting(Mutex.Get(), MutexError);
}

bool FMachineLock::Acquire(EInstallResult& Failure)
{
    if (bHeld)
    {
        return true;
    }
    if (!Mutex.IsValid() && !OpenLockObject())
    {
        Failure = InstallerInitFailed;
        return false;
    }
    DWORD Wait = WaitForSingleObject(Mutex.Get(), 0);
    if (Wait == WAIT_TIMEOUT)
    {
        LogLine(L"FWinApplication: Another installation is in progress; waiting for it to finish");
        FlushLogFile();
        Wait = WaitForSingleObject(Mutex.Get(), WaitMilliseconds);
    }
    switch (Wait)
    {
    case WAIT_OBJECT_0:
        bHeld = true;
        return true;
    case WAIT_ABANDONED:
        // The holder ended without releasing it: killed, or the machine lost
        // power. What it left half done is found by the detection that follows.
        LogLine(L"FWinApplication: The previous installation ended without releasing its lock; taking it over");
        bHeld = true;
        return true;
    case WAIT_TIMEOUT:
        LogLine(L"FWinApplication: Another installation is still in progress; giving up");
        Failure = AnotherInstallationInProgress;
        return false;
    default:
        LogLockFailure(L"wait for", GetLastError());
        Failure = InstallerInitFailed;
        return false;
    }
}

void FMachineLock::Release()
{
    if (bHeld)
    {
        ReleaseMutex(Mutex.Get());
        bHeld = false;
    }
}
