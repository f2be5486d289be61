#include "StepDebugger.h"

#include "package/WinHandles.h"
#include "tests/wine/support/WineTestSupport.h"

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <cstdint>
#include <functional>
#include <map>

#include <tlhelp32.h>

namespace
{
enum class EArgument
{
    None,
    Rcx,
    Rdx,
    R8,
};

// A function that changes the machine, as the product links or loads it.
struct FWatched
{
    const wchar_t* Module;
    const char* Function;
    EArgument Label; // the string argument that names what it changes
};

const FWatched Watched[] = {
    {L"advapi32.dll", "RegCreateKeyExW", EArgument::Rdx},
    {L"advapi32.dll", "RegSetValueExW", EArgument::Rdx},
    {L"advapi32.dll", "RegDeleteValueW", EArgument::Rdx},
    {L"advapi32.dll", "RegDeleteKeyExW", EArgument::Rdx},
    {L"advapi32.dll", "RegDeleteTreeW", EArgument::Rdx},
    {L"kernel32.dll", "CreateFileW", EArgument::Rcx},
    {L"kernel32.dll", "CreateDirectoryW", EArgument::Rcx},
    {L"kernel32.dll", "RemoveDirectoryW", EArgument::Rcx},
    {L"kernel32.dll", "DeleteFileW", EArgument::Rcx},
    {L"kernel32.dll", "MoveFileExW", EArgument::Rcx},
    {L"kernel32.dll", "SetFileInformationByHandle", EArgument::None},
    {L"kernel32.dll", "CreateMutexW", EArgument::R8},
    {L"kernel32.dll", "ReleaseMutex", EArgument::None},
    {L"msi.dll", "MsiInstallProductW", EArgument::Rdx},
    {L"msi.dll", "MsiConfigureProductExW", EArgument::Rcx},
};

// Reads Size bytes at Address of a process (the test's own when Process is null).
using FReader = std::function<bool(std::uintptr_t Address, void* Buffer, std::size_t Size)>;

FReader ReaderOf(HANDLE Process)
{
    return [Process](std::uintptr_t Address, void* Buffer, std::size_t Size) {
        SIZE_T Read = 0;
        return ReadProcessMemory(Process, reinterpret_cast<const void*>(Address), Buffer, Size, &Read) != FALSE &&
               Read == Size;
    };
}

// The name a DLL gives itself in its export directory, lower case; Wine's
// forwarders (kernel32 to kernelbase) make this the module that really holds
// the function.
std::string ExportedModuleName(const FReader& Read, std::uintptr_t Base)
{
    IMAGE_DOS_HEADER Dos{};
    IMAGE_NT_HEADERS64 Nt{};
    if (!Read(Base, &Dos, sizeof(Dos)) || Dos.e_magic != IMAGE_DOS_SIGNATURE ||
        !Read(Base + Dos.e_lfanew, &Nt, sizeof(Nt)) || Nt.Signature != IMAGE_NT_SIGNATURE)
    {
        return {};
    }
    const IMAGE_DATA_DIRECTORY& Directory = Nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    IMAGE_EXPORT_DIRECTORY Exports{};
    if (Directory.VirtualAddress == 0 || !Read(Base + Directory.VirtualAddress, &Exports, sizeof(Exports)))
    {
        return {};
    }
    std::string Name;
    for (std::uintptr_t At = Base + Exports.Name; Name.size() < 64; ++At)
    {
        char Character = 0;
        if (!Read(At, &Character, 1) || Character == 0)
        {
            break;
        }
        Name += static_cast<char>(std::tolower(static_cast<unsigned char>(Character)));
    }
    return Name;
}

std::uintptr_t ImageSize(const FReader& Read, std::uintptr_t Base)
{
    IMAGE_DOS_HEADER Dos{};
    IMAGE_NT_HEADERS64 Nt{};
    if (!Read(Base, &Dos, sizeof(Dos)) || !Read(Base + Dos.e_lfanew, &Nt, sizeof(Nt)))
    {
        return 0;
    }
    return Nt.OptionalHeader.SizeOfImage;
}

struct FTarget
{
    std::string Module; // as ExportedModuleName gives it
    std::uintptr_t Rva = 0;
    std::size_t Watch = 0;
};

// Where each watched function really lives, found in the test's own process:
// the debuggee loads the same DLLs, so the offsets agree.
std::vector<FTarget> ResolveTargets()
{
    std::vector<FTarget> Targets;
    const FReader ReadSelf = ReaderOf(GetCurrentProcess());
    for (std::size_t Index = 0; Index < std::size(Watched); ++Index)
    {
        const HMODULE Module = LoadLibraryW(Watched[Index].Module);
        const FARPROC Function = Module != nullptr ? GetProcAddress(Module, Watched[Index].Function) : nullptr;
        HMODULE Owner = nullptr;
        if (Function == nullptr ||
            !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(Function)), &Owner))
        {
            continue;
        }
        const auto Base = reinterpret_cast<std::uintptr_t>(Owner);
        Targets.push_back({ExportedModuleName(ReadSelf, Base),
                           reinterpret_cast<std::uintptr_t>(reinterpret_cast<void*>(Function)) - Base, Index});
    }
    return Targets;
}

