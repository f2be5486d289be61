/*
 * Gives the native tests a settable product data directory and a capture of the log. The capture
 * attaches the shared LogFileStream to a temporary file; each read flushes that stream and reopens
 * the file by path, so a test sees its lines while the stream stays attached.
 */
#include "TestLog.h"

#include "log/LogStream.h"
#include "log/ProductDataDirectory.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
std::wstring FakeDirectory = L"C:\\ProgramData\\Quorvel\\QuorvelPlatform";
}

void SetFakeProductDataDirectory(const std::wstring& Directory)
{
    FakeDirectory = Directory;
}

bool GetProductDataDirectory(std::wstring& Directory)
{
    if (FakeDirectory.empty())
    {
        return false;
    }
    Directory = FakeDirectory;
    return true;
}

FCapturedLog::FCapturedLog()
{
    char Template[] = "/tmp/qpl-log-XXXXXX";
    const int Fd = mkstemp(Template);
    Path = Template;
    LogFileStream().Attach(fdopen(Fd, "wb"), false);
}

FCapturedLog::~FCapturedLog()
{
    LogFileStream().Close();
    std::remove(Path.c_str());
}

std::string FCapturedLog::Bytes()
{
    LogFileStream().Flush();
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Content;
    Content << In.rdbuf();
    return Content.str();
}

std::vector<std::wstring> FCapturedLog::Messages()
{
    std::vector<std::wstring> Lines;
    std::wstring Current;
    for (const char Byte : Bytes())
    {
        if (Byte == '\n')
        {
            // The prefix is cut by position: a line of exactly 30 characters gives an empty
            // message, and a shorter one is kept whole.
            Lines.push_back(Current.size() >= 30 ? Current.substr(30) : Current);
            Current.clear();
        }
        else
        {
            Current.push_back(static_cast<wchar_t>(static_cast<unsigned char>(Byte)));
        }
    }
    // Text after the last line feed is still in Current and is not returned.
    return Lines;
}
