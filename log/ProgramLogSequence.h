#pragma once

#include "package/MachineTree.h"

#include <string>

// The steps of the program log's opening and closing sequence, in the order
// FLogFile takes them (log/FLogFile.h), so that they can also be timed one by
// one. Each opening step returns false where the sequence gives up.

// The elevated step: creates the per-machine product data directory and puts
// the fixed descriptor on its whole tree, every folder and file reached
// through the handle of the folder above it, then holds the company folder,
// the product data directory, QPLInstaller and Logs (the last two made when
// missing) against renaming and deletion. Returns the tree's gate
// (package/MachineTree.h): secured, and holding those folders for as long as
// it or a copy lives, when all of that succeeded; refusing everything
// otherwise. The tree is refused, with nothing changed and one line, when the
// company folder or a folder of the tree is someone else's or may be changed
// by another account, when the tree holds a link or a file with a second
// name, or when a call on the way fails (the line names the object and the
// error).
FMachineTree SecureMachineTree(const std::wstring& ProductDataDirectory);

// Sets LogDirectory to the program log's directory below the product data
// directory, refuses it when the tree's gate does, creates it when missing (in
// the per-user tree: the per-machine one made it already) and otherwise
// removes its expired logs.
bool PrepareProgramLogDirectory(const FMachineTree& Tree, const std::wstring& ProductDataDirectory,
                                std::wstring& LogDirectory);

// Opens a new program log in LogDirectory on the log file stream and writes
// "Log file opened.". A file that cannot be made leaves the stream closed; the
// line still reaches the other outputs.
void StartProgramLog(const std::wstring& LogDirectory);

// Writes "Log file closed." and closes the stream, when it is open.
void EndProgramLog();
