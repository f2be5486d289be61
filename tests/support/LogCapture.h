#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Splits log text (a file's or a process's standard output) into lines,
// dropping the 30-character prefix of each and any carriage return.
std::vector<std::string> LogMessages(const std::string& Text);

// Captures, for the lifetime of the object, what LogLine writes to the program
// log file stream: the stream is attached to a temporary file, and the lines
// are read back without their 30-character prefix. The stream is left closed
// afterwards. The same capture serves the host's unit tests and the tests that
// run under Wine.
class FLogCapture
{
public:
    FLogCapture();
    ~FLogCapture();
    FLogCapture(const FLogCapture&) = delete;
    FLogCapture& operator=(const FLogCapture&) = delete;

    // The messages written so far, in order, as LogMessages splits them. The
    // log writes one byte per unit, so the bytes are the units up to 0xFF.
    std::vector<std::string> Messages() const;
    // Those that begin with Prefix (for example "FWinApplication: ").
    std::vector<std::string> MessagesStartingWith(const std::string& Prefix) const;
    // The raw bytes that reached the file so far.
    std::string Bytes() const;

private:
    std::filesystem::path Path;
};
