#pragma once

#include "registry/IRegistryApi.h"
#include "tests/support/RegistryBytes.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// An in-memory registry behind IRegistryApi for the native tests: a tree of
// keys below HKEY_LOCAL_MACHINE, with names compared ignoring letter case as
// the registry does, values listed in the order they were first written, and
// the documented status codes (ERROR_MORE_DATA for a name that does not fit
// the caller's buffer or data that does not fit, ERROR_NO_MORE_ITEMS past the
// last index, ERROR_FILE_NOT_FOUND for what is missing). Failures that the
// real registry gives only under contention or policy can be injected.
// It checks the handle contract: every handle it hands out must come back to
// CloseKey exactly once, and no closed or unknown handle may be used.
class FFakeRegistryApi : public IRegistryApi
{
public:
    struct FValue
    {
        std::wstring Name;
        DWORD Type = REG_NONE;
        std::vector<BYTE> Data;
        // Another writer: once the size has been asked for without a buffer,
        // the data becomes this.
        std::optional<std::vector<BYTE>> DataAfterSizeQuery;
    };

    struct FKey
    {
        std::wstring Name;
        std::vector<std::shared_ptr<FKey>> SubKeys;
        std::vector<FValue> Values;
        bool bDenyOpen = false; // OpenKey gives ERROR_ACCESS_DENIED
        bool bDeleted = false;
    };

    FFakeRegistryApi();
    ~FFakeRegistryApi() override;

    // Setting up and inspecting the tree, by path below HKEY_LOCAL_MACHINE.
    FKey& MakeKey(const std::wstring& Path);
    FKey* FindKey(const std::wstring& Path);
    void Put(const std::wstring& Path, const std::wstring& Name, DWORD Type, std::vector<BYTE> Data);
    void PutDword(const std::wstring& Path, const std::wstring& Name, DWORD Number);
    void PutString(const std::wstring& Path, const std::wstring& Name, const std::wstring& Text);
    FValue* FindValue(const std::wstring& Path, const std::wstring& Name);
    // The value names of a key as stored (letter case kept), in listing order.
    std::vector<std::wstring> ValueNames(const std::wstring& Path);

    // Injected failures.
    std::set<std::wstring> FailCreatePaths;   // CreateKey of these paths: ERROR_ACCESS_DENIED
    std::set<std::wstring> FailSetValueNames; // SetValue of these names: ERROR_ACCESS_DENIED
    // Runs once, right after the next CloseKey: another process acting
    // between two of the caller's steps.
    std::function<void()> AfterNextCloseKey;

    // The handle contract.
    std::size_t OpenHandleCount() const { return Handles.size(); }
    std::vector<std::string> Violations;
    // Access masks asked for, in order.
    std::vector<REGSAM> OpenAccess;
    std::vector<REGSAM> CreateAccess;
    std::size_t SetValueCalls = 0;
    std::size_t DeleteValueCalls = 0;

    LSTATUS QueryValue(HKEY Key, LPCWSTR ValueName, LPDWORD Reserved, LPDWORD Type, LPBYTE Data,
                       LPDWORD DataSize) override;
    LSTATUS SetValue(HKEY Key, LPCWSTR ValueName, DWORD Reserved, DWORD Type, const BYTE* Data,
                     DWORD DataSize) override;
    LSTATUS OpenKey(HKEY Key, LPCWSTR SubKey, DWORD Options, REGSAM Desired, PHKEY Result) override;
    LSTATUS CloseKey(HKEY Key) override;
    LSTATUS DeleteKey(HKEY Key, LPCWSTR SubKey, REGSAM Desired, DWORD Reserved) override;
    LSTATUS DeleteValue(HKEY Key, LPCWSTR ValueName) override;
    LSTATUS DeleteTree(HKEY Key, LPCWSTR SubKey) override;
    LSTATUS EnumKey(HKEY Key, DWORD Index, LPWSTR Name, LPDWORD NameLength, LPDWORD Reserved, LPWSTR Class,
                    LPDWORD ClassLength, PFILETIME LastWriteTime) override;
    LSTATUS EnumValue(HKEY Key, DWORD Index, LPWSTR Name, LPDWORD NameLength, LPDWORD Reserved, LPDWORD Type,
                      LPBYTE Data, LPDWORD DataSize) override;
    LSTATUS CreateKey(HKEY Key, LPCWSTR SubKey, DWORD Reserved, LPWSTR Class, DWORD Options, REGSAM Desired,
                      LPSECURITY_ATTRIBUTES SecurityAttributes, PHKEY Result, LPDWORD Disposition) override;

private:
    struct FHandle
    {
        std::shared_ptr<FKey> Key;
        std::wstring Path; // folded, below HKEY_LOCAL_MACHINE
    };

    LSTATUS Resolve(HKEY Handle, FHandle& Out);
    HKEY NewHandle(std::shared_ptr<FKey> Key, std::wstring Path);

    std::shared_ptr<FKey> Root;
    std::map<HKEY, FHandle> Handles;
    std::uintptr_t NextHandle = 0x1000;
};
