// Writing the carried package for a run and removing the run's directory, on
// the host's file system (the Windows side runs the same code under Wine).

#include "app/FApplication.h"
#include "package/CarriedPackage.h"
#include "tests/support/FakeApplication.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace fs = std::filesystem;

namespace
{
// The application's own BuildMsi and destructor, in the application double
// (whose BuildMsi override only records the call).
bool RealBuildMsi(FFakeApplication& Application)
{
    // The qualified name switches off virtual dispatch, so FApplication's own body runs; a plain
    // call would land in the double's override.
    return Application.FApplication::BuildMsi();
}

std::string ReadFile(const fs::path& Path)
{
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
    // empty string, so a missing package surfaces in the caller's comparison rather than here.
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

std::wstring Wide(const fs::path& Path)
{
    return Path.wstring();
}

// A scratch directory of its own per test; TempDirectory lies below it.
class BuildMsiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the unique name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char Template[] = "/tmp/qpl-buildmsi-XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        Scratch = Template;
        // SetUp makes neither of these two levels, so BuildMsi has to create both unless a test
        // has done so first.
        RunDirectory = Scratch / "QPLInstaller" / "run";
        Tree = FMachineTree::Secured(Wide(Scratch), Wide(Scratch));
    }
    void TearDown() override { fs::remove_all(Scratch); }

    // Builds in a fresh application and destroys it; returns BuildMsi's answer.
    bool BuildAndDestroy(const fs::path& Directory, const fs::path& Package)
    {
        // Initialize is not called; the paths and the tree are set by hand. The application is
        // local, so its destructor runs on the way out, after AfterBuild, and callers see the disk
        // and the log as the cleaning left them.
        FFakeApplication Application(L"");
        Application.MachineTree = Tree;
        Application.TempDirectory = Wide(Directory);
        Application.MsiPath = Wide(Package);
        const bool bBuilt = RealBuildMsi(Application);
        AfterBuild();
        return bBuilt;
    }
    // What the test looks at between BuildMsi and the destructor.
    std::function<void()> AfterBuild = [] {};

    fs::path Scratch;
    fs::path RunDirectory;
    // The scratch directory, as a tree this run secured.
    FMachineTree Tree;
    // The explicit size keeps a zero byte in the package from ending the string early.
    const std::string Carried{reinterpret_cast<const char*>(QplCarriedPackage), QplCarriedPackageSize};
};

TEST_F(BuildMsiTest, WritesTheCarriedPackageAndTheDestructorRemovesTheDirectory)
{
    // The capture has to exist before the application, whose construction already logs the version
    // line.
    FLogCapture Log;
    std::string Written;
    // The file is gone by the time BuildAndDestroy returns, so its content has to be read in this
    // hook.
    AfterBuild = [&] { Written = ReadFile(RunDirectory / "QuorvelPlatform.msi"); };
    EXPECT_TRUE(BuildAndDestroy(RunDirectory, RunDirectory / "QuorvelPlatform.msi"));
    EXPECT_EQ(Written, Carried);
    EXPECT_FALSE(fs::exists(RunDirectory));
    EXPECT_TRUE(fs::is_directory(RunDirectory.parent_path())) << "nothing above the run's directory goes";
    const std::vector<std::string> Messages = Log.Messages();
    ASSERT_FALSE(Messages.empty());
    EXPECT_EQ(Messages.back(), "FApplication: Cleaned \"" + RunDirectory.string() + "\" system:0");
}

TEST_F(BuildMsiTest, ExistingDirectoryIsUsedAndAnOlderFileTruncated)
{
    fs::create_directories(RunDirectory);
    // Were the file opened without truncation, a package shorter than 4096 bytes would leave a
    // tail of x's behind and the comparison below would fail.
    std::ofstream(RunDirectory / "QuorvelPlatform.msi", std::ios::binary) << std::string(4096, 'x');
    std::string Written;
    AfterBuild = [&] { Written = ReadFile(RunDirectory / "QuorvelPlatform.msi"); };
    EXPECT_TRUE(BuildAndDestroy(RunDirectory, RunDirectory / "QuorvelPlatform.msi"));
    EXPECT_EQ(Written, Carried);
}

