/*
 * Redirects one imported function by overwriting its address in the main executable's import
 * address table. The constructor finds the slot by walking the PE headers in memory, saves the old
 * pointer and writes the replacement; the destructor writes the saved pointer back. If the import
 * is not found, Slot stays null and both do nothing. Calls made from other modules use their own
 * tables and are not affected.
 */
#include "tests/wine/support/ImportPatch.h"

#include <cstring>

namespace
{
// The import address table entry of Dll!Function in this executable, found by
// name through the import lookup table.
void** FindImportSlot(const char* Dll, const char* Function)
{
    auto* Base = reinterpret_cast<unsigned char*>(GetModuleHandleW(nullptr));
    const auto* Dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(Base);
    const auto* Nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(Base + Dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& Imports = Nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (Imports.VirtualAddress == 0)
    {
        return nullptr;
    }
    for (auto* Descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(Base + Imports.VirtualAddress);
         Descriptor->Name != 0; ++Descriptor)
    {
        if (_stricmp(reinterpret_cast<const char*>(Base + Descriptor->Name), Dll) != 0)
        {
            continue;
        }
        // The loader overwrites the FirstThunk array with addresses, so the names are read from
        // OriginalFirstThunk where there is one. Both arrays are walked in step, so the position
        // of a name gives its slot.
        const DWORD Lookup = Descriptor->OriginalFirstThunk != 0 ? Descriptor->OriginalFirstThunk : Descriptor->FirstThunk;
        auto* Names = reinterpret_cast<IMAGE_THUNK_DATA*>(Base + Lookup);
        auto* Slots = reinterpret_cast<IMAGE_THUNK_DATA*>(Base + Descriptor->FirstThunk);
        for (; Names->u1.AddressOfData != 0; ++Names, ++Slots)
        {
            // An import by ordinal carries a number instead of the offset of a name, so there is
            // nothing to compare.
            if (IMAGE_SNAP_BY_ORDINAL(Names->u1.Ordinal))
            {
                continue;
            }
            const auto* ByName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(Base + Names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(ByName->Name), Function) == 0)
            {
                return reinterpret_cast<void**>(&Slots->u1.Function);
            }
        }
    }
    return nullptr;
}
} // namespace

FImportPatch::FImportPatch(const char* Dll, const char* Function, void* Replacement)
    : Slot(FindImportSlot(Dll, Function))
{
    if (Slot != nullptr)
    {
        Saved = *Slot;
        Write(Replacement);
    }
}

FImportPatch::~FImportPatch()
{
    if (Slot != nullptr)
    {
        Write(Saved);
    }
}

void FImportPatch::Write(void* Value)
{
    DWORD Previous = 0;
    // The table may lie in read-only memory, so the page is made writable just for the store and
    // then gets its earlier protection back.
    VirtualProtect(Slot, sizeof(void*), PAGE_READWRITE, &Previous);
    *Slot = Value;
    VirtualProtect(Slot, sizeof(void*), Previous, &Previous);
}
