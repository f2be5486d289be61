#pragma once

#include <cstdint>
#include <string>

// Log files older than this many whole hours are removed at start-up.
inline constexpr std::int64_t LogRetentionHours = 336;

// Whether an entry of the log directory is an expired log: its name ends in
// ".log" exactly (letter case counts, so x.LOG and x.log.txt stay) and its age
// in whole hours, any fraction dropped, is greater than LogRetentionHours.
// Times are seconds since 1970-01-01 UTC; a time in the future is never
// expired.
bool IsExpiredLog(const std::wstring& FileName, std::int64_t ModifiedSeconds, std::int64_t NowSeconds);

// Removes the expired logs from the log directory. Program logs and
// per-operation logs are treated alike; nothing limits their number or size.
// Every failure is ignored: an entry that cannot be read or removed stays, and
// the start-up goes on.
void RemoveExpiredLogs(const std::wstring& LogDirectory);
