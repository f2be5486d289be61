#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>

// Wine ends a new process now and then inside its own start-up, before the
// program has run an instruction: CreateProcess then fails with
// ERROR_INTERNAL_ERROR (1359), Wine's answer for a process whose
// initialisation was neither done nor given an exit status. It was seen for
// debugged starts after a kill, and for plain starts on a loaded machine.
// Such a start changed nothing, so it is made again: Start is called until it
// succeeds, fails another way, or has ended in Wine's start-up StartAttempts
// times; LostStarts counts those endings. The last failure stays in
// GetLastError. Every start the tests and their helper programs make goes
// through it.
constexpr std::size_t StartAttempts = 3;
BOOL StartRetryingWineStartUpEnds(const std::function<BOOL()>& Start, std::size_t& LostStarts);
