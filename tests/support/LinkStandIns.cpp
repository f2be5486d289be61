#include "package/CarriedPackage.h"

// In place of the bytes the Windows build places with .incbin: a few known
// bytes, a zero among them so that nothing can treat the package as text, and
// a carriage return and line feed that a text-mode write would change.
extern "C" const unsigned char QplCarriedPackage[] = {0xD0, 0xCF, 0x11, 0xE0, 0x00, 0xA1, 0xB1, 0x1A, 0x0D, 0x0A};
extern "C" const std::size_t QplCarriedPackageSize = sizeof(QplCarriedPackage);
