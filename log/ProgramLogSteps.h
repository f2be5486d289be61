#pragma once

#include <string>

// The steps of the program log's opening and closing sequence, in the order
// FLogFile takes them (log/FLogFile.h), so that they can also be timed one by
// one. Each opening step returns false where the sequence gives up.

// The elevated step: creates the per-machine product data directory, puts the
// fixed descriptor on its whole tree and records the outcome for
// CheckMachineTreePath (package/MachineTree.h). Nothing is created or secured
// through a link at the company folder or the product data directory.
bool SecureMachineTree(const std::wstring& ProductDataDirectory);

// Sets LogDirectory to the program log's directory below the product data
// directory, refuses it when a link leads out of the secured tree, creates it
// when missing and otherwise removes its expired logs.
bool PrepareProgramLogDirectory(const std::wstring& ProductDataDirectory, std::wstring& LogDirectory);

// Opens a new program log in LogDirectory on the log file stream and writes
// "Log file opened.". A file that cannot be made leaves the stream closed; the
// line still reaches the other outputs.
void StartProgramLog(const std::wstring& LogDirectory);

// Writes "Log file closed." and closes the stream, when it is open.
void EndProgramLog();
