#pragma once

#include "package/RuntimeIdentity.h"

#include <cstdint>

// A "major.minor.patch" version as ParseVersion reads it; a part that was not
// given is -1.
struct FVersion
{
    std::int32_t Major = -1;
    std::int32_t Minor = -1;
    std::int32_t Patch = -1;
};

// Whether all three parts were given: only such a version names a release.
inline bool IsComplete(const FVersion& Version)
{
    return Version.Major >= 0 && Version.Minor >= 0 && Version.Patch >= 0;
}

// The version of the runtime this program carries: the ProductVersion of the
// carried package, set in CMakeLists.txt. The build checks that the package
// agrees.
inline constexpr FVersion CurrentVersion{CarriedVersionMajor, CarriedVersionMinor, CarriedVersionPatch};
