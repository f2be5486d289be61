#include "tests/wine/support/SecuredTreeRun.h"

#include "tests/support/TestText.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/StepDebugger.h"

FProcessResult RunChangingTheSecuredTree(const std::wstring& Arguments, const std::function<bool()>& Change)
{
    const std::string Call = "CreateFileW(";
    const std::string Created = Call + Narrow(MachineInstallerFolder()) + "\\Logs\\QPLInstaller-";
    std::string ProgramLog;
    bool bChanged = false;
    const FStepHook AtProgramLog = [&](std::size_t, const FStep& Step) {
        const std::size_t At = Step.find(Created);
        if (!ProgramLog.empty() || At == std::string::npos || Step.back() != ')')
        {
            return;
        }
        ProgramLog = Step.substr(At + Call.size(), Step.size() - At - Call.size() - 1);
        bChanged = Change();
    };
    const FDebuggedRun Run = RunUnderDebugger(TestPathFromEnv("QPL_TEST_INSTALLER"), Arguments, EKillAt::Never, 0,
                                              nullptr, 0xDEAD, nullptr, nullptr, AtProgramLog);
    FProcessResult Result;
    if (!Run.Failure.empty() || ProgramLog.empty() || !bChanged)
    {
        Result.Output = !Run.Failure.empty() ? Run.Failure
                        : ProgramLog.empty() ? "the run made no program log in the machine's tree"
                                             : "the change of the secured tree failed";
        return Result;
    }
    Result.ExitCode = Run.ExitCode;
    // The folder's path is plain ASCII, as the label holds it.
    Result.Output = ReadWholeFile(std::wstring(ProgramLog.begin(), ProgramLog.end()));
    return Result;
}
