/*
 * Repeats a start while it fails with the one retryable error, counting only the failures that
 * another attempt follows.
 */
#include "tests/wine/support/WineStartRetry.h"

BOOL StartRetryingWineStartUpEnds(const std::function<BOOL()>& Start, std::size_t& LostStarts)
{
    for (std::size_t Attempt = 1;; ++Attempt)
    {
        if (Start())
        {
            return TRUE;
        }
        if (GetLastError() != ERROR_INTERNAL_ERROR || Attempt == StartAttempts)
        {
            return FALSE;
        }
        ++LostStarts;
    }
}
