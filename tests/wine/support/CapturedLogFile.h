#pragma once

#include <string>
#include <vector>

// Captures what LogLine writes to the program log file stream in a test under
// Wine: the stream is attached to a fresh file in the temporary folder for the
// life of this object.
class FCapturedLogFile
{
public:
    FCapturedLogFile();
    ~FCapturedLogFile();
    FCapturedLogFile(const FCapturedLogFile&) = delete;
    FCapturedLogFile& operator=(const FCapturedLogFile&) = delete;

    // The messages written so far, without their 30-character prefix.
    std::vector<std::string> Messages();

private:
    std::wstring Path;
};
