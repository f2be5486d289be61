#include "log/LogStream.h"

// Hosts other than Windows have no debugger output channel; the line still
// reaches standard output and the log file.
void WriteDebuggerOutput(const std::wstring&)
{
}
