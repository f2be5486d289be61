#include "log/SecurityWin.h"

#include "package/WinHandles.h"

#include <aclapi.h>
#include <sddl.h>

namespace
{
SECURITY_INFORMATION InformationFor(PACL Dacl, PACL Sacl, PSID Owner, PSID Group, bool bInheritFromParent)
{
    SECURITY_INFORMATION Info = 0;
    if (Dacl != nullptr)
    {
        Info |= DACL_SECURITY_INFORMATION | (bInheritFromParent ? 0 : PROTECTED_DACL_SECURITY_INFORMATION);
    }
    if (Sacl != nullptr)
    {
        Info |= SACL_SECURITY_INFORMATION | (bInheritFromParent ? 0 : PROTECTED_SACL_SECURITY_INFORMATION);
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

bool ApplySecurityDescriptor(SE_OBJECT_TYPE ObjectType, const std::wstring& ObjectName, const wchar_t* Sddl,
                             bool bWholeTree, bool bInheritFromParent, bool bResetTree)
{
    FLocalMemory Descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Sddl, SDDL_REVISION_1, Descriptor.ReceiveAs<void>(),
                                                              nullptr))
    {
        return false;
    }
    BOOL bDaclPresent = FALSE;
    BOOL bSaclPresent = FALSE;
    BOOL bDefaulted = FALSE;
    PACL Dacl = nullptr;
    PACL Sacl = nullptr;
    PSID Owner = nullptr;
    PSID Group = nullptr;
    if (!GetSecurityDescriptorDacl(Descriptor.Get(), &bDaclPresent, &Dacl, &bDefaulted) ||
        !GetSecurityDescriptorSacl(Descriptor.Get(), &bSaclPresent, &Sacl, &bDefaulted) ||
        !GetSecurityDescriptorGroup(Descriptor.Get(), &Group, &bDefaulted) ||
        !GetSecurityDescriptorOwner(Descriptor.Get(), &Owner, &bDefaulted))
    {
        return false;
    }
    const SECURITY_INFORMATION Info = InformationFor(Dacl, Sacl, Owner, Group, bInheritFromParent);
    if (bWholeTree)
    {
        if (ObjectType != SE_FILE_OBJECT)
        {
            return false;
        }
        return SetTreeSecurity(ObjectName, Info, Owner, Group, Dacl, Sacl, bResetTree) == ERROR_SUCCESS;
    }
    std::wstring Name = ObjectName;
    return SetNamedSecurityInfoW(Name.data(), ObjectType, Info, Owner, Group, Dacl, Sacl) == ERROR_SUCCESS;
}