std::string WideToShort(const std::wstring& Text)
{
    std::string Result;
    for (const wchar_t Character : Text)
    {
        Result += Character < 128 ? static_cast<char>(Character) : '?';
    }
    return Result;
}

std::wstring ReadWideText(const FReader& Read, std::uintptr_t Address)
{
    std::wstring Text;
    for (; Address != 0 && Text.size() < 32768; Address += sizeof(wchar_t))
    {
        wchar_t Character = 0;
        if (!Read(Address, &Character, sizeof(Character)) || Character == 0)
        {
            break;
        }
        Text += Character;
    }
    return Text;
}

std::string ReadWide(const FReader& Read, std::uintptr_t Address)
{
    if (Address == 0)
    {
        return "null";
    }
    return WideToShort(ReadWideText(Read, Address).substr(0, 300));
}

// Whether a call at its entry changes the machine: opening a file only to
// read it, a file information class that only reads and an unnamed mutex do
// not, nor an exclusive creation of a name that is taken (the program then
// tries the next name, which is the step; how many names are taken depends on
// the second the run starts in, and would shift every later kill point).
bool Changes(const std::string& Function, const CONTEXT& Context, const FReader& Read)
{
    if (Function == "CreateFileW")
    {
        DWORD Disposition = 0;
        Read(Context.Rsp + 0x28, &Disposition, sizeof(Disposition));
        if (Disposition == CREATE_NEW &&
            GetFileAttributesW(ReadWideText(Read, Context.Rcx).c_str()) != INVALID_FILE_ATTRIBUTES)
        {
            return false;
        }
        const DWORD Writing = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE;
        return (static_cast<DWORD>(Context.Rdx) & Writing) != 0 || Disposition != OPEN_EXISTING;
    }
    if (Function == "SetFileInformationByHandle")
    {
        const auto Class = static_cast<FILE_INFO_BY_HANDLE_CLASS>(Context.Rdx);
        return Class == FileRenameInfo || Class == FileDispositionInfo || Class == FileEndOfFileInfo ||
               Class == FileAllocationInfo || static_cast<int>(Class) == 21 /* FileDispositionInfoEx */;
    }
    if (Function == "CreateMutexW")
    {
        return Context.R8 != 0;
    }
    return true;
}

std::wstring ImagePath(HANDLE Process)
{
    wchar_t Path[MAX_PATH * 2] = {};
    DWORD Size = MAX_PATH * 2;
    if (!QueryFullProcessImageNameW(Process, 0, Path, &Size))
    {
        return {};
    }
    std::wstring Text(Path, Size);
    std::transform(Text.begin(), Text.end(), Text.begin(), [](wchar_t Character) { return towlower(Character); });
    return Text;
}

