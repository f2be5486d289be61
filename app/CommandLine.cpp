#include "app/FApplication.h"

// Placeholder until the command line is built: no switch is recognised.
bool FApplication::ReplaceToken(const wchar_t*, const wchar_t*)
{
    return false;
}

bool FApplication::ExtractTokenValue(const wchar_t*, const wchar_t*, std::wstring&, bool)
{
    return false;
}

bool FApplication::ParseCommandLine()
{
    return true;
}
