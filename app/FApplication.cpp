#include "app/FApplication.h"

#include "app/FVersion.h"
#include "app/ParseCommandLine.h"
#include "log/LogLine.h"
#include "package/TextRules.h"

FApplication::FApplication(std::wstring InCommandLine)
    : CommandLine(std::move(InCommandLine))
    , Request(ParseCommandLine(CommandLine))
    , LowerMsiProperties(LowerAsciiCopy(CommandLine))
    , MsiProperties(CommandLine)
{
    LogLine(L"FApplication: Version " + VersionText(CurrentVersion.Major, CurrentVersion.Minor, CurrentVersion.Patch) +
            L" ran with " + CommandLine);
}

FApplication::~FApplication()
{
    // The run's directory goes first; the platform services object, which the
    // run may still have needed, is released last with the other members.
    RemoveRunDirectory();
}

void FApplication::Initialize()
{
    if (ReadCommandLine())
    {
        EvaluateState();
    }
}
