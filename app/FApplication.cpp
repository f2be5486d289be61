#include "app/FApplication.h"

#include "app/TextRules.h"
#include "log/LogLine.h"
#include "package/RunDirectory.h"

#include <sstream>

FApplication::FApplication(std::wstring InCommandLine)
    : CommandLine(std::move(InCommandLine))
    , LowerMsiProperties(LowerAsciiCopy(CommandLine))
    , MsiProperties(CommandLine)
{
    std::wostringstream Line;
    Line << "FApplication: Version " << CurrentVersion.Major << "." << CurrentVersion.Minor << "."
         << CurrentVersion.Patch << " ran with " << CommandLine;
    LogLine(Line.str());
}

FApplication::~FApplication()
{
    // The run's directory goes first; the platform services object, which the
    // run may still have needed, is released last with the other members.
    PackageFile.Close();
    RemoveRunDirectory(TempDirectory);
}

void FApplication::Initialize()
{
    if (ParseCommandLine())
    {
        EvaluateState();
    }
}