TEST_F(BuildMsiTest, FailuresLogTheirLineAndReturnFalse)
{
    struct Case
    {
        const char* Name;
        // May change the directory and file paths, and the tree they are written in.
        std::function<void(fs::path&, fs::path&, FMachineTree&)> Arrange;
        std::string ExpectedStart;                          // the line, up to where an error code may follow
        // Whether the line must end in a system code other than 0; false accepts either no code or
        // code 0.
        bool bErrorCode;
    };
    const Case Cases[] = {
        {"a file stands at TempDirectory",
         [](fs::path& Directory, fs::path&, FMachineTree&) {
             // Just the parent is made as a directory; an ordinary file then takes the run
             // directory's own name.
             fs::create_directories(Directory.parent_path());
             std::ofstream(Directory) << "in the way";
         },
         "FApplication: Could not create temp directory ", true},
        {"a directory stands at MsiPath",
         [](fs::path&, fs::path& Package, FMachineTree&) { fs::create_directories(Package); },
         "FApplication: Could not create MSI file ", false},
        {"the disk is full",
         [](fs::path&, fs::path& Package, FMachineTree& DeviceTree) {
             // On Linux /dev/full can be opened but refuses writes for lack of space, so this case
             // gets past the create step and fails in the write step.
             Package = "/dev/full";
             // The device lies outside the scratch tree.
             DeviceTree = FMachineTree::UngatedUserTree(L"/");
         },
         "FApplication: Could not write MSI file \"/dev/full\" system:", true},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        // Clears what the previous case left, such as the file standing where the run directory
        // belongs.
        fs::remove_all(Scratch / "QPLInstaller");
        fs::path Directory = RunDirectory;
        fs::path Package = RunDirectory / "QuorvelPlatform.msi";
        // The device case replaces the tree, so each round starts again from the scratch one
        // before Arrange may change it.
        Tree = FMachineTree::Secured(Wide(Scratch), Wide(Scratch));
        C.Arrange(Directory, Package, Tree);
        FLogCapture Log;
        EXPECT_FALSE(BuildAndDestroy(Directory, Package));
        const std::vector<std::string> Messages = Log.Messages();
        ASSERT_GE(Messages.size(), 2u);
        const std::string& Line = Messages[1]; // after the version line
        // rfind with position 0 can match at the start alone, which makes this a prefix test.
        EXPECT_EQ(Line.rfind(C.ExpectedStart, 0), 0u) << Line;
        const std::size_t Code = Line.rfind(" system:");
        // A line ending in " system:28" gives true on the left; one ending in " system:0" or
        // lacking the marker gives false.
        EXPECT_EQ(Code != std::string::npos && Line.substr(Code) != " system:0", C.bErrorCode) << Line;
    }
    // TempDirectory still named the run directory in the device case, so the cleaning must have
    // left the device alone.
    ASSERT_TRUE(fs::exists("/dev/full"));
}

