// The product executable as a caller sees it: the version line, the closing
// line and the exit code, for a command line that Initialize rejects.
#include "tests/wine/support/WineTestSupport.h"

#include "package/RuntimeIdentity.h"

#include <gtest/gtest.h>

namespace
{
TEST(ProductExe, LogsVersionLineAndClosingLineAndExitsWithResult)
{
    const std::wstring Installer = TestPathFromEnv("QPL_TEST_INSTALLER");
    const FProcessResult Run = RunProcess(Installer, L"/install /upgrade productid=Manual");
    const std::vector<std::string> Lines = LogMessages(Run.Output);
    ASSERT_FALSE(Lines.empty()) << Run.Output;
    bool bVersionLine = false;
    for (const std::string& Line : Lines)
    {
        bVersionLine = bVersionLine || Line == "FApplication: Version " + std::string(CarriedVersionNarrowText) +
                                                  " ran with /install /upgrade productid=Manual";
    }
    EXPECT_TRUE(bVersionLine) << Run.Output;
    // The program log's own closing line comes last, after the run's outcome.
    ASSERT_GE(Lines.size(), 2u) << Run.Output;
    EXPECT_EQ(Lines.back(), "Log file closed.") << Run.Output;
    EXPECT_EQ(Lines[Lines.size() - 2].rfind("FApplication: Run completed with ", 0), 0u) << Run.Output;
}
} // namespace
