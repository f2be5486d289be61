#pragma once

#include <windows.h>

// Points this executable's import of Function from Dll at Replacement for the
// lifetime of the object, and back at the original afterwards. The product's
// code linked into a test executable calls Windows through these imports, so
// a test can see exactly what the product hands a Windows function, or make a
// call fail that cannot be made to fail for real, without any hook in the
// product. Original() gives the real function for forwarding.
class FImportPatch
{
public:
    FImportPatch(const char* Dll, const char* Function, void* Replacement);
    ~FImportPatch();
    FImportPatch(const FImportPatch&) = delete;
    FImportPatch& operator=(const FImportPatch&) = delete;

    // False when the executable does not import the function.
    bool IsActive() const { return Slot != nullptr; }
    template <typename FFunction> FFunction Original() const { return reinterpret_cast<FFunction>(Saved); }

private:
    void Write(void* Value);

    void** Slot = nullptr;
    void* Saved = nullptr;
};