// The engine takes a package path of at most 259 characters. A longer one is
// refused before anything is made; one of exactly that length is written.
TEST_F(BuildMsiTest, PackagePathLongerThanTheEngineTakesCreatesNothing)
{
    struct Case
    {
        std::size_t PackageLength;
        bool bBuilt;
    };
    const Case Cases[] = {{259, true}, {260, false}};
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.PackageLength);
        fs::remove_all(Scratch / "QPLInstaller");
        const std::string Name = "QuorvelPlatform.msi";
        // Everything but the run directory's name. The base is 37 characters (24 for the scratch
        // path, 13 for "/QPLInstaller"), the separators 2 and the file name 19, so Fixed is 58 and
        // the directory gets 201 or 202 r's. Both stay below the usual limit of 255 for one path
        // component, so the total length alone decides.
        const std::size_t Fixed = (Scratch / "QPLInstaller").string().size() + 2 + Name.size();
        // Keeps the unsigned subtraction below from wrapping round to a huge length.
        ASSERT_LT(Fixed, C.PackageLength);
        const fs::path Directory = Scratch / "QPLInstaller" / std::string(C.PackageLength - Fixed, 'r');
        const fs::path Package = Directory / Name;
        ASSERT_EQ(Package.string().size(), C.PackageLength);
        FLogCapture Log;
        bool bExisted = false;
        AfterBuild = [&] { bExisted = fs::exists(Package); };
        EXPECT_EQ(BuildAndDestroy(Directory, Package), C.bBuilt);
        EXPECT_EQ(bExisted, C.bBuilt);
        const std::vector<std::string> Messages = Log.Messages();
        ASSERT_GE(Messages.size(), 2u);
        if (C.bBuilt)
        {
            EXPECT_EQ(Messages.back(), "FApplication: Cleaned \"" + Directory.string() + "\" system:0");
        }
        else
        {
            EXPECT_EQ(Messages[1], "FApplication: Could not create MSI file \"" + Package.string() +
                                       "\": the path is longer than the 259 characters the Windows Installer "
                                       "accepts system:" + std::to_string(ENAMETOOLONG));
            EXPECT_EQ(Messages.size(), 2u) << "the destructor found something to clean";
            EXPECT_FALSE(fs::exists(Scratch / "QPLInstaller"));
        }
    }
}

TEST_F(BuildMsiTest, DirectoryStandingAtMsiPathIsRemovedWithTheRunDirectory)
{
    // The inner directory makes the obstacle non-empty, so the removal has to be recursive.
    // BuildMsi fails here, yet the destructor still cleans: it does not depend on a successful
    // build.
    fs::create_directories(RunDirectory / "QuorvelPlatform.msi" / "inner");
    FLogCapture Log;
    EXPECT_FALSE(BuildAndDestroy(RunDirectory, RunDirectory / "QuorvelPlatform.msi"));
    EXPECT_FALSE(fs::exists(RunDirectory));
    EXPECT_EQ(Log.Messages().back(), "FApplication: Cleaned \"" + RunDirectory.string() + "\" system:0");
}

// An empty TempDirectory (the product data directory was unknown) or a
// relative one must not become a directory below the working directory.
TEST_F(BuildMsiTest, EmptyOrRelativeTempDirectoryCreatesNothing)
{
    const fs::path WorkingDirectory = fs::current_path();
    // A relative path wrongly accepted would now be created below Scratch, where the is_empty
    // check at the end finds it. The working directory belongs to the whole process, so it is put
    // back before TearDown deletes Scratch.
    fs::current_path(Scratch);
    for (const wchar_t* Directory : {L"", L"QPLInstaller\\run", L"QPLInstaller/run"})
    {
        SCOPED_TRACE(Narrow(Directory));
        FLogCapture Log;
        FFakeApplication Application(L"");
        Application.TempDirectory = Directory;
        // For the empty directory this gives "/QuorvelPlatform.msi", an absolute path, so the
        // refusal has to come from TempDirectory and not from MsiPath.
        Application.MsiPath = std::wstring(Directory) + L"/QuorvelPlatform.msi";
        EXPECT_FALSE(RealBuildMsi(Application));
        const std::vector<std::string> Messages = Log.Messages();
        ASSERT_EQ(Messages.size(), 2u);
        EXPECT_EQ(Messages[1].rfind("FApplication: Could not create temp directory \"", 0), 0u);
        EXPECT_EQ(Messages[1].find(" system:0"), std::string::npos);
    }
    fs::current_path(WorkingDirectory);
    EXPECT_TRUE(fs::is_empty(Scratch));
}

TEST_F(BuildMsiTest, DestructorLogsNothingWhenThereIsNoDirectory)
{
    // An empty path, an absolute one that was not created, and a relative one.
    for (const std::wstring& Directory : {std::wstring(), Wide(RunDirectory), std::wstring(L"relative")})
    {
        FLogCapture Log;
        {
            // The block ends the application's life before the log is counted. BuildMsi is not
            // called, so the destructor is tested alone.
            FFakeApplication Application(L"");
            Application.TempDirectory = Directory;
        }
        EXPECT_EQ(Log.Messages().size(), 1u) << Narrow(Directory); // the version line only
    }
}

