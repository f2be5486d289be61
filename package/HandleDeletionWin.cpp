#include "package/HandleDeletionWin.h"

namespace
{
// FileDispositionInfoEx, which the toolchain's headers name only for a later
// Windows than the one this program is built for.
constexpr auto DispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
} // namespace

DWORD DeleteWhatHandleHolds(HANDLE Handle)
{
    FILE_DISPOSITION_INFO_EX Posix{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
    if (SetFileInformationByHandle(Handle, DispositionInfoEx, &Posix, sizeof(Posix)))
    {
        return ERROR_SUCCESS;
    }
    // Which errors mean "this form is not taken" is not listed anywhere, and
    // a real refusal (a folder not empty, access denied) refuses the plain
    // form too: its answer is the one that counts.
    FILE_DISPOSITION_INFO Plain{TRUE};
    return SetFileInformationByHandle(Handle, FileDispositionInfo, &Plain, sizeof(Plain)) ? ERROR_SUCCESS
                                                                                           : GetLastError();
}
