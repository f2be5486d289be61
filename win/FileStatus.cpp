#include "win/FileStatus.h"

#include <filesystem>
#include <system_error>

bool ObjectExists(const std::wstring& Path)
{
    std::error_code Error;
    const std::filesystem::file_status Status = std::filesystem::status(Path, Error);
    return !Error && std::filesystem::exists(Status);
}
