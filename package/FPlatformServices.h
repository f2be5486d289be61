#pragma once

#include <array>
#include <cstdint>
#include <string>

// A UUID as 16 bytes in RFC 4122 order (first fields most significant byte first).
// Sixteen zero bytes mean that no UUID could be made.
using FUuidBytes = std::array<std::uint8_t, 16>;

// The operating-system services the platform-independent application needs.
// Every operation turns a failure into a neutral value (zero bytes, empty text,
// false); none reports an error or logs.
class FPlatformServices
{
public:
    virtual ~FPlatformServices() = default;
    virtual FUuidBytes CreateGuid() = 0;
    virtual std::wstring GetProgramDataDirectory() = 0;
    virtual std::wstring GetTempDirectory() = 0;
    virtual bool IsElevated() = 0;
};
