/*
 * Captures the program log in a temporary file and turns it back into messages, on Windows and on
 * POSIX hosts. The constructor attaches the shared log stream to the file, and the destructor
 * closes it before removing the file. In between, Bytes flushes the stream and rereads the whole
 * file, Messages splits that text, and MessagesStartingWith filters the result.
 */
#include "tests/support/LogCapture.h"

#include "log/LogStream.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace
{
// A new empty file in the temporary directory, opened for writing.
std::FILE* CreateTemporaryFile(std::filesystem::path& Path)
{
#ifdef _WIN32
    wchar_t Directory[MAX_PATH] = {};
    wchar_t File[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, Directory);
    // With 0 as the number, GetTempFileNameW picks a free name and creates the file, so _wfopen
    // below opens an existing empty file.
    GetTempFileNameW(Directory, L"log", 0, File);
    Path = File;
    return _wfopen(File, L"wb");
#else
    char Template[] = "/tmp/qpl-log-XXXXXX";
    const int Fd = mkstemp(Template);
    Path = Template;
    return Fd < 0 ? nullptr : fdopen(Fd, "wb");
#endif
}
} // namespace

FLogCapture::FLogCapture()
{
    LogFileStream().Attach(CreateTemporaryFile(Path), false);
}

FLogCapture::~FLogCapture()
{
    LogFileStream().Close();
    std::error_code Ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove(Path, Ignored);
}

std::string FLogCapture::Bytes() const
{
    LogFileStream().Flush();
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Content;
    Content << In.rdbuf();
    return Content.str();
}

std::vector<std::string> LogMessages(const std::string& Text)
{
    std::vector<std::string> Lines;
    std::istringstream In(Text);
    std::string Line;
    while (std::getline(In, Line))
    {
        // getline takes off only the line feed; the carriage return has to go before the length is
        // compared with 30.
        if (!Line.empty() && Line.back() == '\r')
        {
            Line.pop_back();
        }
        Lines.push_back(Line.size() >= 30 ? Line.substr(30) : Line);
    }
    return Lines;
}

std::vector<std::string> FLogCapture::Messages() const
{
    return LogMessages(Bytes());
}

std::vector<std::string> FLogCapture::MessagesStartingWith(const std::string& Prefix) const
{
    std::vector<std::string> Selected;
    for (const std::string& Message : Messages())
    {
        if (Message.compare(0, Prefix.size(), Prefix) == 0)
        {
            Selected.push_back(Message);
        }
    }
    return Selected;
}
