#include "StepDebugger.h"

#include "package/OpenBelowWin.h"
#include "package/WinHandles.h"
#include "tests/wine/support/WineTestSupport.h"

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <tlhelp32.h>
#include <winternl.h>

namespace
{
enum class EArgument
{
    None,
    Rcx,
    Rdx,
    HandleRcx,          // a handle: the object it holds, by its final path
    ObjectAttributesR8, // NtCreateFile's: the root's final path and the name below it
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
    {L"advapi32.dll", "SetSecurityInfo", EArgument::HandleRcx},
    {L"advapi32.dll", "SetNamedSecurityInfoW", EArgument::Rcx},
    {L"ntdll.dll", "NtCreateFile", EArgument::ObjectAttributesR8},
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

// A reader of another process that fetches whole pages and keeps them: for
// reading many small pieces of an image that nothing changes meanwhile (its
// import directory, before the loader fills its slots), a handful of round
// trips through Wine's server instead of one for each piece.
FReader PageCached(FReader Read)
{
    constexpr std::uintptr_t PageSize = 0x1000;
    auto Pages = std::make_shared<std::map<std::uintptr_t, std::vector<char>>>();
    return [Read = std::move(Read), Pages](std::uintptr_t Address, void* Buffer, std::size_t Size) {
        auto* Out = static_cast<char*>(Buffer);
        while (Size != 0)
        {
            const std::uintptr_t Page = Address - Address % PageSize;
            auto Found = Pages->find(Page);
            if (Found == Pages->end())
            {
                std::vector<char> Bytes(PageSize);
                if (!Read(Page, Bytes.data(), Bytes.size()))
                {
                    return false;
                }
                Found = Pages->emplace(Page, std::move(Bytes)).first;
            }
            const std::size_t Piece = std::min<std::size_t>(Size, Page + PageSize - Address);
            std::memcpy(Out, Found->second.data() + (Address - Page), Piece);
            Out += Piece;
            Address += Piece;
            Size -= Piece;
        }
        return true;
    };
}

// The bytes from Address up to the first zero unit of UnitSize bytes (not
// included), at most Limit bytes. Each read of another process's memory is a
// round trip through Wine's server that stops the process, so the text is
// read a page's remainder at a time, never a character at a time; a read
// never crosses into the next page, which may not be mapped.
std::string ReadUntilZero(const FReader& Read, std::uintptr_t Address, std::size_t UnitSize, std::size_t Limit)
{
    constexpr std::uintptr_t PageSize = 0x1000;
    const std::size_t Units = Limit - Limit % UnitSize;
    std::string Bytes;
    std::size_t Scanned = 0; // bytes known to hold no zero unit
    while (Address != 0 && Scanned < Units)
    {
        char Buffer[256];
        const std::size_t Chunk = std::min<std::size_t>(PageSize - Address % PageSize, sizeof(Buffer));
        if (!Read(Address, Buffer, Chunk))
        {
            break;
        }
        Bytes.append(Buffer, Chunk);
        Address += Chunk;
        for (; Scanned + UnitSize <= Bytes.size() && Scanned < Units; Scanned += UnitSize)
        {
            if (Bytes.compare(Scanned, UnitSize, std::string(UnitSize, '\0')) == 0)
            {
                return Bytes.substr(0, Scanned);
            }
        }
    }
    return Bytes.substr(0, std::min(Scanned, Units));
}

// Module names compare without case, as Windows finds modules; they are
// ASCII in every image the debugger reads.
std::string AsciiLower(std::string Text)
{
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char Character) { return static_cast<char>(std::tolower(Character)); });
    return Text;
}

