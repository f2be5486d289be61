// Writing the carried package and removing the run's directory with the real
// Windows file system calls, with Windows error codes in the log lines.
#include "tests/support/LogCapture.h"
#include "tests/wine/support/FScriptedMsiApi.h"
#include "tests/wine/support/UnixLink.h"
#include "tests/wine/support/WineTestSupport.h"

#include "package/CarriedPackage.h"
#include "registry/IRegistryApi.h"
#include "registry/RegistryFactories.h"
#include "tests/support/TestText.h"
#include "win/FWinApplication.h"
#include "win/IMsiApi.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace
{
// The run directories of these tests lie below this one. Removal has to stop short of it, and
// several tests reuse the name "run" under it, so each must leave that name free for the next.
const std::wstring Base = L"C:\\ProgramData\\Quorvel\\QuorvelPlatform\\QPLInstaller";

// True for files and directories alike. Every failure of the query counts as absent, not only a
// missing path.
bool Exists(const std::wstring& Path)
{
    return GetFileAttributesW(Path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Replaces an existing file but does not create its parent directory. ASSERT_NE returns from this
// helper only: the calling test records the failure and still goes on.
void WriteText(const std::wstring& Path, const std::string& Text)
{
    std::FILE* File = _wfopen(Path.c_str(), L"wb");
    ASSERT_NE(File, nullptr) << Narrow(Path);
    std::fwrite(Text.data(), 1, Text.size(), File);
    std::fclose(File);
}

// The form a path has in the log: in quotes, with each backslash doubled, so C:\run gives
// "C:\\run". The cast keeps just the low byte of a unit, so this suits ASCII paths only.
std::string Logged(const std::wstring& Path)
{
    std::string Quoted = "\"";
    for (const wchar_t C : Path)
    {
        if (C == L'\\')
        {
            Quoted += '\\';
        }
        Quoted += static_cast<char>(C);
    }
    return Quoted + "\"";
}

// Runs BuildMsi in a fresh application, looks at the files before the
// destructor runs, and returns BuildMsi's answer.
bool BuildAndDestroy(const std::wstring& Directory, const std::wstring& Package,
                     const std::function<void()>& BeforeDestruction = [] {},
                     const FMachineTree& Tree = SecuredMachineTree())
{
    FWinApplication Application(L"");
    Application.MachineTree = Tree;
    Application.TempDirectory = Directory;
    Application.MsiPath = Package;
    const bool bBuilt = Application.BuildMsi();
    BeforeDestruction();
    // Application is destroyed on this return, so a caller finds the directory already removed and
    // the removal's line already in its log capture.
    return bBuilt;
}

TEST(BuildMsi, WritesTheCarriedPackageByteForByteAndCleansUp)
{
    const std::string Expected = ReadWholeFile(TestPathFromEnv("QPL_TEST_PACKAGE"));
    // Ties the file named by the environment to the package compiled in. Without it, two failed
    // reads could compare as equal empty strings further down.
    ASSERT_EQ(Expected.size(), QplCarriedPackageSize);
    const std::wstring Directory = Base + L"\\{3F2504E0-4F89-11D3-9A0C-0305E82C3301}";
    const std::wstring Package = Directory + L"\\QuorvelPlatform.msi";
    FLogCapture Log;
    std::string Written;
    // The package has to be read inside the callback, since it is gone once BuildAndDestroy
    // returns.
    EXPECT_TRUE(BuildAndDestroy(Directory, Package, [&] { Written = ReadWholeFile(Package); }));
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not the whole binary
    // content.
    EXPECT_TRUE(Written == Expected) << "written " << Written.size() << " bytes, carried " << Expected.size();
    EXPECT_FALSE(Exists(Directory));
    EXPECT_TRUE(Exists(Base)) << "nothing above the run's directory goes";
    const std::vector<std::string> Lines = Log.Messages();
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[1], "FApplication: Cleaned " + Logged(Directory) + " system:0");
}

TEST(BuildMsi, ExistingDirectoryIsUsedAndAnOlderFileTruncated)
{
    const std::wstring Directory = Base + L"\\again";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, Directory.c_str(), nullptr), ERROR_SUCCESS);
    // The older file is 4096 bytes longer than the carried package. A write that did not truncate
    // would leave that tail, and the size read below would be the carried size plus 4096.
    WriteText(Directory + L"\\QuorvelPlatform.msi", std::string(QplCarriedPackageSize + 4096, 'x'));
    std::size_t Size = 0;
    EXPECT_TRUE(BuildAndDestroy(Directory, Directory + L"\\QuorvelPlatform.msi",
                                [&] { Size = ReadWholeFile(Directory + L"\\QuorvelPlatform.msi").size(); }));
    EXPECT_EQ(Size, QplCarriedPackageSize);
}

