#include "app/FApplication.h"
#include "package/RunDirectory.h"

// Placeholder until extraction is built.
bool FApplication::BuildMsi()
{
    return false;
}

void RemoveRunDirectory(const std::wstring&)
{
}
