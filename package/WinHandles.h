#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

// Owners for Win32 handles and allocations: movable, not copyable, released on
// every path. Each kind is one instance of TUniqueOwner; its traits say what
// "holds nothing" looks like and how a held value is released.
template <typename Traits>
class TUniqueOwner
{
public:
    using ValueType = typename Traits::ValueType;

    TUniqueOwner() = default;
    explicit TUniqueOwner(ValueType InValue) : Value(InValue) {}
    ~TUniqueOwner() { Reset(); }
    TUniqueOwner(TUniqueOwner&& Other) noexcept : Value(Other.Release()) {}
    TUniqueOwner& operator=(TUniqueOwner&& Other) noexcept
    {
        if (this != &Other)
        {
            Reset();
            Value = Other.Release();
        }
        return *this;
    }
    TUniqueOwner(const TUniqueOwner&) = delete;
    TUniqueOwner& operator=(const TUniqueOwner&) = delete;

    ValueType Get() const { return Value; }
    bool IsValid() const { return Traits::IsHeld(Value); }
    // Releases what is held and lends the storage to a function that fills it.
    ValueType* Receive()
    {
        Reset();
        return &Value;
    }
    // The same storage, for functions that write a pointer of another type
    // (LocalAlloc'd security descriptors, say).
    template <typename T> T** ReceiveAs() { return reinterpret_cast<T**>(Receive()); }
    // Gives the value up to a new owner (the C runtime, or a caller that must
    // see the release function's own result); this owner then holds nothing.
    ValueType Release() { return std::exchange(Value, Traits::Empty()); }
    void Reset()
    {
        if (IsValid())
        {
            Traits::Free(Value);
        }
        Value = Traits::Empty();
    }

private:
    ValueType Value = Traits::Empty();
};

// A kernel object handle closed with CloseHandle (tokens, processes, files,
// events). Both null and INVALID_HANDLE_VALUE mean "none": Windows returns
// either, depending on the function.
struct FKernelHandleTraits
{
    using ValueType = HANDLE;
    static HANDLE Empty() { return nullptr; }
    static bool IsHeld(HANDLE Handle) { return Handle != nullptr && Handle != INVALID_HANDLE_VALUE; }
    static void Free(HANDLE Handle) { CloseHandle(Handle); }
};
using FUniqueHandle = TUniqueOwner<FKernelHandleTraits>;

// A directory search handle from FindFirstFileExW, closed with FindClose.
struct FFindHandleTraits
{
    using ValueType = HANDLE;
    static HANDLE Empty() { return INVALID_HANDLE_VALUE; }
    static bool IsHeld(HANDLE Handle) { return Handle != INVALID_HANDLE_VALUE; }
    static void Free(HANDLE Handle) { FindClose(Handle); }
};
using FUniqueFindHandle = TUniqueOwner<FFindHandleTraits>;

// A string the shell or COM allocated, freed with CoTaskMemFree.
struct FCoTaskMemTraits
{
    using ValueType = PWSTR;
    static PWSTR Empty() { return nullptr; }
    static bool IsHeld(PWSTR Text) { return Text != nullptr; }
    static void Free(PWSTR Text) { CoTaskMemFree(Text); }
};
using FCoTaskMemString = TUniqueOwner<FCoTaskMemTraits>;

// Memory from LocalAlloc (security descriptors from the SDDL conversion).
struct FLocalMemoryTraits
{
    using ValueType = void*;
    static void* Empty() { return nullptr; }
    static bool IsHeld(void* Memory) { return Memory != nullptr; }
    static void Free(void* Memory) { LocalFree(Memory); }
};
using FLocalMemory = TUniqueOwner<FLocalMemoryTraits>;

// A view of a file mapping from MapViewOfFile, unmapped with UnmapViewOfFile.
struct FMappedViewTraits
{
    using ValueType = void*;
    static void* Empty() { return nullptr; }
    static bool IsHeld(void* View) { return View != nullptr; }
    static void Free(void* View) { UnmapViewOfFile(View); }
};
using FUniqueMappedView = TUniqueOwner<FMappedViewTraits>;
