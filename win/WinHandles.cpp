#include "win/WinHandles.h"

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
