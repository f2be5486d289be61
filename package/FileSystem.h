#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The few file-system steps of this program, in the platform's own terms:
// every error is the platform's error code (a Windows error code on Windows),
// 0 for success.
//
// Every path must be absolute. An empty or relative path is refused with an
// error before anything is touched: a directory that could not be named must
// never land in, or be removed from, whatever the working directory happens to
// be.
//
// On Windows each step is defined in a file of its own, named after it:
// PathPartsWin.cpp (IsAbsolutePath), DirectoryCreationWin.cpp,
// PathProbeWin.cpp (ProbePath, FindLinkBelow), HeldFileWriteWin.cpp,
// PinnedRemovalWin.cpp and FileSystemErrorsWin.cpp (the error codes);
// elsewhere all in FileSystemNative.cpp.

// True for a path that names one place on its own: "X:\..." or "\\..." on
// Windows, "/..." elsewhere.
bool IsAbsolutePath(const std::wstring& Path);

// Creates Directory together with every missing parent. Returns 0 exactly when
// a directory stands at the path at the end (one that existed already
// included); a file in the way is an error.
int CreateDirectoryTree(const std::wstring& Directory);

enum class EPathState
{
    Absent,
    Present,
    Unknown, // the check itself failed (access denied, say); Error tells why
};

// Whether something exists at Path, following links: a link whose target is
// missing counts as absent.
EPathState ProbePath(const std::wstring& Path, int& Error);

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

// The platform's error codes of the refusals of links below.
extern const int LinkInPathError;   // Windows: ERROR_REPARSE_POINT_ENCOUNTERED (4395)
extern const int AccessRefusedError; // Windows: ERROR_ACCESS_DENIED (5)

// The longest path, in characters, the Windows Installer is given for a
// package or a log file: MAX_PATH (260) less its terminating NUL. The engine
// is not long-path aware (Wine's crashed on a longer package path), so a
// longer path is refused before anything is written, with PathTooLongError.
inline constexpr std::size_t LongestInstallerPath = 259;
extern const int PathTooLongError; // Windows: ERROR_FILENAME_EXCED_RANGE (206)

// 0 when no existing component of Path after the directory Base (Base itself
// excluded) is a link: a symbolic link, a junction or a mount point. Otherwise
// LinkInPathError, or the error of reading a component. Missing components
// are no error: nothing stands in the way there. Path must lie below Base.
int FindLinkBelow(const std::wstring& Base, const std::wstring& Path);

// Removes the directory at Directory, which lies below the directory Base,
// with everything in it: files first, then the directories bottom-up, then
// Directory itself. Every directory from below Base down to Directory, and
// each directory below while it is emptied, is opened without following
// reparse points and held open so that nobody can rename, replace or delete
// it until the removal has finished with it: what the walk names is what it
// checked, however the tree is changed meanwhile. A link (symbolic link,
// junction, mount point) on the way down to Directory, or at Directory
// itself, refuses the removal with LinkInPathError; a link met inside is
// removed itself and never followed, so nothing outside is touched. Goes on
// past failures and returns the first error; whatever could not be removed
// stays.
int RemoveDirectoryTree(const std::wstring& Base, const std::wstring& Directory);
