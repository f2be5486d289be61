#pragma once

#include <string>
#include <vector>

// Captures, for the lifetime of the object, what LogLine writes to the program
// log file stream: the stream is attached to a temporary file, and the lines
// are read back without their 30-character prefix. The stream is left closed
// afterwards.
class FLogCapture
{
public:
    FLogCapture();
    ~FLogCapture();
    FLogCapture(const FLogCapture&) = delete;
    FLogCapture& operator=(const FLogCapture&) = delete;

    // The messages written so far, in order.
    std::vector<std::string> Messages() const;
    // Those that begin with Prefix (for example "FWinApplication: ").
    std::vector<std::string> MessagesStartingWith(const std::string& Prefix) const;

private:
    std::wstring Path;
};
