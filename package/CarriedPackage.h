#pragma once

#include <cstddef>

// The runtime's Windows Installer package, carried in the executable's read-only
// data. The bytes are placed by the assembler (.incbin) and the length is fixed
// when the executable is built; nothing here reads a file.
extern "C" const unsigned char QplCarriedPackage[];
extern "C" const std::size_t QplCarriedPackageSize;
