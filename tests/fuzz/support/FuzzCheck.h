#pragma once

#include <cstdio>
#include <cstdlib>

// Aborts the fuzz run, naming the invariant, when it does not hold; libFuzzer
// then keeps the input that broke it.
inline void Require(bool bHolds, const char* What)
{
    if (!bHolds)
    {
        std::fprintf(stderr, "invariant broken: %s\n", What);
        std::abort();
    }
}