bool SameImage(HANDLE Process, HANDLE Root)
{
    const std::wstring Path = ImagePath(Process);
    return !Path.empty() && Path == ImagePath(Root);
}

// The process that started ProcessId, or 0. Read when the new process's
// creation is reported, while its starter is still inside the start.
DWORD ParentProcessId(DWORD ProcessId)
{
    const FUniqueHandle Snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W Entry{};
    Entry.dwSize = sizeof(Entry);
    for (BOOL bMore = Process32FirstW(Snapshot.Get(), &Entry); bMore; bMore = Process32NextW(Snapshot.Get(), &Entry))
    {
        if (Entry.th32ProcessID == ProcessId)
        {
            return Entry.th32ParentProcessID;
        }
    }
    return 0;
}

struct FBreakpoint
{
    BYTE Original = 0;
    bool bReturn = false; // the one-shot stop after the kill step returned
    std::size_t Watch = 0;
};

// One debugged process: the product, or a copy of it that it started.
struct FDebuggee
{
    HANDLE Handle = nullptr; // owned by the system, closed when its exit is continued
    FReader Read;
    std::uintptr_t ImageBase = 0;
    std::uintptr_t ImageEnd = 0;
    std::map<std::uintptr_t, FBreakpoint> Breakpoints;
    DWORD ParentId = 0; // the process that started it
    bool bRoot = false;
    bool bProduct = false; // the same program as the root, not a helper the engine started
    bool bLoaderBreakpointSeen = false; // the system's own breakpoint at its start
};

class FDebugSession
{
public:
    FDebugSession(EKillAt InKillAt, std::size_t InKillIndex, DWORD InKillExitCode)
        : KillAt(InKillAt), KillIndex(InKillIndex), KillExitCode(InKillExitCode), Targets(ResolveTargets())
    {
    }

    FDebuggedRun Run(const std::wstring& Program, const std::wstring& Arguments, HANDLE Token,
                     FDebuggeeStarter Starter);

private:
    bool Insert(FDebuggee& Debuggee, std::uintptr_t Address, bool bReturn, std::size_t Watch);
    static void WriteByte(FDebuggee& Debuggee, std::uintptr_t Address, BYTE Value);
    DWORD OnBreakpoint(FDebuggee& Debuggee, DWORD ThreadId, std::uintptr_t Address);
    void Kill(FDebuggee& Debuggee);

    EKillAt KillAt;
    std::size_t KillIndex;
    DWORD KillExitCode;
    std::vector<FTarget> Targets;
    std::map<DWORD, FDebuggee> Debuggees; // by process id
    std::map<DWORD, HANDLE> Threads;      // by thread id, of every debuggee
    std::map<DWORD, std::uintptr_t> Rearm; // thread -> breakpoint to write again after its single step
    DWORD ReturnThread = 0;
    std::uintptr_t ReturnStack = 0;
    FDebuggedRun Result;
};

void FDebugSession::WriteByte(FDebuggee& Debuggee, std::uintptr_t Address, BYTE Value)
{
    SIZE_T Written = 0;
    WriteProcessMemory(Debuggee.Handle, reinterpret_cast<void*>(Address), &Value, 1, &Written);
    FlushInstructionCache(Debuggee.Handle, reinterpret_cast<void*>(Address), 1);
}

bool FDebugSession::Insert(FDebuggee& Debuggee, std::uintptr_t Address, bool bReturn, std::size_t Watch)
{
    auto& Breakpoints = Debuggee.Breakpoints;
    if (Breakpoints.count(Address) != 0)
    {
        return true;
    }
    FBreakpoint Breakpoint;
    Breakpoint.bReturn = bReturn;
    Breakpoint.Watch = Watch;
    if (!Debuggee.Read(Address, &Breakpoint.Original, 1))
    {
        return false;
    }
    Breakpoints[Address] = Breakpoint;
    WriteByte(Debuggee, Address, 0xCC);
    return true;
}

