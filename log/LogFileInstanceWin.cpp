#include "log/FLogFile.h"

// The program log of QPLInstaller.exe. Linked into the executable alone (not
// into the library the tests share), so that a test process opens no log of
// its own at start-up.
namespace
{
const FLogFile ProgramLog;
}

const FMachineTree& ProgramLogMachineTree()
{
    return ProgramLog.MachineTree();
}