// The name a DLL gives itself in its export directory, lower case; Wine's
// forwarders (kernel32 to kernelbase) make this the module that really holds
// the function.
std::string ExportedModuleName(const FReader& Uncached, std::uintptr_t Base)
{
    const FReader Read = PageCached(Uncached);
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
    return AsciiLower(ReadUntilZero(Read, Base + Exports.Name, 1, 64));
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

// The slots of the program's import address table through which it calls the
// watched functions it links to, by their index in Watched: read from its image
// when its creation is reported, before the loader fills them.
std::map<std::size_t, std::uintptr_t> WatchedImportSlots(const FReader& Uncached, std::uintptr_t Base)
{
    const FReader Read = PageCached(Uncached);
    std::map<std::size_t, std::uintptr_t> Slots;
    IMAGE_DOS_HEADER Dos{};
    IMAGE_NT_HEADERS64 Nt{};
    if (!Read(Base, &Dos, sizeof(Dos)) || !Read(Base + Dos.e_lfanew, &Nt, sizeof(Nt)))
    {
        return Slots;
    }
    const IMAGE_DATA_DIRECTORY& Directory = Nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const auto ReadName = [&](std::uintptr_t At) { return ReadUntilZero(Read, At, 1, 256); };
    IMAGE_IMPORT_DESCRIPTOR Descriptor{};
    for (std::uintptr_t At = Base + Directory.VirtualAddress;
         Directory.VirtualAddress != 0 && Read(At, &Descriptor, sizeof(Descriptor)) && Descriptor.Name != 0;
         At += sizeof(Descriptor))
    {
        const std::string Module = AsciiLower(ReadName(Base + Descriptor.Name));
        const DWORD Names = Descriptor.OriginalFirstThunk != 0 ? Descriptor.OriginalFirstThunk : Descriptor.FirstThunk;
        std::uint64_t Entry = 0;
        for (std::uintptr_t Index = 0; Read(Base + Names + Index * 8, &Entry, sizeof(Entry)) && Entry != 0; ++Index)
        {
            if ((Entry & IMAGE_ORDINAL_FLAG64) != 0)
            {
                continue;
            }
            const std::string Function = ReadName(Base + static_cast<std::uintptr_t>(Entry & 0x7FFFFFFF) + 2);
            for (std::size_t Watch = 0; Watch < std::size(Watched); ++Watch)
            {
                if (Function == Watched[Watch].Function && Module == AsciiLower(WideToShort(Watched[Watch].Module)))
                {
                    Slots[Watch] = Base + Descriptor.FirstThunk + Index * 8;
                }
            }
        }
    }
    return Slots;
}

std::wstring ReadWideText(const FReader& Read, std::uintptr_t Address)
{
    const std::string Bytes = ReadUntilZero(Read, Address, sizeof(wchar_t), 32768 * sizeof(wchar_t));
    std::wstring Text(Bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(Text.data(), Bytes.data(), Text.size() * sizeof(wchar_t));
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

// The object a handle of another process holds, by its final path without
// the "\\\\?\\" in front; "handle" when it cannot be read.
std::string ObjectOfHandle(HANDLE Process, std::uintptr_t Handle)
{
    HANDLE Copy = nullptr;
    if (Handle == 0 || !DuplicateHandle(Process, reinterpret_cast<HANDLE>(Handle), GetCurrentProcess(), &Copy, 0,
                                        FALSE, DUPLICATE_SAME_ACCESS))
    {
        return "handle";
    }
    const FUniqueHandle Owned(Copy);
    std::wstring Path = FinalPathOf(Owned.Get());
    if (Path.rfind(L"\\\\?\\", 0) == 0)
    {
        Path = Path.substr(4);
    }
    return Path.empty() ? "handle" : WideToShort(Path);
}

// NtCreateFile's object: its root directory's path and the name below it.
std::string ObjectOfAttributes(HANDLE Process, const FReader& Read, std::uintptr_t Attributes)
{
    OBJECT_ATTRIBUTES Object{};
    UNICODE_STRING Name{};
    if (Attributes == 0 || !Read(Attributes, &Object, sizeof(Object)) || Object.ObjectName == nullptr ||
        !Read(reinterpret_cast<std::uintptr_t>(Object.ObjectName), &Name, sizeof(Name)))
    {
        return "null";
    }
    std::wstring Text(Name.Length / sizeof(wchar_t), L'\0');
    if (!Text.empty() && !Read(reinterpret_cast<std::uintptr_t>(Name.Buffer), Text.data(), Name.Length))
    {
        return "unreadable";
    }
    const std::string Root =
        Object.RootDirectory != nullptr
            ? ObjectOfHandle(Process, reinterpret_cast<std::uintptr_t>(Object.RootDirectory)) + "\\"
            : std::string();
    return Root + WideToShort(Text);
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
    if (Function == "NtCreateFile")
    {
        // Its disposition is its eighth argument.
        ULONG Disposition = 0;
        Read(Context.Rsp + 0x40, &Disposition, sizeof(Disposition));
        const DWORD Writing = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE;
        return (static_cast<DWORD>(Context.Rdx) & Writing) != 0 || Disposition != FILE_OPEN;
    }
    if (Function == "SetFileInformationByHandle")
    {
        const auto Class = static_cast<FILE_INFO_BY_HANDLE_CLASS>(Context.Rdx);
        return Class == FileRenameInfo || Class == FileDispositionInfo || Class == FileEndOfFileInfo ||
               Class == FileAllocationInfo || static_cast<int>(Class) == 21 /* FileDispositionInfoEx */;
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
    // A copy of the program: the import slots of the watched functions it
    // links to, and the stops they are routed through once the loader filled
    // them (stop address -> index in Watched).
    std::map<std::size_t, std::uintptr_t> ImportSlots;
    std::map<std::uintptr_t, std::size_t> RoutedStops;
    bool bRoot = false;
    bool bProduct = false; // the same program as the root, not a helper the engine started
    bool bLoaderBreakpointSeen = false; // the system's own breakpoint at its start
};

class FDebugSession
{
public:
    FDebugSession(EKillAt InKillAt, std::size_t InKillIndex, DWORD InKillExitCode,
                  std::function<void()> InAfterStarterEnds, FStepHook InBeforeStep)
        : KillAt(InKillAt)
        , KillIndex(InKillIndex)
        , KillExitCode(InKillExitCode)
        , AfterStarterEnds(std::move(InAfterStarterEnds))
        , BeforeStep(std::move(InBeforeStep))
        , Targets(ResolveTargets())
    {
    }

    FDebuggedRun Run(const std::wstring& Program, const std::wstring& Arguments, HANDLE Token,
                     FDebuggeeStarter Starter);

private:
    bool Insert(FDebuggee& Debuggee, std::uintptr_t Address, bool bReturn, std::size_t Watch);
    static void WriteByte(FDebuggee& Debuggee, std::uintptr_t Address, BYTE Value);
    static bool RouteImports(FDebuggee& Debuggee);
    DWORD OnBreakpoint(FDebuggee& Debuggee, DWORD ThreadId, std::uintptr_t Address);
    void Kill(FDebuggee& Debuggee);
    void HoldUntilStarterEnds(DWORD StarterId, const FDebuggee& Starter, HANDLE Thread);
    void ReleaseHeldStep();

    EKillAt KillAt;
    std::size_t KillIndex;
    DWORD KillExitCode;
    std::function<void()> AfterStarterEnds;
    // The killed starter, while the thread making the step waits for its end.
    DWORD EndingStarter = 0;
    FUniqueHandle EndingStarterProcess;
    HANDLE HeldThread = nullptr; // one of Threads
    bool bStarterEnded = false;
    FStepHook BeforeStep;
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

// The program's calls of each watched function it links to are routed through
// a stop of their own: a breakpoint, then a jump to the function. Only its own
// calls come there, never those the engine and the system make inside one of
// its steps (thousands in an install), so a debugged run costs about what an
// undebugged one does. Done at the loader's breakpoint: the loader has filled
// the slots, and the program has not run yet. A function it loads by name (the
// engine's) keeps a breakpoint at its entry.
bool FDebugSession::RouteImports(FDebuggee& Debuggee)
{
    if (Debuggee.ImportSlots.empty())
    {
        return true;
    }
    constexpr std::size_t StopSize = 16; // int3; jmp [rip+0]; the function's address
    void* const Page = VirtualAllocEx(Debuggee.Handle, nullptr, Debuggee.ImportSlots.size() * StopSize,
                                      MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    if (Page == nullptr)
    {
        return false;
    }
    auto Stop = reinterpret_cast<std::uintptr_t>(Page);
    for (const auto& [Watch, Slot] : Debuggee.ImportSlots)
    {
        std::uintptr_t Function = 0;
        if (!Debuggee.Read(Slot, &Function, sizeof(Function)) || Function == 0 ||
            (Function >= Debuggee.ImageBase && Function < Debuggee.ImageEnd))
        {
            return false; // not filled by the loader
        }
        BYTE Code[StopSize] = {0xCC, 0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
        std::memcpy(Code + 7, &Function, sizeof(Function));
        SIZE_T Written = 0;
        DWORD Protection = 0;
        if (!WriteProcessMemory(Debuggee.Handle, reinterpret_cast<void*>(Stop), Code, sizeof(Code), &Written) ||
            !VirtualProtectEx(Debuggee.Handle, reinterpret_cast<void*>(Slot), sizeof(Stop), PAGE_READWRITE,
                              &Protection) ||
            !WriteProcessMemory(Debuggee.Handle, reinterpret_cast<void*>(Slot), &Stop, sizeof(Stop), &Written))
        {
            return false;
        }
        VirtualProtectEx(Debuggee.Handle, reinterpret_cast<void*>(Slot), sizeof(Stop), Protection, &Protection);
        Debuggee.RoutedStops[Stop] = Watch;
        Stop += StopSize;
    }
    FlushInstructionCache(Debuggee.Handle, Page, Debuggee.ImportSlots.size() * StopSize);
    return true;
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

// The thread stays suspended while the session goes on with the other
// debuggees' events, the starter's end among them; the handle to the starter
// is a copy of its own, since the system closes the debug event's handle
// once its end is reported.
void FDebugSession::HoldUntilStarterEnds(DWORD StarterId, const FDebuggee& Starter, HANDLE Thread)
{
    HANDLE Copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), Starter.Handle, GetCurrentProcess(), &Copy, SYNCHRONIZE, FALSE, 0) ||
        SuspendThread(Thread) == static_cast<DWORD>(-1))
    {
        Result.Failure = "could not hold the step until its starter ended: " + std::to_string(GetLastError());
        return;
    }
    EndingStarterProcess = FUniqueHandle(Copy);
    EndingStarter = StarterId;
    HeldThread = Thread;
}

// Called once the starter's end has been reported and continued.
void FDebugSession::ReleaseHeldStep()
{
    if (WaitForSingleObject(EndingStarterProcess.Get(), 60000) != WAIT_OBJECT_0)
    {
        Result.Failure = "the killed starter did not end";
    }
    AfterStarterEnds();
    ResumeThread(HeldThread);
    HeldThread = nullptr;
    EndingStarterProcess.Reset();
}

DWORD FDebugSession::OnBreakpoint(FDebuggee& Debuggee, DWORD ThreadId, std::uintptr_t Address)
{
    const FReader& Read = Debuggee.Read;
    const auto Found = Debuggee.Breakpoints.find(Address);
    const auto Routed = Debuggee.RoutedStops.find(Address);
    const bool bRouted = Routed != Debuggee.RoutedStops.end();
    if (Found == Debuggee.Breakpoints.end() && !bRouted)
    {
        if (!Debuggee.bLoaderBreakpointSeen)
        {
            Debuggee.bLoaderBreakpointSeen = true;
            if (!RouteImports(Debuggee))
            {
                Result.Failure = "could not route the program's imports through stops: " + std::to_string(GetLastError());
            }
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
    const FBreakpoint Breakpoint = bRouted ? FBreakpoint{0, false, Routed->second} : Found->second;
    // A routed stop goes on with its jump to the function: nothing to write
    // back and nothing to step over.
    const auto GoOnFromStop = [&] {
        Context.Rip = Address + 1;
        SetThreadContext(Thread->second, &Context);
        return static_cast<DWORD>(DBG_CONTINUE);
    };
    if (Result.bKilled)
    {
        if (bRouted)
        {
            return GoOnFromStop();
        }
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
            case EArgument::None: Label += std::to_string(Context.Rdx); break;
            case EArgument::HandleRcx: Label += ObjectOfHandle(Debuggee.Handle, Context.Rcx); break;
            case EArgument::ObjectAttributesR8:
                Label += ObjectOfAttributes(Debuggee.Handle, Read, Context.R8);
                break;
            }
            const std::size_t Index = Result.Steps.size();
            Result.Steps.push_back(Label + ")");
            if (BeforeStep)
            {
                BeforeStep(Index, Result.Steps.back());
            }
            if (Index == KillIndex && KillAt == EKillAt::ItsStarterBeforeStep)
            {
                // Only a debugged starter: never the test that started the
                // program. The process making the step goes on with it.
                const auto Starter = Debuggees.find(Debuggee.ParentId);
                if (Starter != Debuggees.end())
                {
                    Kill(Starter->second);
                    if (AfterStarterEnds)
                    {
                        HoldUntilStarterEnds(Starter->first, Starter->second, Thread->second);
                    }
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
    if (bRouted)
    {
        return GoOnFromStop();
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
    const FUniqueHandle RootProcess(Information.hProcess);
    const FUniqueHandle RootThread(Information.hThread);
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
            const FUniqueHandle ImageFile(Event.u.CreateProcessInfo.hFile);
            FDebuggee& Debuggee = Debuggees[Event.dwProcessId];
            Debuggee.Handle = Event.u.CreateProcessInfo.hProcess;
            Debuggee.ParentId = ParentProcessId(Event.dwProcessId);
            Debuggee.Read = ReaderOf(Debuggee.Handle);
            Debuggee.bRoot = Event.dwProcessId == Information.dwProcessId;
            Debuggee.ImageBase = reinterpret_cast<std::uintptr_t>(Event.u.CreateProcessInfo.lpBaseOfImage);
            Debuggee.ImageEnd = Debuggee.ImageBase + ImageSize(Debuggee.Read, Debuggee.ImageBase);
            Debuggee.bProduct = Debuggee.bRoot || SameImage(Debuggee.Handle, Information.hProcess);
            if (Debuggee.bProduct)
            {
                Debuggee.ImportSlots = WatchedImportSlots(Debuggee.Read, Debuggee.ImageBase);
            }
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
            const FUniqueHandle ImageFile(Event.u.LoadDll.hFile);
            // Only a copy of the program makes steps; a helper the engine
            // started is never stopped.
            if (Found == Debuggees.end() || !Found->second.bProduct)
            {
                break;
            }
            const auto Base = reinterpret_cast<std::uintptr_t>(Event.u.LoadDll.lpBaseOfDll);
            const std::string Name = ExportedModuleName(Found->second.Read, Base);
            for (const FTarget& Target : Targets)
            {
                if (Target.Module == Name && Found->second.ImportSlots.count(Target.Watch) == 0 &&
                    !Insert(Found->second, Base + Target.Rva, false, Target.Watch))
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
        case OUTPUT_DEBUG_STRING_EVENT:
            if (Found != Debuggees.end())
            {
                // OUTPUT_DEBUG_STRING_INFO: the text in the debuggee's memory,
                // ending in a zero unit; its length is given in 16 bits only.
                const OUTPUT_DEBUG_STRING_INFO& Text = Event.u.DebugString;
                const auto Address = reinterpret_cast<std::uintptr_t>(Text.lpDebugStringData);
                if (Text.fUnicode != 0)
                {
                    const std::string Bytes = ReadUntilZero(Found->second.Read, Address, sizeof(wchar_t), 0x20000);
                    std::wstring Wide(Bytes.size() / sizeof(wchar_t), L'\0');
                    std::memcpy(Wide.data(), Bytes.data(), Wide.size() * sizeof(wchar_t));
                    Result.DebugOutput += WideToShort(Wide);
                }
                else
                {
                    for (const char Character : ReadUntilZero(Found->second.Read, Address, 1, 0x10000))
                    {
                        Result.DebugOutput += static_cast<unsigned char>(Character) < 128 ? Character : '?';
                    }
                }
            }
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            if (Event.dwProcessId == Information.dwProcessId)
            {
                Result.ExitCode = Event.u.ExitProcess.dwExitCode;
                bRootExited = true;
            }
            bStarterEnded = HeldThread != nullptr && Event.dwProcessId == EndingStarter;
            Debuggees.erase(Event.dwProcessId);
            break;
        default:
            break;
        }
        ContinueDebugEvent(Event.dwProcessId, Event.dwThreadId, Continue);
        if (bStarterEnded)
        {
            bStarterEnded = false;
            ReleaseHeldStep();
        }
    }
    WaitForSingleObject(RootProcess.Get(), 60000);
    return Result;
}
} // namespace

FDebuggedRun RunUnderDebugger(const std::wstring& Program, const std::wstring& Arguments, EKillAt KillAt,
                              std::size_t KillIndex, HANDLE Token, DWORD KillExitCode, FDebuggeeStarter Starter,
                              std::function<void()> AfterStarterEnds, FStepHook BeforeStep)
{
    FDebugSession Session(KillAt, KillIndex, KillExitCode, std::move(AfterStarterEnds), std::move(BeforeStep));
    return Session.Run(Program, Arguments, Token, Starter);
}
