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
    // The line's own end is its last unit; any other line break came from the
    // message and would start a line of its own in the file.
    const bool bEndsLine = !Line.empty() && Line.back() == L'\n';
    const std::size_t TextLength = bEndsLine ? Line.size() - 1 : Line.size();
    for (std::size_t Index = 0; Index < TextLength; ++Index)
    {
        const auto Value = static_cast<std::uint32_t>(Line[Index]);
        // The C1 controls (U+007F to U+009F) are no text either: NEXT LINE
        // (U+0085) ends a line for a reader that takes the bytes as Latin-1
        // and breaks lines by Unicode's rules.
        const bool bPrintable = Value == L'\t' || (Value >= 0x20 && Value < 0x7F) || (Value >= 0xA0 && Value <= 0xFF);
        Bytes.push_back(bPrintable ? static_cast<char>(Value) : '?');
    }
    if (bEndsLine)
    {
        if (bCrLf)
        {
            Bytes.push_back('\r');
        }
        Bytes.push_back('\n');
    }
    return Bytes;
}