void FDebugSession::Kill(FDebuggee& Debuggee)
{
    if (!Result.bKilled)
    {
        TerminateProcess(Debuggee.Handle, KillExitCode);
        Result.bKilled = true;
    }
}

DWORD FDebugSession::OnBreakpoint(FDebuggee& Debuggee, DWORD ThreadId, std::uintptr_t Address)
{
    const FReader& Read = Debuggee.Read;
    const auto Found = Debuggee.Breakpoints.find(Address);
    if (Found == Debuggee.Breakpoints.end())
    {
        if (!Debuggee.bLoaderBreakpointSeen)
        {
            Debuggee.bLoaderBreakpointSeen = true;
            return DBG_CONTINUE;
        }
        return static_cast<DWORD>(DBG_EXCEPTION_NOT_HANDLED);
    }
    const auto Thread = Threads.find(ThreadId);
    if (Thread == Threads.end())
    {
        return DBG_CONTINUE;
    }
    CONTEXT Context{};
    Context.ContextFlags = CONTEXT_FULL;
    GetThreadContext(Thread->second, &Context);
    const FBreakpoint Breakpoint = Found->second;
    if (Result.bKilled)
    {
        // A process that outlives the kill (the standard user's start whose
        // elevated copy was ended) runs on undisturbed: the breakpoint goes
        // and the call it stopped runs from its first instruction.
        WriteByte(Debuggee, Address, Breakpoint.Original);
        Debuggee.Breakpoints.erase(Found);
        Context.Rip = Address;
        SetThreadContext(Thread->second, &Context);
        return DBG_CONTINUE;
    }
    if (Breakpoint.bReturn)
    {
        if (ThreadId == ReturnThread && Context.Rsp == ReturnStack)
        {
            Kill(Debuggee);
            return DBG_CONTINUE;
        }
    }
    else
    {
        std::uintptr_t ReturnAddress = 0;
        Read(Context.Rsp, &ReturnAddress, sizeof(ReturnAddress));
        const std::string Function = Watched[Breakpoint.Watch].Function;
        if (Debuggee.bProduct && ReturnAddress >= Debuggee.ImageBase && ReturnAddress < Debuggee.ImageEnd &&
            Changes(Function, Context, Read))
        {
            // A step of a copy the product started is marked as such.
            std::string Label = (Debuggee.bRoot ? "" : "child ") + Function + "(";
            switch (Watched[Breakpoint.Watch].Label)
            {
            case EArgument::Rcx: Label += ReadWide(Read, Context.Rcx); break;
            case EArgument::Rdx: Label += ReadWide(Read, Context.Rdx); break;
            case EArgument::R8: Label += ReadWide(Read, Context.R8); break;
            case EArgument::None: Label += std::to_string(Context.Rdx); break;
            }
            const std::size_t Index = Result.Steps.size();
            Result.Steps.push_back(Label + ")");
            if (Index == KillIndex && KillAt == EKillAt::ItsStarterBeforeStep)
            {
                // Only a debugged starter: never the test that started the
                // program. The process making the step goes on with it.
                const auto Starter = Debuggees.find(Debuggee.ParentId);
                if (Starter != Debuggees.end())
                {
                    Kill(Starter->second);
                }
            }
            if (Index == KillIndex && KillAt == EKillAt::BeforeStep)
            {
                Kill(Debuggee);
                return DBG_CONTINUE;
            }
            if (Index == KillIndex && KillAt == EKillAt::AfterStep)
            {
                ReturnThread = ThreadId;
                ReturnStack = Context.Rsp + sizeof(std::uintptr_t);
                Insert(Debuggee, ReturnAddress, true, Breakpoint.Watch);
            }
        }
    }
    // Step over the original instruction, then write the breakpoint again.
    WriteByte(Debuggee, Address, Breakpoint.Original);
    Context.Rip = Address;
    Context.EFlags |= 0x100;
    SetThreadContext(Thread->second, &Context);
    Rearm[ThreadId] = Address;
    return DBG_CONTINUE;
}

