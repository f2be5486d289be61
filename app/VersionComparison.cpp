#include "app/VersionComparison.h"

namespace
{
bool IsLower(const FVersion& Left, const FVersion& Right)
{
    if (Left.Major != Right.Major)
    {
        return Left.Major < Right.Major;
    }
    if (Left.Minor != Right.Minor)
    {
        return Left.Minor < Right.Minor;
    }
    return Left.Patch < Right.Patch;
}
} // namespace

FVersionComparison CompareInstalledVersion(const FVersion& Installed, const FVersion& Minimum, const FVersion& Carried)
{
    const FVersion Target = IsComplete(Minimum) && IsLower(Minimum, Carried) ? Minimum : Carried;
    FVersionComparison Comparison;
    Comparison.bIsOutOfDate = IsLower(Installed, Target);
    Comparison.bInstalledIsNewer = IsLower(Carried, Installed);
    return Comparison;
}
