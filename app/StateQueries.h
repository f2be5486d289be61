#pragma once

#include "app/FApplication.h"
#include "app/InstalledState.h"

// The state evaluation's questions put to an application's own operations of
// the same names (on Windows, detection and the registration store).
class FApplicationStateQueries : public IInstalledStateQueries
{
public:
    explicit FApplicationStateQueries(FApplication& InApplication) : Application(InApplication) {}

    bool GetInstalledProductCode(std::wstring& ProductCode) override
    {
        return Application.GetInstalledProductCode(ProductCode);
    }
    bool IsProductRegistered(const std::wstring& ProductId) override
    {
        return Application.IsProductRegistered(ProductId);
    }
    bool GetRegisteredProducts(std::vector<std::wstring>& Products) override
    {
        return Application.GetRegisteredProducts(Products);
    }
    bool IsInstallationBroken() override { return Application.IsInstallationBroken(); }
    std::wstring GetInstalledVersion() override { return Application.GetInstalledVersion(); }

private:
    FApplication& Application;
};
