#include <windows.h>

// The process's DLL search, restricted to System32 before any other code of
// this program runs.
//
// The program is started elevated from folders a standard user can write to
// (Downloads, a product's own folder). Windows looks for a DLL that is not one
// of its KnownDLLs in the program's folder first, so a DLL put there would run
// with administrator rights. The image imports only KnownDLLs statically and
// loads msi.dll by its System32 path; this covers every other DLL, those that
// Windows' own DLLs and the Windows Installer engine load later by name.
//
// The object is constructed with the highest priority GCC gives to user code
// (101): before every static object of default priority, the program log
// object and its opening sequence among them. Linked into the executable
// alone.
namespace
{
struct FRestrictDllSearch
{
    FRestrictDllSearch()
    {
        // Present since Windows 8 (and Windows 7 with KB2533623). Should it
        // fail, msi.dll is still loaded from System32 alone.
        SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
};

__attribute__((init_priority(101))) const FRestrictDllSearch RestrictDllSearch;
} // namespace
