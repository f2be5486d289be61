// The product executable as its callers use it, under Wine with the real
// engine: exit code, registration store and installed runtime after each run.
//
// ctest-case: SharedRuntime EndToEnd.TwoProductsShareTheRuntimeUntilTheLastOneUninstalls
// ctest-case: ForceOverOrphan EndToEnd.ForcedUninstallForgetsAnOrphanedInstallation
#include "support/InstalledRuntime.h"
#include "support/MachineState.h"
#include "support/WineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Both ids are 32 lowercase hex digits, and the tests compare them character for character with
// what the store returns. FirstId sorts before SecondId, since '0' comes before 'f'.
constexpr const wchar_t* FirstId = L"0123456789abcdef0123456789abcdef";
constexpr const wchar_t* SecondId = L"fedcba9876543210fedcba9876543210";

struct FRun
{
    DWORD ExitCode;
    // The messages of the run's captured output, as LogMessages splits them, in the order they
    // were written.
    std::vector<std::string> Lines;
};

FRun RunInstaller(const std::wstring& Arguments)
{
    const FProcessResult Result = RunProcess(TestPathFromEnv("QPL_TEST_INSTALLER"), Arguments);
    return {Result.ExitCode, LogMessages(Result.Output)};
}

// Matches a whole line exactly; a line that merely contains the text does not count.
bool Logged(const FRun& Run, const std::string& Line)
{
    return std::find(Run.Lines.begin(), Run.Lines.end(), Line) != Run.Lines.end();
}

// Streamed into assertions so that a failed one shows the run's whole log.
std::string Joined(const FRun& Run)
{
    std::string Text;
    for (const std::string& Line : Run.Lines)
    {
        Text += Line + "\n";
    }
    return Text;
}

// Takes its list by value, so the caller's copy keeps its order. RegisteredIds() is compared
// unsorted, so the store has to return its ids in ascending order.
std::vector<std::wstring> Sorted(std::vector<std::wstring> Ids)
{
    std::sort(Ids.begin(), Ids.end());
    return Ids;
}

// The four runs build on each other: the registered ids go 1, 2, 1, 0, while the engine installs
// once and uninstalls once. The counts of related products and log files hold only if the machine
// starts without either.
TEST(EndToEnd, TwoProductsShareTheRuntimeUntilTheLastOneUninstalls)
{
    const FRun First = RunInstaller(std::wstring(L"/install productid=") + FirstId + L" /quiet");
    ASSERT_EQ(First.ExitCode, 0u) << Joined(First);
    const std::vector<std::wstring> Related = RelatedProductCodes();
    // Stops the test here, as indexing an empty list below would be undefined.
    ASSERT_EQ(Related.size(), 1u);
    const std::wstring ProductCode = Related[0];
    EXPECT_EQ(MsiQueryProductStateW(ProductCode.c_str()), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(InstalledRuntimeVersion(ProductCode), L"5.8.1");
    EXPECT_EQ(RegisteredIds(), std::vector<std::wstring>{FirstId});
    EXPECT_EQ(LogFiles(L"MSI-Install-").size(), 1u);

    const FRun Second = RunInstaller(std::wstring(L"/install productid=") + SecondId + L" /quiet");
    EXPECT_EQ(Second.ExitCode, 0u) << Joined(Second);
    // The pointer range narrows the id one character at a time, which is enough for ASCII hex
    // digits; 32 is the id's length and must change with it.
    EXPECT_TRUE(Logged(Second, "FApplication: Registered " + std::string(SecondId, SecondId + 32))) << Joined(Second);
    EXPECT_EQ(LogFiles(L"MSI-Install-").size(), 1u) << "the second product only registers";
    EXPECT_EQ(RegisteredIds(), Sorted({FirstId, SecondId}));
    // The same product code as before: the second run did not replace the installation.
    EXPECT_EQ(RelatedProductCodes(), Related);

    const FRun FirstGone = RunInstaller(std::wstring(L"/uninstall productid=") + FirstId + L" /quiet");
    EXPECT_EQ(FirstGone.ExitCode, 0u) << Joined(FirstGone);
    EXPECT_EQ(RegisteredIds(), std::vector<std::wstring>{SecondId});
    EXPECT_EQ(MsiQueryProductStateW(ProductCode.c_str()), INSTALLSTATE_DEFAULT) << "the runtime must stay";
    EXPECT_TRUE(LogFiles(L"MSI-Uninstall-").empty());

    const FRun SecondGone = RunInstaller(std::wstring(L"/uninstall productid=") + SecondId + L" /quiet");
    EXPECT_EQ(SecondGone.ExitCode, 0u) << Joined(SecondGone);
    EXPECT_TRUE(RegisteredIds().empty());
    // Asked with the code saved after the first run, because the list of related products no
    // longer yields it.
    EXPECT_EQ(MsiQueryProductStateW(ProductCode.c_str()), INSTALLSTATE_UNKNOWN);
    EXPECT_TRUE(RelatedProductCodes().empty());
    EXPECT_EQ(LogFiles(L"MSI-Uninstall-").size(), 1u);
}

// The runtime installed by the program itself leaves no source behind (the
// run's directory is removed); with the engine's cached package deleted too,
// the installation is orphaned and cannot be removed.
TEST(EndToEnd, ForcedUninstallForgetsAnOrphanedInstallation)
{
    const FRun Install = RunInstaller(std::wstring(L"/install productid=") + FirstId + L" /quiet");
    ASSERT_EQ(Install.ExitCode, 0u) << Joined(Install);
    const std::vector<std::wstring> Related = RelatedProductCodes();
    ASSERT_EQ(Related.size(), 1u);
    const std::wstring ProductCode = Related[0];
    // Read while the product is still registered; the path is needed to delete the package before
    // the uninstall.
    const std::wstring Cached = CachedPackagePath(ProductCode);
    ASSERT_FALSE(Cached.empty());
    ASSERT_TRUE(DeleteFileW(Cached.c_str()));

    // No productid is given, so this run counts as "Manual" and leaves FirstId registered.
    const FRun Uninstall = RunInstaller(L"/uninstall /force");

    EXPECT_EQ(Uninstall.ExitCode, 0u) << Joined(Uninstall);
    const std::string Code(ProductCode.begin(), ProductCode.end());
    // The -1 is INSTALLSTATE_UNKNOWN, the same state the direct query below expects.
    EXPECT_TRUE(Logged(Uninstall, "FWinApplication: Post-unregister state for " + Code + " = -1 forgotten=1"))
        << Joined(Uninstall);
    EXPECT_TRUE(Logged(Uninstall, "FApplication: Unregistered Manual")) << Joined(Uninstall);
    EXPECT_EQ(MsiQueryProductStateW(ProductCode.c_str()), INSTALLSTATE_UNKNOWN);
    // A forced uninstall takes the runtime away from every product but
    // unregisters only its own "Manual".
    EXPECT_EQ(RegisteredIds(), std::vector<std::wstring>{FirstId});
}
} // namespace
