#include "app/FApplication.h"

#include "log/LogLine.h"

EInstallResult FApplication::Run()
{
    LogLine(L"FApplication: Run completed with " + ResultToLongString(ResultCode));
    return ResultCode;
}

void FApplication::RunUninstall()
{
}

void FApplication::RunRepair()
{
}

void FApplication::RunInstallOrUpgrade()
{
}
