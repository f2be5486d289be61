#include "tests/wine/support/UnixLink.h"

#include "tests/wine/support/WineTestSupport.h"

#include <string>

namespace
{
// Wine's own export that maps a Windows path to the Unix one.
std::string UnixPathOf(const std::wstring& Path)
{
    using FUnixName = char*(__cdecl*)(const wchar_t*);
    const auto UnixName = reinterpret_cast<FUnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (UnixName == nullptr)
    {
        return std::string();
    }
    char* Name = UnixName(Path.c_str());
    const std::string Result = Name != nullptr ? Name : "";
    HeapFree(GetProcessHeap(), 0, Name);
    return Result;
}

std::wstring Widen(const std::string& Text)
{
    return std::wstring(Text.begin(), Text.end());
}
} // namespace

namespace
{
bool StartLink(const std::wstring& TargetPath, const std::wstring& LinkPath)
{
    const std::string Target = UnixPathOf(TargetPath);
    const std::string Link = UnixPathOf(LinkPath);
    if (Target.empty() || Link.empty())
    {
        return false;
    }
    RunProcess(L"Z:\\bin\\ln", L"-s \"" + Widen(Target) + L"\" \"" + Widen(Link) + L"\"");
    return true;
}

bool Listed(const std::wstring& Path)
{
    WIN32_FIND_DATAW Found{};
    const HANDLE Search = FindFirstFileW(Path.c_str(), &Found);
    if (Search == INVALID_HANDLE_VALUE)
    {
        return false;
    }
    FindClose(Search);
    return true;
}
} // namespace

bool MakeUnixSymlinkOfAnyKind(const std::wstring& TargetPath, const std::wstring& LinkPath)
{
    if (!StartLink(TargetPath, LinkPath))
    {
        return false;
    }
    for (int Attempt = 0; Attempt < 100; ++Attempt)
    {
        if (Listed(LinkPath))
        {
            return true;
        }
        Sleep(50);
    }
    return false;
}

bool MakeUnixSymlink(const std::wstring& TargetPath, const std::wstring& LinkPath)
{
    if (!StartLink(TargetPath, LinkPath))
    {
        return false;
    }
    // Wine does not tie the Unix process to the handle it returns: the
    // wait ends at once, so look for the link until it shows.
    for (int Attempt = 0; Attempt < 100; ++Attempt)
    {
        const DWORD Attributes = GetFileAttributesW(LinkPath.c_str());
        if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        {
            return true;
        }
        Sleep(50);
    }
    return false;
}
