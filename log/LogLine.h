#pragma once

#include <cstdint>
#include <string>

// The 30-character line prefix "[YYYY.MM.DD-HH.MM.SS:mmm][---]" for an instant
// given in 100-nanosecond units since 1970-01-01 00:00:00 UTC.
std::wstring MakeLogPrefix(std::int64_t Ticks100ns);

// The prefix for the current time.
std::wstring MakeLogPrefix();

// The current time in 100-nanosecond units since 1970-01-01 UTC.
std::int64_t CurrentTimeTicks();

// Writes one line (prefix, message, line feed) to the debugger output, standard
// output and the program log file, in that order. Never fails for the caller.
void LogLine(const std::wstring& Message);

// Writes out the lines the program log file holds in its buffer. Lines are not
// flushed one by one; this is called before every wait and every call that may
// take long (the machine-wide lock, a relaunch, each Windows Installer call),
// so that a waiting, hung or killed run shows in its log what it did up to
// there. Costs nothing when no line was written since the last flush.
void FlushLogFile();

// A file-system path in its logged form: quoted, with every backslash and
// double quotation mark preceded by a backslash.
std::wstring QuotedPath(const std::wstring& Path);

// A file-system error code in its logged form: "system:" and the decimal code.
std::wstring SystemErrorText(int Code);

// A version in its logged form: the three parts as signed decimal numbers
// joined by dots ("5.8.1"; a part that was never read shows as -1).
std::wstring VersionText(std::int32_t Major, std::int32_t Minor, std::int32_t Patch);

// A yes-or-no outcome in its logged form: "1" or "0".
std::wstring FlagText(bool bFlag);
