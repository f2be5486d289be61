#pragma once

#include <cstddef>
#include <string>

// What one command line asks for, read once by ParseCommandLine before the
// run decides anything. It holds the request as given: whether the id
// validates, whether the process is elevated and whether exactly one action
// was asked for are the application's checks, made on this value.
struct FParsedCommandLine
{
    // "/selfelevated": this process is the elevated relaunch of another run.
    bool bSelfElevated = false;
    // Nothing was left once "/selfelevated" was cut out. Such a command line
    // asks to install for "Manual".
    bool bRemainingEmpty = false;

    // The action switches; several may be set, or none.
    bool bInstall = false;
    bool bUninstall = false;
    bool bRepair = false;
    bool bUpgrade = false;
    bool bQuiet = false;
    bool bForce = false;

    // Whether a "productid=" key counted, and its value: the units after the
    // key up to the first space, read from the lower-case twin, so
    // letters A to Z arrive in lower case. Empty when the key is absent (and
    // when it was given without a value). This is the id the caller named,
    // before validation may give it its stored letter case, and the id a run
    // started with it knows itself by.
    bool bProductIdGiven = false;
    std::wstring GivenProductId;
    // Where "QPLPRODUCTID=" stands in the property text, the given id right
    // after it; npos when no "productid=" counted. The checked id is written
    // back there.
    std::size_t ProductIdPosition = std::wstring::npos;

    // The value of "minversion=", read as the product id is (lower case, up
    // to the first space); empty when the key is absent.
    std::wstring MinVersion;

    // The property text for the Windows Installer: the command line with the
    // switches cut out, "/uninstall" turned into "REMOVE=ALL" and
    // "productid=" into "QPLPRODUCTID="; everything else stays as typed.
    // LowerMsiProperties is its twin with A to Z lowered, of the same length
    // and positions, in which every search runs.
    std::wstring MsiProperties;
    std::wstring LowerMsiProperties;
};
