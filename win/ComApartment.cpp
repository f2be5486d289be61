#include "win/ComApartment.h"

#include <objbase.h>

void JoinSingleThreadedApartment()
{
    static const bool bJoined = [] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        return true;
    }();
    static_cast<void>(bJoined);
}
