#include "log/LogRetention.h"

namespace
{
bool HasLogExtension(const std::wstring& FileName)
{
    // As a path's extension: the last dot, unless it begins the name.
    const std::size_t Dot = FileName.rfind(L'.');
    return Dot != std::wstring::npos && Dot > 0 && FileName.compare(Dot, std::wstring::npos, L".log") == 0;
}
} // namespace

bool IsExpiredLog(const std::wstring& FileName, std::int64_t ModifiedSeconds, std::int64_t NowSeconds)
{
    const std::int64_t AgeHours = (NowSeconds - ModifiedSeconds) / 3600;
    return HasLogExtension(FileName) && AgeHours > LogRetentionHours;
}