// The removal takes links away without following them: what they point to,
// outside the run's directory, stays.
TEST_F(BuildMsiTest, RemovalDoesNotFollowLinks)
{
    const fs::path Outside = Scratch / "outside";
    fs::create_directories(Outside);
    std::ofstream(Outside / "keep.txt") << "keep";
    fs::create_directories(RunDirectory);
    // A recursive removal that went through this link would delete keep.txt.
    fs::create_directory_symlink(Outside, RunDirectory / "link");
    FLogCapture Log;
    {
        FFakeApplication Application(L"");
        Application.MachineTree = Tree;
        Application.TempDirectory = Wide(RunDirectory);
    }
    EXPECT_FALSE(fs::exists(RunDirectory));
    EXPECT_TRUE(fs::exists(Outside / "keep.txt"));
    EXPECT_EQ(Log.Messages().back(), "FApplication: Cleaned \"" + RunDirectory.string() + "\" system:0");
}
// A fresh installation's directory goes once, when the application object is
// destroyed: its one "Cleaned" line follows the registration and the run's
// closing line, whatever the engine returned.
TEST_F(BuildMsiTest, FreshInstallationIsCleanedOnceAfterTheRunCompleted)
{
    const std::wstring Id = L"0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    const std::string Cleaned = "FApplication: Cleaned \"" + RunDirectory.string() + "\" system:0";
    struct Case
    {
        EInstallResult EngineResult;
        // The end of the log, in order. In the failure case no "Registered" line stands between
        // the engine's result and the closing line.
        std::vector<std::string> LastLines;
    };
    const Case Cases[] = {
        {Success,
         {"FApplication: MSI completed with Success (0)", "FApplication: Registered " + Narrow(Id),
          "FApplication: Run completed with Success (0)", Cleaned}},
        {MsiErrorInstallFailure,
         {"FApplication: Running fresh installation using bundled MSI",
          "FApplication: MSI completed with MsiErrorInstallFailure (1603)",
          "FApplication: Run completed with MsiErrorInstallFailure (1603)", Cleaned}},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.EngineResult);
        FLogCapture Log;
        bool bBuiltBeforeTheEnd = false;
        {
            FFakeApplication Application(L"/install productid=" + Id);
            Application.MachineTree = Tree;
            Application.TempDirectory = Wide(RunDirectory);
            Application.MsiPath = Wide(RunDirectory / "QuorvelPlatform.msi");
            // Initialize is not called, so these flags and the id are what sends Run down the
            // fresh installation path.
            Application.bActionRequired = true;
            Application.bElevated = true;
            Application.bInstall = true;
            Application.ProductId = Id;
            // Routes the double's BuildMsi to the real one. The qualified call in RealBuildMsi
            // keeps this from coming back into the override, and the captured reference holds
            // because the application outlives the Run call below.
            Application.Script.BuildMsi = [&Application](const FApplication&) { return RealBuildMsi(Application); };
            Application.Script.InstallResults = {C.EngineResult};
            EXPECT_EQ(Application.Run(), C.EngineResult);
            // Looked at after Run but before the block ends, which ties the removal to the
            // destructor and not to Run.
            bBuiltBeforeTheEnd = fs::exists(RunDirectory / "QuorvelPlatform.msi");
        }
        EXPECT_TRUE(bBuiltBeforeTheEnd) << "the package went before the run ended";
        EXPECT_FALSE(fs::exists(RunDirectory));
        const std::vector<std::string> Messages = Log.Messages();
        // Without this a short log would put end() minus the size before begin().
        ASSERT_GE(Messages.size(), C.LastLines.size());
        EXPECT_EQ(std::vector<std::string>(Messages.end() - C.LastLines.size(), Messages.end()), C.LastLines);
        // The comparison above sees just the tail; counting over the whole log also catches an
        // earlier cleaning.
        EXPECT_EQ(std::count_if(Messages.begin(), Messages.end(),
                                [](const std::string& Line) { return Line.rfind("FApplication: Cleaned ", 0) == 0; }),
                  1);
    }
}
} // namespace
