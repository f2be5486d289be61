#include "tests/wine/support/UnixLink.h"

#include "package/WinHandles.h"
#include "tests/wine/support/WineTestSupport.h"

#include <cstdio>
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
    return FUniqueFindHandle(FindFirstFileW(Path.c_str(), &Found)).IsValid();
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

bool MakeUnixSymlinks(const std::wstring& TargetPath, const std::vector<std::wstring>& LinkPaths)
{
    // The names go to the host's shell in a script file, out of reach of the
    // command-line parsing between a Windows and a host process.
    const std::wstring Script = L"C:\\windows\\temp\\qpl-links.sh";
    const std::string Target = UnixPathOf(TargetPath);
    std::string Text;
    for (const std::wstring& LinkPath : LinkPaths)
    {
        const std::string Link = UnixPathOf(LinkPath);
        if (Target.empty() || Link.empty())
        {
            return false;
        }
        Text += "ln -s '" + Target + "' '" + Link + "' || exit 1\n";
    }
    std::FILE* File = _wfopen(Script.c_str(), L"wb");
    if (File == nullptr)
    {
        return false;
    }
    std::fwrite(Text.data(), 1, Text.size(), File);
    std::fclose(File);
    // Wine hands a host program over without waiting for it to end: the
    // links are there once the last one can be found.
    RunProcess(L"Z:\\bin\\sh", L"\"" + Widen(UnixPathOf(Script)) + L"\"");
    bool bAll = false;
    for (int Attempt = 0; Attempt < 200 && !bAll; ++Attempt)
    {
        bAll = true;
        for (const std::wstring& LinkPath : LinkPaths)
        {
            bAll = bAll && Listed(LinkPath);
        }
        if (!bAll)
        {
            Sleep(50);
        }
    }
    DeleteFileW(Script.c_str());
    return bAll;
}

bool RemoveUnixLink(const std::wstring& LinkPath)
{
    if (!Listed(LinkPath))
    {
        return true;
    }
    const std::string Link = UnixPathOf(LinkPath);
    if (Link.empty())
    {
        return false;
    }
    RunProcess(L"Z:\\bin\\rm", L"-f \"" + Widen(Link) + L"\"");
    // Wine may see the name a moment longer, as it may not see a new link at once.
    for (int Attempt = 0; Attempt < 100 && Listed(LinkPath); ++Attempt)
    {
        Sleep(20);
    }
    return !Listed(LinkPath);
}
