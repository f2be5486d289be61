#include "win/MachineLock.h"

#include "log/LogLine.h"
#include "package/RuntimeIdentity.h"

#include <sddl.h>

#include <string>

namespace
{
constexpr const wchar_t* NamespaceName = L"QuorvelPlatformInstaller";
constexpr const wchar_t* MutexPrefix = L"RuntimeFamily-";
// SYSTEM and the Administrators only, not inherited from anywhere.
constexpr const wchar_t* LockSddl = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";

constexpr EInstallResult AnotherInstallationInProgress = static_cast<EInstallResult>(ERROR_INSTALL_ALREADY_RUNNING);

// Windows sets an error code on every failure of CreateBoundaryDescriptorW.
// Wine 8 answers null without one: it has no private namespaces at all.
bool PlatformLacksPrivateNamespaces(HANDLE Boundary, DWORD Error)
{
    return Boundary == nullptr && (Error == ERROR_SUCCESS || Error == ERROR_CALL_NOT_IMPLEMENTED);
}

void LogLockFailure(const wchar_t* Step, DWORD Error)
{
    LogLine(std::wstring(L"FWinApplication: Could not ") + Step + L" the installation lock " +
            SystemErrorText(static_cast<int>(Error)));
}
} // namespace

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

    SetLastError(ERROR_SUCCESS);
    *Boundary.Receive() = CreateBoundaryDescriptorW(NamespaceName, 0);
    const DWORD BoundaryError = GetLastError();
    std::wstring MutexName;
    if (PlatformLacksPrivateNamespaces(Boundary.Get(), BoundaryError))
    {
        MutexName = std::wstring(L"Global\\") + NamespaceName + L"-" + MutexPrefix + RuntimeFamilyUpgradeCode;
    }
    else
    {
        BYTE AdministratorsSid[SECURITY_MAX_SID_SIZE];
        DWORD SidSize = sizeof(AdministratorsSid);
        if (!Boundary.IsValid() || !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, AdministratorsSid, &SidSize))
        {
            LogLockFailure(L"bound", Boundary.IsValid() ? GetLastError() : BoundaryError);
            return false;
        }
        // The call may move the descriptor to grow it: the owner takes back
        // whatever it answers.
        HANDLE Grown = Boundary.Release();
        const BOOL Added = AddSIDToBoundaryDescriptor(&Grown, AdministratorsSid);
        const DWORD AddError = GetLastError();
        *Boundary.Receive() = Grown;
        if (!Added)
        {
            LogLockFailure(L"bound", AddError);
            return false;
        }
        // Only a process whose token holds the Administrators group can create
        // the namespace; whoever comes second opens the one that exists.
        *Namespace.Receive() = CreatePrivateNamespaceW(&Attributes, Boundary.Get(), NamespaceName);
        if (!Namespace.IsValid() && GetLastError() == ERROR_ALREADY_EXISTS)
        {
            *Namespace.Receive() = OpenPrivateNamespaceW(Boundary.Get(), NamespaceName);
        }
        if (!Namespace.IsValid())
        {
            LogLockFailure(L"open the namespace of", GetLastError());
            return false;
        }
        MutexName = std::wstring(NamespaceName) + L"\\" + MutexPrefix + RuntimeFamilyUpgradeCode;
    }
    *Mutex.Receive() = CreateMutexW(&Attributes, FALSE, MutexName.c_str());
    if (!Mutex.IsValid())
    {
        LogLockFailure(L"create", GetLastError());
        return false;
    }
    return true;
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
