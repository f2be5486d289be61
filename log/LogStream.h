#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A byte stream that receives log lines composed as UTF-16 text.
//
// Each printable code unit up to 0x00FF (the tab, 0x20 to 0x7E, 0xA0 to
// 0xFF) becomes one byte of the same value; a unit above 0x00FF becomes "?"
// so that one unconvertible character (a user profile path in Cyrillic, say)
// costs that character only and never silences the rest of the log, and so
// does every control unit but the tab, so that no text from outside can start
// a line of its own. In text mode a line feed is written as CR LF.
// The stream is buffered and never flushed per line.
class FLogStream
{
public:
    FLogStream() = default;
    ~FLogStream();
    FLogStream(const FLogStream&) = delete;
    FLogStream& operator=(const FLogStream&) = delete;

    // Takes ownership of an open file. bTextMode turns LF into CR LF.
    void Attach(std::FILE* File, bool bTextMode);
    bool IsOpen() const { return File != nullptr; }
    void Write(const std::wstring& Line);
    // Writes out the buffer; used by tests that read the file while it is open.
    void Flush();
    // Writes out the buffer and closes the file; a failure is ignored.
    void Close();

private:
    std::FILE* File = nullptr;
    bool bTextMode = true;
};

// The process-wide program log file stream. Constructed closed on first use
// and alive until process exit; only the log file object opens and closes it.
FLogStream& LogFileStream();

// Converts a line to the bytes the log file and standard output receive: see
// FLogStream. Only a line feed in the last unit counts as the line's end.
std::string NarrowForLog(const std::wstring& Line, bool bCrLf);

// The debugger output of the platform (OutputDebugStringW on Windows).
void WriteDebuggerOutput(const std::wstring& Line);
