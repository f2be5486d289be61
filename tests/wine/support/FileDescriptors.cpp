#include "tests/wine/support/FileDescriptors.h"

#include "package/WinHandles.h"
#include "tests/support/TestText.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <regex>

std::string ReadBackSddl(const std::wstring& Path)
{
    FLocalMemory Descriptor;
    const SECURITY_INFORMATION Info = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    if (GetNamedSecurityInfoW(Path.c_str(), SE_FILE_OBJECT, Info, nullptr, nullptr, nullptr, nullptr,
                              Descriptor.Receive()) != ERROR_SUCCESS)
    {
        return "unreadable";
    }
    FLocalMemory Text;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(Descriptor.Get(), SDDL_REVISION_1, Info,
                                                         Text.ReceiveAs<wchar_t>(), nullptr);
    return Text.IsValid() ? Narrow(static_cast<const wchar_t*>(Text.Get())) : "unconvertible";
}

DWORD SetSddl(const std::wstring& Path, const wchar_t* Sddl)
{
    FLocalMemory Descriptor;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(Sddl, SDDL_REVISION_1, Descriptor.Receive(), nullptr);
    BOOL bPresent = FALSE;
    BOOL bDefaulted = FALSE;
    PACL Dacl = nullptr;
    GetSecurityDescriptorDacl(Descriptor.Get(), &bPresent, &Dacl, &bDefaulted);
    std::wstring Name = Path;
    return SetNamedSecurityInfoW(Name.data(), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 Dacl, nullptr);
}

std::string EveryoneEntry(const std::wstring& Path)
{
    const std::string Sddl = ReadBackSddl(Path);
    std::smatch Match;
    return std::regex_search(Sddl, Match, std::regex("\\(A;[A-Z]*;([^;]*);;;WD\\)")) ? Match[1].str() : Sddl;
}

bool WriteFileOpenToEveryone(const std::wstring& Path)
{
    std::FILE* File = _wfopen(Path.c_str(), L"wb");
    if (File == nullptr)
    {
        return false;
    }
    const bool bWritten = std::fputs("x", File) >= 0;
    return std::fclose(File) == 0 && bWritten && SetSddl(Path, L"D:P(A;;FA;;;WD)") == ERROR_SUCCESS &&
           EveryoneEntry(Path) == "0x1301ff";
}
