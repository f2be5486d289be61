#include "app/FApplication.h"

#include "app/PropertyText.h"
#include "log/LogLine.h"
#include "package/TextRules.h"

namespace
{
// The switches after "/install", in the order they are consumed. A switch is
// cut out of the property text, except "/uninstall", which becomes the
// property that makes the package remove all its features.
struct FSwitch
{
    const wchar_t* Token;
    const wchar_t* Replacement;
    bool FApplication::*Flag;
    const wchar_t* FoundLine;
};

const FSwitch Switches[] = {
    {L"/uninstall", L"REMOVE=ALL", &FApplication::bUninstall, L"FApplication: Uninstall mode"},
    {L"/repair", L"", &FApplication::bRepair, L"FApplication: Repair mode"},
    {L"/upgrade", L"", &FApplication::bUpgrade, L"FApplication: Upgrade mode"},
    {L"/quiet", L"", &FApplication::bQuiet, L"FApplication: Quiet enabled"},
    {L"/force", L"", &FApplication::bForce, L"FApplication: Force enabled"},
};

constexpr wchar_t ProductIdProperty[] = L"QPLPRODUCTID=";
} // namespace

bool FApplication::ParseCommandLine()
{
    bSelfElevated = ReplaceToken(L"/selfelevated", L"");
    // What is left once the relaunch marker is gone decides whether the
    // command line counts as empty: an empty one means install for "Manual".
    const std::size_t RemainingLength = MsiProperties.size();
    ReadSwitches(RemainingLength);
    // The checks run in this order and the first failure ends Initialize.
    return TakeProductId(RemainingLength) && AcceptProductId() && CheckElevation() && CheckOneAction();
}

void FApplication::ReadSwitches(std::size_t RemainingLength)
{
    bInstall = RemainingLength == 0 || ReplaceToken(L"/install", L"");
    if (bInstall)
    {
        LogLine(L"FApplication: Install mode");
    }
    for (const FSwitch& Switch : Switches)
    {
        this->*Switch.Flag = ReplaceToken(Switch.Token, Switch.Replacement);
        if (this->*Switch.Flag)
        {
            LogLine(Switch.FoundLine);
        }
    }
}

bool FApplication::TakeProductId(std::size_t RemainingLength)
{
    // The id is read from the lower-case text, so it arrives in lower case.
    if (ExtractTokenValue(L"productid=", ProductIdProperty, ProductId, true))
    {
        return true;
    }
    if (bRepair)
    {
        return true;
    }
    if (RemainingLength == 0 || (bUninstall && bForce))
    {
        bManualProductId = true;
        ProductId = L"Manual";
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
    const std::wstring Property = ProductIdProperty + ProductId;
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
