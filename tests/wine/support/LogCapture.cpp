/*
 * Sends the shared log stream to a temporary file and reads it back. Each query flushes the stream
 * and parses the whole file again, so it returns everything written since construction and not
 * just what is new.
 */
#include "LogCapture.h"

#include "log/LogStream.h"
#include "WineTestSupport.h"

#include <windows.h>

#include <cstdio>

FLogCapture::FLogCapture()
{
    wchar_t Directory[MAX_PATH] = {};
    wchar_t File[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, Directory);
    GetTempFileNameW(Directory, L"log", 0, File);
    Path = File;
    LogFileStream().Attach(_wfopen(Path.c_str(), L"wb"), false);
}

FLogCapture::~FLogCapture()
{
    // The stream must be closed first, since Windows does not delete a file that the C runtime
    // still holds open.
    LogFileStream().Close();
    DeleteFileW(Path.c_str());
}

std::vector<std::string> FLogCapture::Messages() const
{
    LogFileStream().Flush();
    return LogMessages(ReadWholeFile(Path));
}

std::vector<std::string> FLogCapture::MessagesStartingWith(const std::string& Prefix) const
{
    std::vector<std::string> Selected;
    for (const std::string& Message : Messages())
    {
        // A message shorter than Prefix does not match.
        if (Message.compare(0, Prefix.size(), Prefix) == 0)
        {
            Selected.push_back(Message);
        }
    }
    return Selected;
}