TEST(BuildMsi, FailuresLogTheirLineWithTheWindowsCode)
{
    const std::wstring Directory = Base + L"\\run";
    const std::wstring Package = Directory + L"\\QuorvelPlatform.msi";
    struct Case
    {
        const char* Name;
        std::function<void()> Arrange;
        std::wstring TempDirectory;
        std::wstring MsiPath;
        std::string ExpectedLine;
        // Rows that leave this out run against the secured tree. Only the full device row replaces
        // it, because its paths lie on drive Z.
        FMachineTree Tree = SecuredMachineTree();
    };
    // The codes are Windows errors: 183 is ERROR_ALREADY_EXISTS, 112 is ERROR_DISK_FULL and 161 is
    // ERROR_BAD_PATHNAME. With a file standing at a parent, the line still names the full
    // directory asked for, not the parent. The row with a directory at MsiPath expects a line that
    // ends after the path, with no code.
    const Case Cases[] = {
        {"a file stands at TempDirectory", [&] { WriteText(Directory, "in the way"); }, Directory, Package,
         "FApplication: Could not create temp directory " + Logged(Directory) + " system:183"},
        {"a file stands at a parent", [&] { WriteText(Directory, "in the way"); }, Directory + L"\\below",
         Directory + L"\\below\\QuorvelPlatform.msi",
         "FApplication: Could not create temp directory " + Logged(Directory + L"\\below") + " system:183"},
        {"a directory stands at MsiPath",
         [&] { ASSERT_EQ(SHCreateDirectoryExW(nullptr, Package.c_str(), nullptr), ERROR_SUCCESS); }, Directory,
         Package, "FApplication: Could not create MSI file " + Logged(Package)},
        // A real short write: the device that is always full, which lies
        // outside the product data tree, as does this run's directory.
        {"the disk is full", [] {}, L"Z:\\tmp\\qpl-full-run", L"Z:\\dev\\full",
         "FApplication: Could not write MSI file \"Z:\\\\dev\\\\full\" system:112",
         FMachineTree::UngatedUserTree(L"Z:\\")},
        {"no product data directory", [] {}, L"", L"\\QuorvelPlatform.msi",
         "FApplication: Could not create temp directory \"\" system:161"},
        {"a relative directory", [] {}, L"QPLInstaller\\run", L"QPLInstaller\\run\\QuorvelPlatform.msi",
         "FApplication: Could not create temp directory \"QPLInstaller\\\\run\" system:161"},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        // SHCreateDirectoryExW reports an error when the directory is already there, as it is from
        // the second row on, so existence is accepted as well. The rows that write a file at
        // Directory need this parent.
        ASSERT_EQ(SHCreateDirectoryExW(nullptr, Base.c_str(), nullptr) == ERROR_SUCCESS || Exists(Base), true);
        C.Arrange();
        FLogCapture Log;
        EXPECT_FALSE(BuildAndDestroy(C.TempDirectory, C.MsiPath, [] {}, C.Tree));
        const std::vector<std::string> Lines = Log.Messages();
        // The failure is expected as the second line. More may follow, such as the one for
        // removing a directory that the run had made.
        ASSERT_GE(Lines.size(), 2u);
        EXPECT_EQ(Lines[1], C.ExpectedLine);
        // Takes away the file that the first two rows put in the way; otherwise the third row
        // could not create its directories. Where no file stands there the call fails, which does
        // not matter.
        DeleteFileW(Directory.c_str());
    }
    // A relative path could have been resolved against the system directory or the current one, so
    // both are checked. The last check covers the row with an empty TempDirectory, whose MsiPath
    // starts at the root of the current drive.
    EXPECT_FALSE(Exists(L"C:\\windows\\system32\\QPLInstaller")) << "a relative path was created";
    EXPECT_FALSE(Exists(L"QPLInstaller"));
    EXPECT_FALSE(Exists(L"\\QuorvelPlatform.msi"));
}

// The directory standing at MsiPath goes with the run's directory.
TEST(BuildMsi, DestructorRemovesWhateverStandsInTheRunDirectory)
{
    const std::wstring Directory = Base + L"\\run";
    // Creates the missing parents too, so this one call makes the run directory, a directory with
    // the package's name and one more level inside it.
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, (Directory + L"\\QuorvelPlatform.msi\\inner").c_str(), nullptr),
              ERROR_SUCCESS);
    WriteText(Directory + L"\\QuorvelPlatform.msi\\inner\\file", "x");
    FLogCapture Log;
    // BuildMsi fails because it cannot create the package over a directory. The run directory
    // stood there beforehand, and its removal is still expected, along with the line that reports
    // it.
    EXPECT_FALSE(BuildAndDestroy(Directory, Directory + L"\\QuorvelPlatform.msi"));
    EXPECT_FALSE(Exists(Directory));
    EXPECT_EQ(Log.Messages().back(), "FApplication: Cleaned " + Logged(Directory) + " system:0");
}

