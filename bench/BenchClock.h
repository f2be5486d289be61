#pragma once

#include <windows.h>

// A monotonic clock in milliseconds for the in-process benchmarks.
inline double NowMilliseconds()
{
    LARGE_INTEGER Frequency{};
    LARGE_INTEGER Counter{};
    QueryPerformanceFrequency(&Frequency);
    QueryPerformanceCounter(&Counter);
    return 1000.0 * static_cast<double>(Counter.QuadPart) / static_cast<double>(Frequency.QuadPart);
}
