// The gate of the product data tree on the host's file system: what each kind
// of tree lets through, and that a gate nobody made refuses everything.
#include "package/FileSystemErrors.h"
#include "package/MachineTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace
{
class MachineTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char Template[] = "/tmp/qpl-tree-XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        Base = Template;
        Root = Base / "Quorvel" / "Platform";
        fs::create_directories(Root / "QPLInstaller" / "Logs");
        fs::create_directories(Base / "elsewhere");
        fs::create_directory_symlink(Base / "elsewhere", Root / "QPLInstaller" / "Linked");
    }
    void TearDown() override { fs::remove_all(Base); }

    fs::path Base;
    fs::path Root;
};

TEST_F(MachineTreeTest, PassesOnlyPathsInATreeThatWasSecuredAndHasNoLinkOnTheWay)
{
    const std::wstring Logs = (Root / "QPLInstaller" / "Logs").wstring();
    const std::wstring New = (Root / "QPLInstaller" / "RUN" / "QuorvelPlatform.msi").wstring();
    const std::wstring ThroughLink = (Root / "QPLInstaller" / "Linked" / "x.log").wstring();
    const std::wstring Outside = (Base / "elsewhere" / "x.log").wstring();
    const FMachineTree Secured = FMachineTree::Secured(Base.wstring(), Root.wstring());
    const FMachineTree Unsecured = FMachineTree::Unsecured(Root.wstring());
    const FMachineTree UserTree = FMachineTree::UngatedUserTree(Root.wstring());
    const FMachineTree Nobodys;
    struct Case
    {
        const char* Name;
        const FMachineTree& Tree;
        std::wstring Path;
        int Expected;
    };
    const Case Cases[] = {
        {"secured, an existing directory", Secured, Logs, 0},
        {"secured, a path still to be made", Secured, New, 0},
        {"secured, through a link", Secured, ThroughLink, LinkInPathError},
        {"secured, outside the tree", Secured, Outside, AccessRefusedError},
        {"secured, a relative path", Secured, L"QPLInstaller/Logs", AccessRefusedError},
        {"not secured", Unsecured, Logs, AccessRefusedError},
        {"made by nobody", Nobodys, Logs, AccessRefusedError},
        {"made by nobody, an empty path", Nobodys, L"", AccessRefusedError},
        {"the user's own, through the user's own link", UserTree, ThroughLink, 0},
        {"the user's own, outside it", UserTree, Outside, AccessRefusedError},
    };
    for (const Case& C : Cases)
    {
        EXPECT_EQ(C.Tree.CheckPath(C.Path), C.Expected) << C.Name;
    }
}

// A removal the gate refuses touches nothing; the same directory goes with a
// gate that passes it.
TEST_F(MachineTreeTest, RemovesOnlyWhatTheGatePasses)
{
    const fs::path Run = Root / "QPLInstaller" / "RUN";
    fs::create_directories(Run / "sub");
    std::ofstream(Run / "sub" / "file") << "x";
    const FMachineTree Refusing[] = {FMachineTree(), FMachineTree::Unsecured(Root.wstring())};
    for (const FMachineTree& Tree : Refusing)
    {
        EXPECT_EQ(Tree.RemoveTree(Run.wstring()), AccessRefusedError);
        EXPECT_TRUE(fs::exists(Run / "sub" / "file"));
    }
    EXPECT_EQ(FMachineTree::Secured(Base.wstring(), Root.wstring()).RemoveTree(Run.wstring()), 0);
    EXPECT_FALSE(fs::exists(Run));
    EXPECT_TRUE(fs::exists(Root / "QPLInstaller" / "Logs"));
}
} // namespace
