// The return-code table written beside the executable for deployment tools
// against the program's own table of codes: the same codes in the same order,
// each with the program's own name for it and the tools' words for its type.
#include "tests/support/TestText.h"

#include "app/EInstallResult.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct FJsonEntry
{
    std::int32_t Code;
    std::string Name;
    std::string IntuneType;
    std::string ConfigMgrType;
};

// The tools' own words: Intune's win32LobAppReturnCodeType and Configuration
// Manager's ExitCodeClass, as an administrator types them.
struct FToolWords
{
    EDeploymentCodeType Type;
    const char* Intune;
    const char* ConfigMgr;
};
constexpr FToolWords ToolWords[] = {
    {EDeploymentCodeType::Success, "success", "Success"},
    {EDeploymentCodeType::SoftReboot, "softReboot", "SoftReboot"},
    {EDeploymentCodeType::HardReboot, "hardReboot", "HardReboot"},
    {EDeploymentCodeType::Retry, "retry", "FastRetry"},
    {EDeploymentCodeType::Failure, "failed", "Failure"},
};

std::string ReadTable()
{
    std::ifstream File(QPL_RETURN_CODE_TABLE);
    std::ostringstream Text;
    Text << File.rdbuf();
    return Text.str();
}

std::vector<FJsonEntry> ReturnCodeEntries(const std::string& Json)
{
    const std::regex Entry(R"re(\{"returnCode": (-?[0-9]+), "name": "([^"]*)", "intuneType": "([^"]*)", )re"
                           R"re("configMgrCodeType": "([^"]*)"\})re");
    std::vector<FJsonEntry> Entries;
    for (std::sregex_iterator It(Json.begin(), Json.end(), Entry), End; It != End; ++It)
    {
        Entries.push_back({std::stoi((*It)[1]), (*It)[2], (*It)[3], (*It)[4]});
    }
    return Entries;
}

const FToolWords* WordsFor(EDeploymentCodeType Type)
{
    for (const FToolWords& Words : ToolWords)
    {
        if (Words.Type == Type)
        {
            return &Words;
        }
    }
    return nullptr;
}

TEST(ReturnCodeTable, MatchesTheProgramsCodes)
{
    const std::string Json = ReadTable();
    ASSERT_FALSE(Json.empty()) << QPL_RETURN_CODE_TABLE;
    const std::vector<FJsonEntry> Entries = ReturnCodeEntries(Json);
    ASSERT_EQ(Entries.size(), std::size(ResultCodes)) << Json;
    for (std::size_t Index = 0; Index < Entries.size(); ++Index)
    {
        const FResultCode& Code = ResultCodes[Index];
        const FJsonEntry& Entry = Entries[Index];
        const FToolWords* Words = WordsFor(Code.Type);
        ASSERT_NE(Words, nullptr) << Code.Code << " has no deployment type";
        EXPECT_EQ(Entry.Code, Code.Code) << Index;
        EXPECT_EQ(Entry.Name, Narrow(ResultToString(static_cast<EInstallResult>(Code.Code)))) << Code.Code;
        EXPECT_EQ(Entry.IntuneType, Words->Intune) << Code.Code;
        EXPECT_EQ(Entry.ConfigMgrType, Words->ConfigMgr) << Code.Code;
    }
    EXPECT_NE(Json.find(R"("anyOtherCode": {"intuneType": "failed", "configMgrCodeType": "Failure"})"),
              std::string::npos)
        << Json;
}

// Each code is listed once, every named result and the codes a caller must
// act on are among them, and the two codes the tools misread by default carry
// this program's meaning: 3010 registered nobody (a restart, then the same
// command), 1707 is no success.
TEST(ReturnCodeTable, CoversTheCodesCallersMeet)
{
    std::set<std::int32_t> Seen;
    for (const FResultCode& Code : ResultCodes)
    {
        EXPECT_TRUE(Seen.insert(Code.Code).second) << Code.Code << " is listed twice";
    }
    struct Case
    {
        std::int32_t Code;
        EDeploymentCodeType Type;
    };
    const Case Cases[] = {
        {Success, EDeploymentCodeType::Success},
        {InstallerInitFailed, EDeploymentCodeType::Failure},
        {InvalidParameters, EDeploymentCodeType::Failure},
        {FileSystemError, EDeploymentCodeType::Failure},
        {InsufficientPrivileges, EDeploymentCodeType::Failure},
        {CancelledByUser, EDeploymentCodeType::Failure},
        {InstallationStillBroken, EDeploymentCodeType::Failure},
        {MsiErrorInstallFailure, EDeploymentCodeType::Failure},
        {MsiErrorInstallSourceAbsent, EDeploymentCodeType::Failure},
        {MsiErrorInstallPackageOpenFailed, EDeploymentCodeType::Failure},
        {MsiErrorInstallPackageInvalid, EDeploymentCodeType::Failure},
        {1618, EDeploymentCodeType::Retry},
        {3010, EDeploymentCodeType::SoftReboot},
        {1641, EDeploymentCodeType::HardReboot},
        {1707, EDeploymentCodeType::Failure},
    };
    for (const Case& C : Cases)
    {
        bool bListed = false;
        for (const FResultCode& Code : ResultCodes)
        {
            if (Code.Code == C.Code)
            {
                bListed = true;
                EXPECT_EQ(Code.Type, C.Type) << C.Code;
            }
        }
        EXPECT_TRUE(bListed) << C.Code << " is not in the table";
    }
    EXPECT_EQ(std::size(ResultCodes), std::size(Cases));
}
} // namespace
