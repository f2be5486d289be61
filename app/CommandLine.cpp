#include "app/FApplication.h"

#include "app/ParseCommandLine.h"
#include "app/PropertyText.h"
#include "log/LogLine.h"
#include "package/ProductNames.h"
#include "package/TextRules.h"

namespace
{
// The line each switch of the request logs when given, in this order.
struct FSwitchLine
{
    bool FParsedCommandLine::*Flag;
    const wchar_t* FoundLine;
};

const FSwitchLine SwitchLines[] = {
    {&FParsedCommandLine::bInstall, L"FApplication: Install mode"},
    {&FParsedCommandLine::bUninstall, L"FApplication: Uninstall mode"},
    {&FParsedCommandLine::bRepair, L"FApplication: Repair mode"},
    {&FParsedCommandLine::bUpgrade, L"FApplication: Upgrade mode"},
    {&FParsedCommandLine::bQuiet, L"FApplication: Quiet enabled"},
    {&FParsedCommandLine::bForce, L"FApplication: Force enabled"},
};
} // namespace

bool FApplication::ReadCommandLine()
{
    TakeRequest();
    for (const FSwitchLine& Switch : SwitchLines)
    {
        if (Request.*Switch.Flag)
        {
            LogLine(Switch.FoundLine);
        }
    }
    // The checks run in this order and the first failure ends Initialize.
    return TakeProductId() && AcceptProductId() && CheckElevation() && CheckOneAction();
}

void FApplication::TakeRequest()
{
    bSelfElevated = Request.bSelfElevated;
    bInstall = Request.bInstall;
    bUninstall = Request.bUninstall;
    bRepair = Request.bRepair;
    bUpgrade = Request.bUpgrade;
    bQuiet = Request.bQuiet;
    bForce = Request.bForce;
    MsiProperties = Request.MsiProperties;
    LowerMsiProperties = Request.LowerMsiProperties;
}

bool FApplication::TakeProductId()
{
    if (Request.bProductIdGiven)
    {
        ProductId = Request.GivenProductId;
        return true;
    }
    if (bRepair)
    {
        return true;
    }
    // An empty command line, or an uninstall with force, acts for "Manual".
    if (Request.bRemainingEmpty || (bUninstall && bForce))
    {
        bManualProductId = true;
        ProductId = ManualId;
        return true;
    }
    LogLine(L"FApplication: productid property is missing on the commandline");
    ResultCode = InvalidParameters;
    return false;
}

bool FApplication::AcceptProductId()
{
    // A repair reinstalls under an id of its own, so its id need not validate.
    if (!ValidateProductId(ProductId) && !bRepair)
    {
        LogLine(L"FApplication: productid=" + ProductId + L" does not provide a valid 32 hex character UUID");
        ResultCode = InvalidParameters;
        return false;
    }
    LogLine(L"FApplication: productid=" + ProductId + L" validated");
    WriteBackProductId();
    return true;
}

// The package receives the id in the form validation gave it (the letter case
// stored for a registered id). Only the property text changes; its lower twin
// already holds the same text in lower case.
void FApplication::WriteBackProductId()
{
    const std::wstring Property = ProductIdPropertyKey + ProductId;
    const std::size_t Position = FindToken(LowerMsiProperties, LowerAsciiCopy(Property));
    if (Position != std::wstring::npos)
    {
        MsiProperties.replace(Position, Property.size(), Property);
    }
}

bool FApplication::CheckElevation()
{
    bElevated = PlatformServices->IsElevated();
    // A relaunch that did not gain the rights must not relaunch again.
    if (bSelfElevated && !bElevated)
    {
        LogLine(L"FApplication: Elevation attempt failed, did not gain admin access");
        ResultCode = InsufficientPrivileges;
        return false;
    }
    return true;
}

bool FApplication::CheckOneAction()
{
    const int Actions = int(bInstall) + int(bUninstall) + int(bRepair) + int(bUpgrade);
    if (Actions != 1)
    {
        LogLine(L"FApplication: Must use one of /install, /uninstall, /repair, /upgrade");
        ResultCode = InvalidParameters;
        return false;
    }
    return true;
}
