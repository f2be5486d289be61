#pragma once

#include "package/FPlatformServices.h"

// The Windows answers to the platform services. Holds no state; the temporary
// directory, once read, is remembered process-wide.
class FWinPlatformServices : public FPlatformServices
{
public:
    FUuidBytes CreateGuid() override;
    std::wstring GetProgramDataDirectory() override;
    std::wstring GetTempDirectory() override;
    bool IsElevated() override;
};
