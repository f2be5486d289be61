/*
 * Goes from the process's own token to its linked one and then to a primary duplicate, returning
 * an empty handle as soon as a step fails.
 */
#include "tests/wine/support/StandardUserToken.h"

FUniqueHandle StandardUserToken()
{
    FUniqueHandle Own;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, Own.Receive()))
    {
        return {};
    }
    TOKEN_ELEVATION_TYPE Type = TokenElevationTypeDefault;
    DWORD Size = 0;
    // Only a full token links to a limited one; from a limited token the link leads to the
    // elevated token instead.
    if (!GetTokenInformation(Own.Get(), TokenElevationType, &Type, sizeof(Type), &Size) ||
        Type != TokenElevationTypeFull)
    {
        return {};
    }
    TOKEN_LINKED_TOKEN Linked{};
    if (!GetTokenInformation(Own.Get(), TokenLinkedToken, &Linked, sizeof(Linked), &Size))
    {
        return {};
    }
    // The query opens a new handle that the caller must close, so it gets an owner here.
    const FUniqueHandle Limited(Linked.LinkedToken);
    FUniqueHandle Primary;
    if (!DuplicateTokenEx(Limited.Get(), MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary,
                          Primary.Receive()))
    {
        return {};
    }
    return Primary;
}
