#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>

// Wine can end a new process inside its own start-up, before the program has
// run an instruction: CreateProcess then fails with ERROR_INTERNAL_ERROR
// (1359), Wine's answer for a process whose initialisation was neither done
// nor given an exit status. The cause seen, a randomly placed heap on the
// page where Wine maps the system's shared data, is gone: runs have address
// randomization off (scripts/run-windows-case). Should a start still end
// so, it changed nothing, so it is made again: Start is called until it
// succeeds, fails another way, or has ended in Wine's start-up StartAttempts
// times; LostStarts counts those endings, which the callers print. The last
// failure stays in GetLastError. Every start the tests and their helper
// programs make goes through it.
constexpr std::size_t StartAttempts = 3;
BOOL StartRetryingWineStartUpEnds(const std::function<BOOL()>& Start, std::size_t& LostStarts);
