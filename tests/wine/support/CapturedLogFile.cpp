/*
 * Points the shared log stream at a temporary file, reads the messages back on request, and closes
 * the stream before deleting the file.
 */
#include "CapturedLogFile.h"

#include "WineTestSupport.h"
#include "log/LogStream.h"

#include <cstdio>

FCapturedLogFile::FCapturedLogFile()
{
    wchar_t Folder[MAX_PATH] = {};
    wchar_t Name[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, Folder);
    GetTempFileNameW(Folder, L"log", 0, Name);
    Path = Name;
    LogFileStream().Attach(_wfopen(Path.c_str(), L"wb"), false);
}

FCapturedLogFile::~FCapturedLogFile()
{
    LogFileStream().Close();
    DeleteFileW(Path.c_str());
}

std::vector<std::string> FCapturedLogFile::Messages()
{
    // Flush first, because the file is read back by its name and not through the stream.
    LogFileStream().Flush();
    return LogMessages(ReadWholeFile(Path));
}
