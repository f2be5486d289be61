#include "tests/native/RegistryTestFixture.h"

#include "registry/FRegistryNode.h"

namespace
{
const std::wstring KeyPath = L"SOFTWARE\\Quorvel Studios\\QPL\\RegisteredProducts";

using FRegistryKeyTest = FRegistryFixture;

TEST_F(FRegistryKeyTest, ExistsOnlyWhenKeyOpensForReading)
{
    EXPECT_FALSE(MakeKey(KeyPath)->Exists());
    Api.MakeKey(KeyPath);
    EXPECT_TRUE(MakeKey(KeyPath)->Exists());
    EXPECT_TRUE(MakeKey(L"software\\QUORVEL STUDIOS\\qpl\\registeredproducts")->Exists());
    Api.MakeKey(KeyPath).bDenyOpen = true;
    EXPECT_FALSE(MakeKey(KeyPath)->Exists());
    EXPECT_EQ(Api.OpenAccess.back(), static_cast<REGSAM>(KEY_READ));
}

TEST_F(FRegistryKeyTest, LoadOfMissingKeyFailsAndSaveCreatesWholePath)
{
    const std::unique_ptr<IRegistryKey> Key = MakeKey(KeyPath);
    EXPECT_FALSE(Key->Load());
    std::vector<std::wstring> Names;
    Key->GetNode().GetValueNames(Names);
    Key->GetNode().GetSubKeyNames(Names);
    EXPECT_TRUE(Names.empty());

    Key->GetNode().SetDword(L"Manual", 1);
    ASSERT_TRUE(Key->Save(false));
    EXPECT_TRUE(Key->Exists());
    ASSERT_NE(Api.FindValue(KeyPath, L"Manual"), nullptr);
    EXPECT_EQ(Api.FindValue(KeyPath, L"Manual")->Type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(Api.ValueNames(KeyPath).size(), 1u);
    EXPECT_TRUE(Key->Matches(true));
}

TEST_F(FRegistryKeyTest, FactoriesMakeEmptyObjects)
{
    const std::unique_ptr<IRegistryValue> Value = ValueFactory.Create();
    EXPECT_EQ(Value->GetType(), static_cast<DWORD>(REG_NONE));
    EXPECT_TRUE(Value->GetData().empty());

    const std::unique_ptr<IRegistryNode> Node = NodeFactory.Create();
    std::vector<std::wstring> Names;
    Node->GetValueNames(Names);
    Node->GetSubKeyNames(Names);
    EXPECT_TRUE(Names.empty());
}

// The key factory asks its node factory for the key's model.
TEST_F(FRegistryKeyTest, KeyHoldsTheNodeItsFactoryMade)
{
    class FRecordingNodeFactory : public IRegistryNodeFactory
    {
    public:
        FRecordingNodeFactory(IRegistryApi& InApi, IRegistryValueFactory& InValues) : Api(InApi), Values(InValues) {}
        std::unique_ptr<IRegistryNode> Create() override
        {
            auto Node = std::make_unique<FRegistryNode>(Values, Api);
            Made.push_back(Node.get());
            return Node;
        }
        IRegistryApi& Api;
        IRegistryValueFactory& Values;
        std::vector<IRegistryNode*> Made;
    };
    FRecordingNodeFactory Nodes(Api, ValueFactory);
    FRegistryKeyFactory Keys(Api, Nodes);
    const std::unique_ptr<IRegistryKey> Key = Keys.Create(HKEY_LOCAL_MACHINE, KeyPath);
    ASSERT_EQ(Nodes.Made.size(), 1u);
    EXPECT_EQ(&Key->GetNode(), Nodes.Made.front());
}
} // namespace
