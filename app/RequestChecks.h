#pragma once

#include "app/EInstallResult.h"
#include "app/FParsedCommandLine.h"

#include <functional>
#include <string>

// What the checks of a request found: the first check that failed, or the
// id the run acts for and the property text that hands it to the package.
struct FCheckedRequest
{
    // Success, or the code of the first check that failed (the later ones
    // were not made).
    EInstallResult Result = Success;
    // The caller's id in the form validation gave it (its letter case as the
    // store holds it, for a registered id), "Manual" when the request names
    // no product and acts for a person, empty for a repair without one.
    std::wstring ProductId;
    bool bManualProductId = false;
    // Asked only once the id passed: whether the process has administrator
    // rights.
    bool bElevated = false;
    // The request's property text with the checked id written back where the
    // caller's stood; its lower-case twin is unchanged (the id differs from
    // the given one in letter case alone).
    std::wstring MsiProperties;
};

// Reads what the parsed request asks for and checks it, logging the line of
// each switch given and of each check, in the fixed order: a product id is
// there (or none is needed), it validates (Validate may rewrite it into its
// canonical form of the same length; a repair needs no valid one), a
// relaunched copy has administrator rights (IsElevated is asked only here),
// and exactly one action was asked for. The first failure ends the checks.
FCheckedRequest CheckRequest(const FParsedCommandLine& Request, const std::function<bool(std::wstring&)>& Validate,
                             const std::function<bool()>& IsElevated);
