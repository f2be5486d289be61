#pragma once

#include "package/FPlatformServices.h"

// The Windows answers to the platform services. Holds no state.
class FWinPlatformServices : public FPlatformServices
{
public:
    FUuidBytes CreateGuid() override;
    bool GetProductDataDirectory(std::wstring& Directory) override;
    bool IsElevated() override;
};
