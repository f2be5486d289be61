#include "log/ProcessElevation.h"

#include "win/WinHandles.h"

bool IsProcessElevated()
{
    static const bool bElevated = QueryTokenElevation();
    return bElevated;
}
