/*
 * Opens or creates a key and holds its handle until the next call or destruction closes it. Both
 * calls close the held key first, so Get returns null after a failure, and Parent must not be this
 * object's own key.
 */
#include "registry/FRegistryHandle.h"

LSTATUS FRegistryHandle::Open(HKEY Parent, const std::wstring& Path, REGSAM Desired)
{
    Close();
    HKEY Opened = nullptr;
    const LSTATUS Status = Api.OpenKey(Parent, Path.c_str(), 0, Desired, &Opened);
    if (Status == ERROR_SUCCESS)
    {
        Key = Opened;
    }
    return Status;
}

LSTATUS FRegistryHandle::Create(HKEY Parent, const std::wstring& Path, REGSAM Desired)
{
    Close();
    HKEY Created = nullptr;
    const LSTATUS Status = Api.CreateKey(Parent, Path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, Desired, nullptr,
                                         &Created, nullptr);
    if (Status == ERROR_SUCCESS)
    {
        Key = Created;
    }
    return Status;
}

void FRegistryHandle::Close()
{
    if (Key != nullptr)
    {
        Api.CloseKey(Key);
        Key = nullptr;
    }
}