// Only a run that made its directory reports removing it. The run that
// builds is the control: the capture must see its line, so that the absence
// of the others' lines means something.
TEST(BuildMsi, RunWithoutBuildMsiLogsNoCleanedLine)
{
    struct Case
    {
        std::wstring Directory;
        bool bBuild;
    };
    const std::wstring Built = Base + L"\\built";
    // The control comes last and shares one log capture with the two runs that never build.
    const Case Cases[] = {{std::wstring(), false}, {Base + L"\\never-made", false}, {Built, true}};
    FLogCapture Log;
    for (const Case& C : Cases)
    {
        // Destroyed at the end of each pass, so its line, if there is one, is logged before the
        // next run starts.
        FWinApplication Application(L"");
        Application.MachineTree = SecuredMachineTree();
        Application.TempDirectory = C.Directory;
        Application.MsiPath = C.Directory + L"\\QuorvelPlatform.msi";
        if (C.bBuild)
        {
            ASSERT_TRUE(Application.BuildMsi());
        }
    }
    std::vector<std::string> Cleaned;
    for (const std::string& Line : Log.Messages())
    {
        if (Line.find("Cleaned") != std::string::npos)
        {
            Cleaned.push_back(Line);
        }
    }
    // Comparing the whole list checks both sides at once: the control's line must be there, and a
    // line from either of the other runs would make the list too long.
    EXPECT_EQ(Cleaned, std::vector<std::string>{"FApplication: Cleaned " + Logged(Built) + " system:0"});
}

// What a link inside the run's directory points to stays. (Windows removes
// the link itself; Wine 8.0 refuses to remove a Unix link to a directory that
// is not empty, so there the line carries that error and the link stays.)
TEST(BuildMsi, RemovalDoesNotFollowLinks)
{
    const std::wstring Directory = Base + L"\\run";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, Directory.c_str(), nullptr), ERROR_SUCCESS);
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Outside", nullptr));
    WriteText(L"C:\\Outside\\keep.txt", "keep");
    // Planted once the tree is secured: a link there before would keep it
    // from being secured at all.
    const FMachineTree Tree = SecuredMachineTree();
    ASSERT_TRUE(Tree.IsSecured());
    ASSERT_TRUE(MakeUnixSymlink(L"C:\\Outside", Directory + L"\\link"));
    FLogCapture Log;
    EXPECT_TRUE(BuildAndDestroy(Directory, Directory + L"\\QuorvelPlatform.msi", [] {}, Tree));
    EXPECT_TRUE(Exists(L"C:\\Outside\\keep.txt"));
    std::printf("%s\n", Log.Messages().back().c_str());
    EXPECT_EQ(Log.Messages().back().rfind("FApplication: Cleaned " + Logged(Directory) + " system:", 0), 0u);
}
// A fresh installation removes its run directory once, when the application
// object is destroyed, after the run's closing line. Here the engine leaves a
// file in it open, not shared for deletion, until the run has returned: a
// removal any earlier would have failed partly, and reported it.
TEST(BuildMsi, FreshInstallationIsCleanedOnceAtTheEnd)
{
    const std::wstring Directory = Base + L"\\run";
    const std::wstring Id = L"0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    FUniqueHandle EngineFile;
    FLogCapture Log;
    {
        auto Msi = std::make_unique<FScriptedMsiApi>();
        Msi->OnEnableLog = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
        Msi->OnInstallProduct = [&](const std::wstring&) {
            EngineFile = FUniqueHandle(CreateFileW((Directory + L"\\engine.tmp").c_str(), GENERIC_WRITE,
                                                   FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                                   nullptr));
            return static_cast<UINT>(ERROR_SUCCESS);
        };
        FWinApplication Application(L"/install productid=" + Id, std::move(Msi));
        Application.MachineTree = SecuredMachineTree();
        Application.TempDirectory = Directory;
        Application.MsiPath = Directory + L"\\QuorvelPlatform.msi";
        Application.bActionRequired = true;
        Application.bElevated = true;
        Application.bInstall = true;
        Application.ProductId = Id;
        EXPECT_EQ(Application.Run(), Success);
        ASSERT_TRUE(EngineFile.IsValid()) << GetLastError();
        EXPECT_TRUE(Exists(Directory + L"\\QuorvelPlatform.msi")) << "the package went before the run ended";
        EngineFile.Reset();
    }
    EXPECT_FALSE(Exists(Directory));
    const std::vector<std::string> Lines = Log.Messages();
    ASSERT_GE(Lines.size(), 3u);
    const std::vector<std::string> Last(Lines.end() - 3, Lines.end());
    EXPECT_EQ(Last, (std::vector<std::string>{"FApplication: Registered " + Narrow(Id),
                                              "FApplication: Run completed with Success (0)",
                                              "FApplication: Cleaned " + Logged(Directory) + " system:0"}));
    EXPECT_EQ(std::count_if(Lines.begin(), Lines.end(),
                            [](const std::string& Line) { return Line.rfind("FApplication: Cleaned ", 0) == 0; }),
              1);
}
} // namespace
