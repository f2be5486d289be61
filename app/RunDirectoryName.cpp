#include "app/RunDirectoryName.h"

#include "app/GuidText.h"
#include "package/PathJoin.h"
#include "package/ProductNames.h"

FRunDirectoryName NameRunDirectory(const std::wstring& DataDirectory, const FUuidBytes& Uuid)
{
    FRunDirectoryName Name;
    if (DataDirectory.empty())
    {
        return Name;
    }
    const std::string UuidText = GuidToString(Uuid, EGuidFormat::Digits);
    Name.TempDirectory =
        JoinPath(JoinPath(DataDirectory, InstallerName), std::wstring(UuidText.begin(), UuidText.end()));
    Name.MsiPath = JoinPath(Name.TempDirectory, PackageFileName);
    return Name;
}
