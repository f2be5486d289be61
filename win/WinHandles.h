#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

// Small owners for Win32 handles: movable, not copyable, released on every path.

// A kernel object handle closed with CloseHandle (tokens, processes, files).
class FUniqueHandle
{
public:
    FUniqueHandle() = default;
    explicit FUniqueHandle(HANDLE InHandle) : Handle(InHandle) {}
    ~FUniqueHandle() { Reset(); }
    FUniqueHandle(FUniqueHandle&& Other) noexcept : Handle(std::exchange(Other.Handle, nullptr)) {}
    FUniqueHandle& operator=(FUniqueHandle&& Other) noexcept
    {
        if (this != &Other)
        {
            Reset();
            Handle = std::exchange(Other.Handle, nullptr);
        }
        return *this;
    }
    FUniqueHandle(const FUniqueHandle&) = delete;
    FUniqueHandle& operator=(const FUniqueHandle&) = delete;

    HANDLE Get() const { return Handle; }
    HANDLE* Receive()
    {
        Reset();
        return &Handle;
    }
    bool IsValid() const { return Handle != nullptr && Handle != INVALID_HANDLE_VALUE; }
    // Gives the handle up to a new owner (the C runtime, or a caller that must
    // see CloseHandle's own result); this owner then holds nothing.
    HANDLE Release() { return std::exchange(Handle, nullptr); }
    void Reset()
    {
        if (IsValid())
        {
            CloseHandle(Handle);
        }
        Handle = nullptr;
    }

private:
    HANDLE Handle = nullptr;
};

// A directory search handle from FindFirstFileExW, closed with FindClose.
class FUniqueFindHandle
{
public:
    explicit FUniqueFindHandle(HANDLE InHandle) : Handle(InHandle) {}
    ~FUniqueFindHandle()
    {
        if (IsValid())
        {
            FindClose(Handle);
        }
    }
    FUniqueFindHandle(const FUniqueFindHandle&) = delete;
    FUniqueFindHandle& operator=(const FUniqueFindHandle&) = delete;

    HANDLE Get() const { return Handle; }
    bool IsValid() const { return Handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE Handle = INVALID_HANDLE_VALUE;
};

// A registry key handle closed with RegCloseKey.
class FUniqueHkey
{
public:
    FUniqueHkey() = default;
    ~FUniqueHkey() { Reset(); }
    FUniqueHkey(FUniqueHkey&& Other) noexcept : Key(std::exchange(Other.Key, nullptr)) {}
    FUniqueHkey& operator=(FUniqueHkey&& Other) noexcept
    {
        if (this != &Other)
        {
            Reset();
            Key = std::exchange(Other.Key, nullptr);
        }
        return *this;
    }
    FUniqueHkey(const FUniqueHkey&) = delete;
    FUniqueHkey& operator=(const FUniqueHkey&) = delete;

    HKEY Get() const { return Key; }
    HKEY* Receive()
    {
        Reset();
        return &Key;
    }
    void Reset()
    {
        if (Key != nullptr)
        {
            RegCloseKey(Key);
        }
        Key = nullptr;
    }

private:
    HKEY Key = nullptr;
};

// A string the shell or COM allocated, freed with CoTaskMemFree.
class FCoTaskMemString
{
public:
    FCoTaskMemString() = default;
    ~FCoTaskMemString() { CoTaskMemFree(Text); }
    FCoTaskMemString(const FCoTaskMemString&) = delete;
    FCoTaskMemString& operator=(const FCoTaskMemString&) = delete;

    const wchar_t* Get() const { return Text; }
    PWSTR* Receive()
    {
        CoTaskMemFree(Text);
        Text = nullptr;
        return &Text;
    }

private:
    PWSTR Text = nullptr;
};

// Memory from LocalAlloc (security descriptors from the SDDL conversion).
class FLocalMemory
{
public:
    FLocalMemory() = default;
    ~FLocalMemory() { LocalFree(Memory); }
    FLocalMemory(const FLocalMemory&) = delete;
    FLocalMemory& operator=(const FLocalMemory&) = delete;

    void* Get() const { return Memory; }
    template <typename T> T** ReceiveAs()
    {
        LocalFree(Memory);
        Memory = nullptr;
        return reinterpret_cast<T**>(&Memory);
    }

private:
    void* Memory = nullptr;
};

// The process token's elevation: true only when the token can be opened and
// queried and reports elevation. Asked anew on every call.
bool QueryTokenElevation();
