/*
 * Passes each finished log line to an attached Windows debugger.
 */
#include "log/LogStream.h"

#include <windows.h>

void WriteDebuggerOutput(const std::wstring& Line)
{
    OutputDebugStringW(Line.c_str());
}
