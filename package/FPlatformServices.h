#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// A UUID as 16 bytes in RFC 4122 order (first fields most significant byte first).
// Sixteen zero bytes mean that no UUID could be made.
using FUuidBytes = std::array<std::uint8_t, 16>;

// Something of the platform's that must stay held until the application's
// work is done, the removal of the run's directory included (the machine-wide
// lock of an elevated run). Released when the platform services object is
// destroyed, which the application does last.
class FHeldResource
{
public:
    virtual ~FHeldResource() = default;
};

// The operating-system services the platform-independent application needs.
// Every operation turns a failure into a neutral value (zero bytes, empty text,
// false); none reports an error or logs.
class FPlatformServices
{
public:
    virtual ~FPlatformServices() = default;
    virtual FUuidBytes CreateGuid() = 0;
    // The product data directory of this process's elevation; false, with
    // Directory unchanged, when the platform cannot say where it is.
    virtual bool GetProductDataDirectory(std::wstring& Directory) = 0;
    virtual bool IsElevated() = 0;

    // Kept here, not by the application, so that it outlives the application's
    // own destructor.
    std::unique_ptr<FHeldResource> HeldUntilEnd;
};
