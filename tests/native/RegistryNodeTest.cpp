#include "tests/native/RegistryTestFixture.h"

#include "package/TextRules.h"
#include "registry/FRegistryHandle.h"

#include <set>

namespace
{
const std::wstring KeyPath = L"SOFTWARE\\Quorvel Studios\\QPL";

using FRegistryNodeTest = FRegistryFixture;

std::vector<std::wstring> ValueNamesOf(const IRegistryNode& Node)
{
    std::vector<std::wstring> Names;
    Node.GetValueNames(Names);
    return Names;
}

std::vector<std::wstring> SubKeyNamesOf(const IRegistryNode& Node)
{
    std::vector<std::wstring> Names;
    Node.GetSubKeyNames(Names);
    return Names;
}

std::set<std::wstring> Sorted(const std::vector<std::wstring>& Names)
{
    return std::set<std::wstring>(Names.begin(), Names.end());
}

TEST_F(FRegistryNodeTest, MapsAreOrderedByUtf16UnitsAndCaseSensitive)
{
    const std::unique_ptr<IRegistryNode> Node = NodeFactory.Create();
    const std::vector<std::wstring> Inserted = {L"b", L"\xFFFF", L"B", L"ab", L"a", L"", L"\x00E9", L"Z", L"\x8000"};
    for (const std::wstring& Name : Inserted)
    {
        Node->GetValue(Name);
        Node->GetSubKey(Name);
    }
    const std::vector<std::wstring> Expected = {L"", L"B", L"Z", L"a", L"ab", L"b", L"\x00E9", L"\x8000", L"\xFFFF"};
    EXPECT_EQ(ValueNamesOf(*Node), Expected);
    EXPECT_EQ(SubKeyNamesOf(*Node), Expected);

    std::vector<std::wstring> Appended = {L"kept"};
    Node->GetValueNames(Appended);
    EXPECT_EQ(Appended.size(), Expected.size() + 1);
    EXPECT_EQ(Appended.front(), L"kept");
}

TEST_F(FRegistryNodeTest, LookupsAndRemovalsUseExactNames)
{
    const std::unique_ptr<IRegistryNode> Node = NodeFactory.Create();
    Node->SetDword(L"ABC", 1);
    EXPECT_EQ(Node->GetValue(L"abc").GetType(), static_cast<DWORD>(REG_NONE)) << "a new, empty value";
    EXPECT_EQ(ValueNamesOf(*Node).size(), 2u);
    EXPECT_EQ(Node->RemoveValue(L"Abc"), 0u);
    EXPECT_EQ(Node->RemoveValue(L"ABC"), 1u);
    EXPECT_EQ(Node->RemoveValue(L"ABC"), 0u);

    Node->GetSubKey(L"Child").GetSubKey(L"Grandchild").SetString(L"v", L"text");
    EXPECT_EQ(Node->GetSubKey(L"Child").GetSubKey(L"Grandchild").GetValue(L"v").GetString(), L"text");
    EXPECT_EQ(Node->RemoveSubKey(L"child"), 0u);
    EXPECT_EQ(Node->RemoveSubKey(L"Child"), 1u);
    EXPECT_TRUE(SubKeyNamesOf(Node->GetSubKey(L"Child")).empty()) << "the subtree went with its child";
}

TEST_F(FRegistryNodeTest, LoadReadsWholeSubtreeWithoutClearingTheModel)
{
    Api.PutDword(KeyPath, L"Version", 3);
    Api.PutString(KeyPath, L"", L"default");
    Api.PutDword(KeyPath + L"\\Sub", L"Inner", 9);
    Api.MakeKey(KeyPath + L"\\Sub\\Empty");
    const std::unique_ptr<IRegistryKey> Key = MakeKey(KeyPath);
    IRegistryNode& Node = Key->GetNode();
    Node.SetDword(L"Version", 1);
    Node.SetDword(L"OnlyInModel", 2);

    ASSERT_TRUE(Key->Load());
    EXPECT_EQ(ValueNamesOf(Node), (std::vector<std::wstring>{L"", L"OnlyInModel", L"Version"}));
    EXPECT_EQ(Node.GetValue(L"").GetString(), L"default");
    EXPECT_EQ(Node.GetValue(L"Version").GetDword(), 3u);
    EXPECT_EQ(Node.GetValue(L"OnlyInModel").GetDword(), 2u);
    EXPECT_EQ(SubKeyNamesOf(Node), (std::vector<std::wstring>{L"Sub"}));
    EXPECT_EQ(Node.GetSubKey(L"Sub").GetValue(L"Inner").GetDword(), 9u);
    EXPECT_EQ(SubKeyNamesOf(Node.GetSubKey(L"Sub")), (std::vector<std::wstring>{L"Empty"}));
    EXPECT_EQ(Api.OpenAccess, (std::vector<REGSAM>{KEY_READ, KEY_READ, KEY_READ}));
}

TEST_F(FRegistryNodeTest, LoadFailsOnUnreadableSubkeyOrValue)
{
    struct Case
    {
        const char* Label;
        std::function<void(FFakeRegistryApi&)> Break;
        bool bValuesLoaded;
    };
    const Case Cases[] = {
        {"missing key", [](FFakeRegistryApi& Fake) { Fake.FindKey(L"SOFTWARE")->SubKeys.clear(); }, false},
        {"access denied on a subkey",
         [](FFakeRegistryApi& Fake) { Fake.MakeKey(KeyPath + L"\\Locked").bDenyOpen = true; }, false},
        {"value grows between queries",
         [](FFakeRegistryApi& Fake) {
             Fake.FindValue(KeyPath, L"b")->DataAfterSizeQuery = std::vector<BYTE>{1, 2, 3, 4, 5, 6, 7, 8};
         },
         true},
    };
    for (const Case& C : Cases)
    {
        Api.FindKey(L"")->SubKeys.clear();
        Api.PutDword(KeyPath, L"a", 1);
        Api.PutDword(KeyPath, L"b", 2);
        C.Break(Api);
        const std::unique_ptr<IRegistryKey> Key = MakeKey(KeyPath);
        EXPECT_FALSE(Key->Load()) << C.Label;
        EXPECT_EQ(Key->GetNode().GetValue(L"a").GetDword(), C.bValuesLoaded ? 1u : 0u) << C.Label;
    }
}

// A name of 256 or more characters does not fit the listing's buffer: the
// listing ends there, the load succeeds without it and without the names
// listed after it, and a mirroring save leaves all of those alone.
TEST_F(FRegistryNodeTest, ListingStopsAtNameLongerThanBuffer)
{
    struct Case
    {
        std::size_t LongLength;
        std::vector<std::wstring> Loaded;
    };
    const Case Cases[] = {
        {255, {L"a", std::wstring(255, L'x'), L"z"}},
        {256, {L"a"}},
        {20000, {L"a"}},
    };
    for (const Case& C : Cases)
    {
        Api.FindKey(L"")->SubKeys.clear();
        const std::wstring LongName(C.LongLength, L'x');
        Api.PutDword(KeyPath, L"a", 1);
        Api.PutDword(KeyPath, LongName, 2);
        Api.PutDword(KeyPath, L"z", 3);
        const std::unique_ptr<IRegistryKey> Key = MakeKey(KeyPath);
        ASSERT_TRUE(Key->Load()) << C.LongLength;
        EXPECT_EQ(Sorted(ValueNamesOf(Key->GetNode())), Sorted(C.Loaded)) << C.LongLength;

        Api.SetValueCalls = 0;
        Api.DeleteValueCalls = 0;
        ASSERT_TRUE(Key->Save(true)) << C.LongLength;
        EXPECT_EQ(Api.DeleteValueCalls, 0u) << C.LongLength;
        EXPECT_EQ(Api.SetValueCalls, C.Loaded.size()) << C.LongLength;
        EXPECT_EQ(Api.ValueNames(KeyPath), (std::vector<std::wstring>{L"a", LongName, L"z"})) << C.LongLength;
        EXPECT_EQ(Api.FindValue(KeyPath, L"z")->Data, DwordBytes(3)) << C.LongLength;
    }
}

TEST_F(FRegistryNodeTest, SaveWritesModelAndMirrorDeletesWhatModelLacks)
{
    struct Case
    {
        bool bMirror;
        std::set<std::wstring> ValuesAfter;
        bool bOldSubKeyAfter;
    };
    const Case Cases[] = {
        {false, {L"Kept", L"Changed", L"New"}, true},
        {true, {L"Changed", L"New"}, false},
    };
    for (const Case& C : Cases)
    {
        Api.FindKey(L"")->SubKeys.clear();
        Api.PutDword(KeyPath, L"Kept", 1);
        Api.PutDword(KeyPath, L"Changed", 1);
        Api.PutDword(KeyPath + L"\\Old\\Deep", L"x", 1);
        const std::unique_ptr<IRegistryKey> Key = MakeKey(KeyPath);
        IRegistryNode& Node = Key->GetNode();
        Node.SetDword(L"Changed", 2);
        Node.SetString(L"New", L"text");
        Node.GetSubKey(L"Made").SetDword(L"Inner", 3);

        ASSERT_TRUE(Key->Save(C.bMirror)) << C.bMirror;
        const std::vector<std::wstring> After = Api.ValueNames(KeyPath);
        EXPECT_EQ(std::set<std::wstring>(After.begin(), After.end()), C.ValuesAfter) << C.bMirror;
        EXPECT_EQ(Api.FindValue(KeyPath, L"Changed")->Data, DwordBytes(2)) << C.bMirror;
        EXPECT_EQ(Api.FindValue(KeyPath, L"New")->Data, Utf16Bytes(L"text")) << C.bMirror;
        EXPECT_EQ(Api.FindValue(KeyPath + L"\\Made", L"Inner")->Data, DwordBytes(3)) << C.bMirror;
        EXPECT_EQ(Api.FindKey(KeyPath + L"\\Old") != nullptr, C.bOldSubKeyAfter) << C.bMirror;
        EXPECT_TRUE(Key->Matches(C.bMirror)) << C.bMirror;
        EXPECT_EQ(Api.CreateAccess.back(), static_cast<REGSAM>(KEY_READ | KEY_WRITE));
    }
}

// The registry ignores letter case and keeps the first writer's spelling;
// only the mirroring save, by deleting first, brings the model's spelling in.
TEST_F(FRegistryNodeTest, MirroringSaveRenamesValueThatDiffersInLetterCase)
{
    for (const bool bMirror : {false, true})
    {
        Api.FindKey(L"")->SubKeys.clear();
        Api.PutDword(KeyPath, L"ProductId", 1);
        const std::unique_ptr<IRegistryKey> Key = MakeKey(KeyPath);
        Key->GetNode().SetDword(L"PRODUCTID", 5);
        ASSERT_TRUE(Key->Save(bMirror));
        const std::wstring Spelling = bMirror ? L"PRODUCTID" : L"ProductId";
        EXPECT_EQ(Api.ValueNames(KeyPath), std::vector<std::wstring>{Spelling}) << bMirror;
        EXPECT_EQ(Api.FindValue(KeyPath, Spelling)->Data, DwordBytes(5)) << bMirror;
    }
}

// A save is not transactional: what was written before the failure stays.
TEST_F(FRegistryNodeTest, SaveStopsAtFirstFailureAndKeepsWhatItWrote)
{
    const std::unique_ptr<IRegistryKey> Key = MakeKey(KeyPath);
    IRegistryNode& Node = Key->GetNode();
    Node.SetDword(L"a", 1);
    Node.SetDword(L"b", 2);
    Node.SetDword(L"c", 3);
    Node.GetSubKey(L"First").SetDword(L"x", 1);
    Node.GetSubKey(L"Second").SetDword(L"y", 1);

    Api.FailCreatePaths.insert(LowerAsciiCopy(KeyPath + L"\\Second"));
    EXPECT_FALSE(Key->Save(false));
    EXPECT_NE(Api.FindValue(KeyPath + L"\\First", L"x"), nullptr) << "children are saved before values";
    EXPECT_TRUE(Api.ValueNames(KeyPath).empty());

    Api.FailCreatePaths.clear();
    Api.FailSetValueNames.insert(L"b");
    EXPECT_FALSE(Key->Save(false));
    EXPECT_EQ(Api.ValueNames(KeyPath), std::vector<std::wstring>{L"a"});

    Api.FailCreatePaths.insert(LowerAsciiCopy(KeyPath));
    EXPECT_FALSE(Key->Save(false));
}

TEST_F(FRegistryNodeTest, MatchesWithAndWithoutExact)
{
    struct Case
    {
        const char* Label;
        std::function<void(FFakeRegistryApi&)> Change;
        bool bMatches;
        bool bMatchesExact;
    };
    const Case Cases[] = {
        {"identical", [](FFakeRegistryApi&) {}, true, true},
        {"registry has another value", [](FFakeRegistryApi& Fake) { Fake.PutDword(KeyPath, L"Extra", 1); }, true,
         false},
        {"registry has another subkey", [](FFakeRegistryApi& Fake) { Fake.MakeKey(KeyPath + L"\\Extra"); }, true,
         false},
        {"registry has another value deeper",
         [](FFakeRegistryApi& Fake) { Fake.PutDword(KeyPath + L"\\Sub", L"Extra", 1); }, true, false},
        {"registry lacks a value", [](FFakeRegistryApi& Fake) { Fake.FindKey(KeyPath)->Values.clear(); }, false, false},
        {"registry lacks the subkey", [](FFakeRegistryApi& Fake) { Fake.FindKey(KeyPath)->SubKeys.clear(); }, false,
         false},
        {"other data", [](FFakeRegistryApi& Fake) { Fake.PutDword(KeyPath, L"Version", 4); }, false, false},
        {"other type", [](FFakeRegistryApi& Fake) { Fake.Put(KeyPath, L"Version", REG_BINARY, DwordBytes(3)); },
         false, false},
        {"key missing", [](FFakeRegistryApi& Fake) { Fake.FindKey(L"SOFTWARE")->SubKeys.clear(); }, false, false},
    };
    for (const Case& C : Cases)
    {
        Api.FindKey(L"")->SubKeys.clear();
        Api.PutDword(KeyPath, L"Version", 3);
        Api.PutString(KeyPath + L"\\Sub", L"Name", L"x");
        const std::unique_ptr<IRegistryKey> Key = MakeKey(KeyPath);
        ASSERT_TRUE(Key->Load());
        C.Change(Api);
        EXPECT_EQ(Key->Matches(false), C.bMatches) << C.Label;
        EXPECT_EQ(Key->Matches(true), C.bMatchesExact) << C.Label;
    }
}
} // namespace
