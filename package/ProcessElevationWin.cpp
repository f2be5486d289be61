#include "package/ProcessElevation.h"

#include "package/WinHandles.h"

namespace
{
// The token's own answer: true only when it can be opened and queried and
// reports elevation.
bool QueryTokenElevation()
{
    FUniqueHandle Token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, Token.Receive()))
    {
        return false;
    }
    TOKEN_ELEVATION Elevation{};
    DWORD Returned = 0;
    if (!GetTokenInformation(Token.Get(), TokenElevation, &Elevation, sizeof(Elevation), &Returned))
    {
        return false;
    }
    return Elevation.TokenIsElevated != 0;
}
} // namespace

bool IsProcessElevated()
{
    // A process token's elevation is fixed when the process is made.
    static const bool bElevated = QueryTokenElevation();
    return bElevated;
}