// The product's start: DEBUG_PROCESS, so that a copy the product starts (its
// elevated relaunch, a repair's reinstall) is debugged as well, its steps
// count and it can be the one killed.
BOOL CreateDebuggee(HANDLE Token, const std::wstring& Program, std::wstring& CommandLine,
                    PROCESS_INFORMATION& Information)
{
    STARTUPINFOW Startup{};
    Startup.cb = sizeof(Startup);
    return Token != nullptr ? CreateProcessAsUserW(Token, Program.c_str(), CommandLine.data(), nullptr, nullptr, FALSE,
                                                   DEBUG_PROCESS, nullptr, nullptr, &Startup, &Information)
                            : CreateProcessW(Program.c_str(), CommandLine.data(), nullptr, nullptr, FALSE,
                                             DEBUG_PROCESS, nullptr, nullptr, &Startup, &Information);
}

// A start that Wine ended inside its own start-up is made again
// (support/WineTestSupport.h): that process made no step and changed nothing,
// and the exit event Wine still queues for it names a process the session
// never saw, which the event loop passes over.
bool StartDebuggee(const FDebuggeeStarter& Starter, HANDLE Token, const std::wstring& Program,
                   const std::wstring& Arguments, PROCESS_INFORMATION& Information, FDebuggedRun& Result)
{
    std::wstring CommandLine;
    const BOOL bStarted = StartRetryingWineStartUpEnds(
        [&] {
            CommandLine = L"\"" + Program + L"\" " + Arguments;
            Information = PROCESS_INFORMATION{};
            return Starter(Token, Program, CommandLine, Information);
        },
        Result.StartsLostInStartUp);
    if (!bStarted)
    {
        Result.Failure = "the program could not be started: " + std::to_string(GetLastError());
    }
    return bStarted != FALSE;
}

