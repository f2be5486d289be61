#include "log/LogPaths.h"

#include "log/LogLine.h"
#include "package/PathJoin.h"
#include "package/ProductNames.h"

std::wstring MakeTimestampedName(const std::wstring& Stem, std::int64_t Ticks100ns)
{
    // The line prefix "[YYYY.MM.DD-HH.MM.SS:mmm][---]" carries the same
    // calendar fields: one conversion for both.
    return Stem + L"-" + MakeLogPrefix(Ticks100ns).substr(1, 19);
}

std::wstring MakeTimestampedName(const std::wstring& Stem)
{
    return MakeTimestampedName(Stem, CurrentTimeTicks());
}

std::wstring LogDirectoryBelow(const std::wstring& ProductDataDirectory, const std::wstring& Subfolder)
{
    return JoinPath(JoinPath(ProductDataDirectory, Subfolder), LogsFolderName);
}
