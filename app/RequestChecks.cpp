#include "app/RequestChecks.h"

#include "log/LogLine.h"
#include "package/ProductNames.h"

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

bool TakeProductId(const FParsedCommandLine& Request, FCheckedRequest& Checked)
{
    if (Request.bProductIdGiven)
    {
        Checked.ProductId = Request.GivenProductId;
        return true;
    }
    if (Request.bRepair)
    {
        return true;
    }
    // An empty command line, or an uninstall with force, acts for "Manual".
    if (Request.bRemainingEmpty || (Request.bUninstall && Request.bForce))
    {
        Checked.bManualProductId = true;
        Checked.ProductId = ManualId;
        return true;
    }
    LogLine(L"FApplication: productid property is missing on the commandline");
    Checked.Result = InvalidParameters;
    return false;
}

// The package receives the id in the form validation gave it, which differs
// from the given one in letter case alone, at the place the parser recorded.
bool AcceptProductId(const FParsedCommandLine& Request, const std::function<bool(std::wstring&)>& Validate,
                     FCheckedRequest& Checked)
{
    // A repair reinstalls under an id of its own, so its id need not validate.
    if (!Validate(Checked.ProductId) && !Request.bRepair)
    {
        LogLine(L"FApplication: productid=" + Checked.ProductId + L" does not provide a valid 32 hex character UUID");
        Checked.Result = InvalidParameters;
        return false;
    }
    LogLine(L"FApplication: productid=" + Checked.ProductId + L" validated");
    if (Request.ProductIdPosition != std::wstring::npos)
    {
        Checked.MsiProperties.replace(Request.ProductIdPosition + std::wstring(ProductIdPropertyKey).size(),
                                      Checked.ProductId.size(), Checked.ProductId);
    }
    return true;
}

bool CheckElevation(const FParsedCommandLine& Request, const std::function<bool()>& IsElevated,
                    FCheckedRequest& Checked)
{
    Checked.bElevated = IsElevated();
    // A relaunch that did not gain the rights must not relaunch again.
    if (Request.bSelfElevated && !Checked.bElevated)
    {
        LogLine(L"FApplication: Elevation attempt failed, did not gain admin access");
        Checked.Result = InsufficientPrivileges;
        return false;
    }
    return true;
}

bool CheckOneAction(const FParsedCommandLine& Request, FCheckedRequest& Checked)
{
    const int Actions = int(Request.bInstall) + int(Request.bUninstall) + int(Request.bRepair) + int(Request.bUpgrade);
    if (Actions != 1)
    {
        LogLine(L"FApplication: Must use one of /install, /uninstall, /repair, /upgrade");
        Checked.Result = InvalidParameters;
        return false;
    }
    return true;
}
} // namespace

FCheckedRequest CheckRequest(const FParsedCommandLine& Request, const std::function<bool(std::wstring&)>& Validate,
                             const std::function<bool()>& IsElevated)
{
    for (const FSwitchLine& Switch : SwitchLines)
    {
        if (Request.*Switch.Flag)
        {
            LogLine(Switch.FoundLine);
        }
    }
    FCheckedRequest Checked;
    Checked.MsiProperties = Request.MsiProperties;
    // The checks run in this order and the first failure ends them.
    TakeProductId(Request, Checked) && AcceptProductId(Request, Validate, Checked) &&
        CheckElevation(Request, IsElevated, Checked) && CheckOneAction(Request, Checked);
    return Checked;
}
