#include "log/SecurityWin.h"

#include "package/WinHandles.h"

#include <sddl.h>

namespace
{
// Protected: nothing is taken from the parent folder.
SECURITY_INFORMATION InformationFor(PACL Dacl, PACL Sacl, PSID Owner, PSID Group)
{
    SECURITY_INFORMATION Info = 0;
    if (Dacl != nullptr)
    {
        Info |= DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
    }
    if (Sacl != nullptr)
    {
        Info |= SACL_SECURITY_INFORMATION | PROTECTED_SACL_SECURITY_INFORMATION;
    }
    if (Group != nullptr)
    {
        Info |= GROUP_SECURITY_INFORMATION;
    }
    if (Owner != nullptr)
    {
        Info |= OWNER_SECURITY_INFORMATION;
    }
    return Info;
}
} // namespace

FTreeFinding ApplySecurityDescriptor(HANDLE Root, const std::wstring& RootPath, const wchar_t* Sddl)
{
    FTreeFinding Failure(FTreeFinding::EKind::NotSecured, RootPath);
    FLocalMemory Descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Sddl, SDDL_REVISION_1, Descriptor.ReceiveAs<void>(),
                                                              nullptr))
    {
        Failure.Code = GetLastError();
        return Failure;
    }
    BOOL bDaclPresent = FALSE;
    BOOL bSaclPresent = FALSE;
    BOOL bDefaulted = FALSE;
    FTreeSecurity Security;
    if (!GetSecurityDescriptorDacl(Descriptor.Get(), &bDaclPresent, &Security.Dacl, &bDefaulted) ||
        !GetSecurityDescriptorSacl(Descriptor.Get(), &bSaclPresent, &Security.Sacl, &bDefaulted) ||
        !GetSecurityDescriptorGroup(Descriptor.Get(), &Security.Group, &bDefaulted) ||
        !GetSecurityDescriptorOwner(Descriptor.Get(), &Security.Owner, &bDefaulted))
    {
        Failure.Code = GetLastError();
        return Failure;
    }
    Security.Info = InformationFor(Security.Dacl, Security.Sacl, Security.Owner, Security.Group);
    return SecureTreeByHandle(Root, RootPath, Security);
}
