#pragma once

#include <string>
#include <vector>

// Captures what LogLine writes to the program log file stream during a test:
// the stream is attached to a temporary file, and the lines are read back
// without their 30-character prefix.
class FCapturedLog
{
public:
    FCapturedLog();
    ~FCapturedLog();
    FCapturedLog(const FCapturedLog&) = delete;
    FCapturedLog& operator=(const FCapturedLog&) = delete;

    // The messages written so far, in order, without prefix and line end.
    std::vector<std::wstring> Messages();
    // The raw bytes that reached the file so far.
    std::string Bytes();

private:
    std::string Path;
};

// What GetProductDataDirectory reports in native tests: a directory, or
// failure when empty.
void SetFakeProductDataDirectory(const std::wstring& Directory);
