#include "tests/support/TestText.h"
#include "tests/wine/support/FScriptedMsiApi.h"

#include <algorithm>
#include <sstream>

namespace
{
// Keeps a null argument apart from an empty one in the recorded line.
std::string Text(LPCWSTR Value)
{
    return Value == nullptr ? std::string("(null)") : Narrow(Value);
}
} // namespace

UINT FScriptedMsiApi::EnumRelatedProducts(LPCWSTR UpgradeCode, DWORD Reserved, DWORD ProductIndex,
                                          LPWSTR ProductBuffer)
{
    Calls.push_back("EnumRelatedProducts " + Text(UpgradeCode) + " " + std::to_string(ProductIndex));
    if (!OnRelatedProducts)
    {
        return Engine.EnumRelatedProducts(UpgradeCode, Reserved, ProductIndex, ProductBuffer);
    }
    const std::vector<std::wstring> Products = OnRelatedProducts();
    if (ProductIndex >= Products.size())
    {
        return ERROR_NO_MORE_ITEMS;
    }
    // The caller's buffer holds a braced product code and its NUL.
    Products[ProductIndex].copy(ProductBuffer, 38);
    ProductBuffer[std::min<std::size_t>(Products[ProductIndex].size(), 38)] = L'\0';
    return ERROR_SUCCESS;
}

INSTALLUILEVEL FScriptedMsiApi::SetInternalUI(INSTALLUILEVEL UiLevel, HWND* Window)
{
    Calls.push_back("SetInternalUI " + std::to_string(static_cast<int>(UiLevel)));
    // The engine answers with the level that was in force before, so the stored values let a test
    // check that a level was put back.
    UiLevelsReturned.push_back(Engine.SetInternalUI(UiLevel, Window));
    return UiLevelsReturned.back();
}

UINT FScriptedMsiApi::EnableLog(DWORD LogMode, LPCWSTR LogFile, DWORD LogAttributes)
{
    Calls.push_back("EnableLog " + std::to_string(LogMode) + " " + std::to_string(LogAttributes));
    // A std::wstring cannot be built from null, so a null path is stored as an empty one and
    // LogPaths still gains one entry per call. The callback gets this stored copy, while the
    // engine gets the pointer as it came.
    LogPaths.emplace_back(LogFile == nullptr ? L"" : LogFile);
    return OnEnableLog ? OnEnableLog(LogPaths.back()) : Engine.EnableLog(LogMode, LogFile, LogAttributes);
}

UINT FScriptedMsiApi::InstallProduct(LPCWSTR PackagePath, LPCWSTR CommandLine)
{
    Calls.push_back("InstallProduct " + Text(PackagePath) + "|" + Text(CommandLine));
    if (BusyInstalls != 0)
    {
        --BusyInstalls;
        return ERROR_INSTALL_ALREADY_RUNNING;
    }
    return OnInstallProduct ? OnInstallProduct(PackagePath) : Engine.InstallProduct(PackagePath, CommandLine);
}

UINT FScriptedMsiApi::ConfigureProductEx(LPCWSTR ProductCode, int InstallLevel, INSTALLSTATE InstallState,
                                         LPCWSTR CommandLine)
{
    std::ostringstream Line;
    Line << "ConfigureProductEx " << Text(ProductCode) << " " << InstallLevel << " " << static_cast<int>(InstallState)
         << " " << Text(CommandLine);
    Calls.push_back(Line.str());
    return OnConfigureProductEx ? OnConfigureProductEx(ProductCode)
                                : Engine.ConfigureProductEx(ProductCode, InstallLevel, InstallState, CommandLine);
}

INSTALLSTATE FScriptedMsiApi::QueryProductState(LPCWSTR ProductCode)
{
    Calls.push_back("QueryProductState " + Text(ProductCode));
    return OnQueryProductState ? OnQueryProductState(ProductCode) : Engine.QueryProductState(ProductCode);
}

UINT FScriptedMsiApi::GetProductInfo(LPCWSTR ProductCode, LPCWSTR Attribute, LPWSTR ValueBuffer,
                                     DWORD* ValueBufferLength)
{
    Calls.push_back("GetProductInfo " + Text(ProductCode) + " " + Text(Attribute));
    // A set callback answers for the cached package path alone; other attributes still reach the
    // engine.
    if (!OnLocalPackage || std::wstring(Attribute) != INSTALLPROPERTY_LOCALPACKAGE)
    {
        return Engine.GetProductInfo(ProductCode, Attribute, ValueBuffer, ValueBufferLength);
    }
    const std::wstring Value = OnLocalPackage(ProductCode);
    // The length is both input and output, so the caller's capacity must be read before the next
    // line overwrites it.
    const DWORD Capacity = *ValueBufferLength;
    *ValueBufferLength = static_cast<DWORD>(Value.size());
    // Without a buffer the call is a size query: the length, not counting the terminator, is the
    // whole answer.
    if (ValueBuffer == nullptr)
    {
        return ERROR_SUCCESS;
    }
    // Equality is too short as well, since the terminator needs a place. A value of 10 characters
    // with a capacity of 10 gives ERROR_MORE_DATA and length 10; a capacity of 11 is enough.
    if (Capacity <= Value.size())
    {
        return ERROR_MORE_DATA;
    }
    // copy writes no terminator, so the next line adds it.
    Value.copy(ValueBuffer, Value.size());
    ValueBuffer[Value.size()] = L'\0';
    return ERROR_SUCCESS;
}

UINT FScriptedMsiApi::VerifyPackage(LPCWSTR PackagePath)
{
    Calls.push_back("VerifyPackage " + Text(PackagePath));
    return OnVerifyPackage ? OnVerifyPackage(PackagePath) : Engine.VerifyPackage(PackagePath);
}

std::vector<std::string> FScriptedMsiApi::CallsStartingWith(const std::string& Prefix) const
{
    std::vector<std::string> Selected;
    for (const std::string& Call : Calls)
    {
        // compare stops at the end of a shorter line, which then does not match; an empty Prefix
        // selects every call.
        if (Call.compare(0, Prefix.size(), Prefix) == 0)
        {
            Selected.push_back(Call);
        }
    }
    return Selected;
}
