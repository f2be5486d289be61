#pragma once

#include "package/MachineTree.h"

// The program log of a process. Construction is the opening sequence: decide
// the product data directory, in an elevated process create it and put the
// fixed descriptor on its whole tree, create the log directory, remove expired
// logs, open the program log on the log file stream and write
// "Log file opened.". Destruction writes "Log file closed." and closes the
// file. When a step before the opening cannot be done the object gives up:
// no file and no line, and LogLine writes to the other outputs only.
//
// The product has exactly one, a static object linked into the executable
// alone, so that the log is open before the entry point runs and closed after
// the application object is gone.
class FLogFile
{
public:
    // For this process, elevated or not as its token says.
    FLogFile();
    // For the given elevation: the per-machine (true) or per-user tree.
    explicit FLogFile(bool bElevated);
    ~FLogFile();
    FLogFile(const FLogFile&) = delete;
    FLogFile& operator=(const FLogFile&) = delete;

    // The gate of the product data tree that the opening sequence prepared:
    // what the application may write and remove there. It refuses everything
    // when the sequence gave up before deciding the tree.
    const FMachineTree& MachineTree() const { return Tree; }

private:
    FMachineTree Tree;
};

// The gate of the one program log of this executable, for its entry point to
// hand to the application. Defined with that object, in the executable alone.
const FMachineTree& ProgramLogMachineTree();
