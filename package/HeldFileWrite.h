#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Errors are the platform's (package/FileSystemErrors.h); the path must be
// absolute (package/PathParts.h).

enum class EFileStep
{
    None,
    Open,
    Write,
    Close,
};

struct FFileWriteResult
{
    EFileStep FailedStep = EFileStep::None; // None: every byte reached the file and it was closed
    int Error = 0;
};

// A file held open for reading so that, while it is held, nobody else can
// open it for writing, replace it, rename it or delete it; others may still
// open it for reading. Closed by its destructor or by Close.
class FHeldFile
{
public:
    FHeldFile() = default;
    explicit FHeldFile(std::intptr_t InHandle) : Handle(InHandle) {}
    ~FHeldFile() { Close(); }
    FHeldFile(FHeldFile&& Other) noexcept : Handle(Other.Handle) { Other.Handle = -1; }
    FHeldFile& operator=(FHeldFile&& Other) noexcept
    {
        if (this != &Other)
        {
            Close();
            Handle = Other.Handle;
            Other.Handle = -1;
        }
        return *this;
    }
    FHeldFile(const FHeldFile&) = delete;
    FHeldFile& operator=(const FHeldFile&) = delete;

    bool IsHeld() const { return Handle != -1; }
    void Close();

private:
    std::intptr_t Handle = -1; // a HANDLE on Windows, a descriptor elsewhere
};

// Creates Path or truncates the file there, writes Size bytes from Data in as
// few requests as the platform allows and closes the file; then holds it (see
// FHeldFile) in Held. Nobody else can open the file for writing or delete it
// from its creation on: on Windows the writing handle shares reading only, and
// the holding handle is opened on the name and checked to be the very file
// that was written, or the result is a failure of the Close step.
FFileWriteResult WriteWholeFile(const std::wstring& Path, const unsigned char* Data, std::size_t Size,
                                FHeldFile& Held);
