#include "log/LogStream.h"

FLogStream::~FLogStream()
{
    Close();
}

void FLogStream::Attach(std::FILE* NewFile, bool bNewTextMode)
{
    Close();
    File = NewFile;
    bTextMode = bNewTextMode;
}

void FLogStream::Write(const std::wstring& Line)
{
    if (File == nullptr)
    {
        return;
    }
    const std::string Bytes = NarrowForLog(Line, bTextMode);
    std::fwrite(Bytes.data(), 1, Bytes.size(), File);
}

void FLogStream::Flush()
{
    if (File != nullptr)
    {
        std::fflush(File);
    }
}

void FLogStream::Close()
{
    if (File != nullptr)
    {
        std::fclose(File);
        File = nullptr;
    }
}

FLogStream& LogFileStream()
{
    static FLogStream Stream;
    return Stream;
}

std::string NarrowForLog(const std::wstring& Line, bool bCrLf)
{
    std::string Bytes;
    Bytes.reserve(Line.size() + 2);
    for (const wchar_t Unit : Line)
    {
        const auto Value = static_cast<std::uint32_t>(Unit);
        if (Value == L'\n' && bCrLf)
        {
            Bytes.push_back('\r');
        }
        Bytes.push_back(Value <= 0xFF ? static_cast<char>(Value) : '?');
    }
    return Bytes;
}
