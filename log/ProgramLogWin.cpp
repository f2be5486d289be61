#include "log/ProgramLogWin.h"

#include "log/LogPaths.h"
#include "package/PathJoin.h"
#include "package/ProductNames.h"
#include "package/WinHandles.h"

#include <fcntl.h>
#include <io.h>

namespace
{
std::wstring& RememberedLogFilePath()
{
    static std::wstring Path;
    return Path;
}

std::wstring Candidate(const std::wstring& LogDirectory, const std::wstring& Name, long long Counter)
{
    const std::wstring Suffix = Counter < 0 ? std::wstring() : L"(" + std::to_wstring(Counter) + L")";
    return JoinPath(LogDirectory, Name + Suffix + L".log");
}

// Something stands at the name already: a file (ERROR_FILE_EXISTS) or, as
// creation reports it, a directory (access denied with something there).
bool IsTaken(const std::wstring& Path, DWORD Error)
{
    return Error == ERROR_FILE_EXISTS || Error == ERROR_ALREADY_EXISTS ||
           (Error == ERROR_ACCESS_DENIED && GetFileAttributesW(Path.c_str()) != INVALID_FILE_ATTRIBUTES);
}

// Hands the handle to the C runtime; the stream then owns it.
std::FILE* AsByteStream(FUniqueHandle File)
{
    const int Descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(File.Get()), _O_WRONLY | _O_BINARY);
    if (Descriptor == -1)
    {
        return nullptr;
    }
    File.Release();
    std::FILE* Stream = _fdopen(Descriptor, "wb");
    if (Stream == nullptr)
    {
        _close(Descriptor);
    }
    return Stream;
}
} // namespace

FUniqueHandle CreateLogFileExclusively(const std::wstring& LogDirectory, const std::wstring& Name, DWORD Access,
                                       std::wstring& Path, DWORD& Error, std::size_t LongestPath)
{
    for (long long Counter = -1;; ++Counter)
    {
        Path = Candidate(LogDirectory, Name, Counter);
        if (Path.size() > LongestPath)
        {
            Error = ERROR_FILENAME_EXCED_RANGE;
            return FUniqueHandle();
        }
        FUniqueHandle File(CreateFileW(Path.c_str(), Access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        Error = File.IsValid() ? ERROR_SUCCESS : GetLastError();
        if (File.IsValid() || !IsTaken(Path, Error))
        {
            return File;
        }
    }
}

std::FILE* CreateProgramLogFile(const std::wstring& LogDirectory, const std::wstring& Name, std::wstring& Path)
{
    DWORD Error = ERROR_SUCCESS;
    FUniqueHandle File = CreateLogFileExclusively(LogDirectory, Name, GENERIC_WRITE, Path, Error);
    std::FILE* Stream = File.IsValid() ? AsByteStream(std::move(File)) : nullptr;
    if (Stream == nullptr)
    {
        Path.clear();
    }
    return Stream;
}

std::FILE* OpenProgramLog(const std::wstring& LogDirectory)
{
    std::wstring Path;
    std::FILE* Stream = CreateProgramLogFile(LogDirectory, MakeTimestampedName(InstallerName), Path);
    if (Stream != nullptr)
    {
        RememberedLogFilePath() = Path;
    }
    return Stream;
}

std::wstring GetLogFilePath()
{
    return RememberedLogFilePath();
}
