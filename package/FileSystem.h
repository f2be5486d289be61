#pragma once

#include <cstddef>
#include <string>

// The few file-system steps of this program, in the platform's own terms:
// every error is the platform's error code (a Windows error code on Windows),
// 0 for success.
//
// Every path must be absolute. An empty or relative path is refused with an
// error before anything is touched: a directory that could not be named must
// never land in, or be removed from, whatever the working directory happens to
// be.

// True for a path that names one place on its own: "X:\..." or "\\..." on
// Windows, "/..." elsewhere.
bool IsAbsolutePath(const std::wstring& Path);

// Creates Directory together with every missing parent. Returns 0 exactly when
// a directory stands at the path at the end (one that existed already
// included); a file in the way is an error.
int CreateDirectoryTree(const std::wstring& Directory);

enum class EPathState
{
    Absent,
    Present,
    Unknown, // the check itself failed (access denied, say); Error tells why
};

// Whether something exists at Path, following links: a link whose target is
// missing counts as absent.
EPathState ProbePath(const std::wstring& Path, int& Error);

enum class EFileStep
{
    None,
    Open,
    Write,
    Close,
};

struct FFileWriteResult
{
    EFileStep FailedStep = EFileStep::None; // None: every byte reached the file and it was closed
    int Error = 0;
};

// Creates Path or truncates the file there, writes Size bytes from Data in as
// few requests as the platform allows and closes the file. While it is open,
// other processes may open it for reading and writing.
FFileWriteResult WriteWholeFile(const std::wstring& Path, const unsigned char* Data, std::size_t Size);

// Removes the directory at Directory with everything below it: files first,
// then the directories bottom-up, then Directory itself. A link met on the way
// is removed itself and never followed, so nothing outside the directory is
// touched; anything that is not a directory at Directory is left alone and
// reported as an error. Goes on past failures and returns the first error;
// whatever could not be removed stays.
int RemoveDirectoryTree(const std::wstring& Directory);