FDebuggedRun FDebugSession::Run(const std::wstring& Program, const std::wstring& Arguments, HANDLE Token,
                                FDebuggeeStarter Starter)
{
    PROCESS_INFORMATION Information{};
    if (!StartDebuggee(Starter ? Starter : FDebuggeeStarter(CreateDebuggee), Token, Program, Arguments, Information, Result))
    {
        return Result;
    }
    bool bRootExited = false;
    while (!bRootExited || !Debuggees.empty())
    {
        DEBUG_EVENT Event{};
        if (!WaitForDebugEvent(&Event, 180000))
        {
            Result.Failure = "no debug event for three minutes";
            for (auto& Entry : Debuggees)
            {
                TerminateProcess(Entry.second.Handle, 0xDEAD);
            }
            Result.bKilled = true;
            break;
        }
        DWORD Continue = DBG_CONTINUE;
        const auto Found = Debuggees.find(Event.dwProcessId);
        switch (Event.dwDebugEventCode)
        {
        case CREATE_PROCESS_DEBUG_EVENT:
        {
            if (Event.u.CreateProcessInfo.hFile != nullptr)
            {
                CloseHandle(Event.u.CreateProcessInfo.hFile);
            }
            FDebuggee& Debuggee = Debuggees[Event.dwProcessId];
            Debuggee.Handle = Event.u.CreateProcessInfo.hProcess;
            Debuggee.ParentId = ParentProcessId(Event.dwProcessId);
            Debuggee.Read = ReaderOf(Debuggee.Handle);
            Debuggee.bRoot = Event.dwProcessId == Information.dwProcessId;
            Debuggee.ImageBase = reinterpret_cast<std::uintptr_t>(Event.u.CreateProcessInfo.lpBaseOfImage);
            Debuggee.ImageEnd = Debuggee.ImageBase + ImageSize(Debuggee.Read, Debuggee.ImageBase);
            Debuggee.bProduct = Debuggee.bRoot || SameImage(Debuggee.Handle, Information.hProcess);
            Threads[Event.dwThreadId] = Event.u.CreateProcessInfo.hThread;
            break;
        }
        case CREATE_THREAD_DEBUG_EVENT:
            Threads[Event.dwThreadId] = Event.u.CreateThread.hThread;
            break;
        case EXIT_THREAD_DEBUG_EVENT:
            Threads.erase(Event.dwThreadId);
            break;
        case LOAD_DLL_DEBUG_EVENT:
        {
            if (Event.u.LoadDll.hFile != nullptr)
            {
                CloseHandle(Event.u.LoadDll.hFile);
            }
            if (Found == Debuggees.end())
            {
                break;
            }
            const auto Base = reinterpret_cast<std::uintptr_t>(Event.u.LoadDll.lpBaseOfDll);
            const std::string Name = ExportedModuleName(Found->second.Read, Base);
            for (const FTarget& Target : Targets)
            {
                if (Target.Module == Name && !Insert(Found->second, Base + Target.Rva, false, Target.Watch))
                {
                    Result.Failure = "could not read " + Name;
                }
            }
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
        {
            const EXCEPTION_RECORD& Record = Event.u.Exception.ExceptionRecord;
            if (Found == Debuggees.end())
            {
                Continue = static_cast<DWORD>(DBG_EXCEPTION_NOT_HANDLED);
            }
            else if (Record.ExceptionCode == EXCEPTION_BREAKPOINT)
            {
                Continue = OnBreakpoint(Found->second, Event.dwThreadId,
                                        reinterpret_cast<std::uintptr_t>(Record.ExceptionAddress));
            }
            else if (Record.ExceptionCode == EXCEPTION_SINGLE_STEP && Rearm.count(Event.dwThreadId) != 0)
            {
                const std::uintptr_t Address = Rearm[Event.dwThreadId];
                Rearm.erase(Event.dwThreadId);
                auto& Breakpoints = Found->second.Breakpoints;
                const auto Stepped = Breakpoints.find(Address);
                if (Stepped != Breakpoints.end() && Stepped->second.bReturn)
                {
                    Breakpoints.erase(Stepped); // one-shot: its original byte is back
                }
                else
                {
                    WriteByte(Found->second, Address, 0xCC);
                }
            }
            else if (Record.ExceptionCode == EXCEPTION_INVALID_HANDLE && Event.u.Exception.dwFirstChance != 0)
            {
                // Raised only because a debugger is attached (Wine 10 does,
                // as Windows does: cmd.exe closes one as it starts a
                // program); undebugged, the close returns its error and the
                // process goes on, as it does from here.
            }
            else
            {
                Continue = static_cast<DWORD>(DBG_EXCEPTION_NOT_HANDLED);
            }
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            if (Event.dwProcessId == Information.dwProcessId)
            {
                Result.ExitCode = Event.u.ExitProcess.dwExitCode;
                bRootExited = true;
            }
            Debuggees.erase(Event.dwProcessId);
            break;
        default:
            break;
        }
        ContinueDebugEvent(Event.dwProcessId, Event.dwThreadId, Continue);
    }
    CloseHandle(Information.hThread);
    WaitForSingleObject(Information.hProcess, 60000);
    CloseHandle(Information.hProcess);
    return Result;
}
} // namespace

FDebuggedRun RunUnderDebugger(const std::wstring& Program, const std::wstring& Arguments, EKillAt KillAt,
                              std::size_t KillIndex, HANDLE Token, DWORD KillExitCode, FDebuggeeStarter Starter)
{
    FDebugSession Session(KillAt, KillIndex, KillExitCode);
    return Session.Run(Program, Arguments, Token, Starter);
}
