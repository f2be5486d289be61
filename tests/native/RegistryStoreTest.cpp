#include "tests/native/RegistryTestFixture.h"

#include "registry/FRegistrationStore.h"
#include "tests/support/RegistrationEntryCases.h"

#include <set>

namespace
{
const std::wstring StorePath = L"SOFTWARE\\Quorvel Studios\\QPL\\RegisteredProducts";
const std::wstring HexId = L"0123456789abcdef0123456789ABCDEF";

class FRegistrationStoreTest : public FRegistryFixture
{
protected:
    FRegistrationStore Store{Api, KeyFactory};
};

TEST_F(FRegistrationStoreTest, ValidateProductIdAcceptsFixedStoredAndHexIds)
{
    struct Case
    {
        std::wstring Id;
        bool bStore;
        bool bValid;
        std::wstring After;
    };
    const Case Cases[] = {
        {L"manual", false, true, L"Manual"},
        {L"mAnUaL", true, true, L"Manual"},
        {L"quorvellauncher", false, true, L"QuorvelLauncher"},
        {L"QUORVELLAUNCHER", true, true, L"QuorvelLauncher"},
        {L"Manuals", true, false, L"Manuals"},
        {L"mixedcasename", true, true, L"MixedCaseName"},
        {L"mixedcasename", false, false, L"mixedcasename"},
        {L"mixedcase", true, false, L"mixedcase"},
        {HexId, false, true, HexId},
        {HexId, true, true, HexId},
        {L"fedcba9876543210fedcba9876543210", true, true, L"FEDCBA9876543210FEDCBA9876543210"},
        {HexId.substr(1), true, false, HexId.substr(1)},
        {HexId + L"0", true, false, HexId + L"0"},
        {L"0123456789abcdef-123456789ABCDEF", true, false, L"0123456789abcdef-123456789ABCDEF"},
        {L"{123456789abcdef0123456789ABCDEF", true, false, L"{123456789abcdef0123456789ABCDEF"},
        {L"0123456789abcdefg123456789ABCDEF", true, false, L"0123456789abcdefg123456789ABCDEF"},
        {L"short-stored-id", true, true, L"Short-Stored-Id"},
        {L"\x00E9t\x00E9", true, false, L"\x00E9t\x00E9"},
        {L"", true, false, L""},
    };
    for (const Case& C : Cases)
    {
        Api.FindKey(L"")->SubKeys.clear();
        if (C.bStore)
        {
            Api.PutDword(StorePath, L"MixedCaseName", 0);
            Api.PutString(StorePath, L"Short-Stored-Id", L"no");
            Api.Put(StorePath, L"FEDCBA9876543210FEDCBA9876543210", REG_BINARY, {});
            Api.PutDword(StorePath, L"\x00C9T\x00C9", 1);
        }
        std::wstring Id = C.Id;
        EXPECT_EQ(Store.ValidateProductId(Id), C.bValid) << Narrow(C.Id) << " store " << C.bStore;
        EXPECT_EQ(Id, C.After) << Narrow(C.Id) << " store " << C.bStore;
    }
}

TEST_F(FRegistrationStoreTest, ValidateProductIdAcceptsOnlyHexDigitsAndExactly32)
{
    for (std::size_t Length = 0; Length <= 300; ++Length)
    {
        std::wstring Id(Length, L'A');
        EXPECT_EQ(Store.ValidateProductId(Id), Length == 32) << Length;
        EXPECT_EQ(Id, std::wstring(Length, L'A'));
    }
    for (std::uint32_t Unit = 0; Unit <= 0xFFFF; ++Unit)
    {
        std::wstring Id = HexId;
        Id[5] = static_cast<wchar_t>(Unit);
        const std::wstring Given = Id;
        const bool bHex = (Unit >= '0' && Unit <= '9') || (Unit >= 'a' && Unit <= 'f') || (Unit >= 'A' && Unit <= 'F');
        EXPECT_EQ(Store.ValidateProductId(Id), bHex) << "unit " << Unit;
        EXPECT_EQ(Id, Given) << "unit " << Unit;
    }
}

TEST_F(FRegistrationStoreTest, GetRegisteredProductsCountsTrueTextsAndNonZeroDwords)
{
    struct Entry
    {
        const wchar_t* Name;
        DWORD Type;
        std::vector<BYTE> Data;
        bool bCounted;
    };
    const Entry Entries[] = {
        {L"SzTrue", REG_SZ, Utf16Bytes(L"true"), true},
        {L"SzUpper", REG_SZ, Utf16Bytes(L"TRUE"), true},
        {L"SzInsideWord", REG_SZ, Utf16Bytes(L"untrueness"), true},
        {L"SzAfterQuotedWord", REG_SZ, Utf16Bytes(L"\"a\"true"), true},
        {L"SzQuoted", REG_SZ, Utf16Bytes(L"\"true\""), false},
        {L"SzFalse", REG_SZ, Utf16Bytes(L"false"), false},
        {L"SzAfterNul", REG_SZ, Utf16Bytes(std::wstring(L"no\0true", 7)), false},
        {L"Dword0", REG_DWORD, DwordBytes(0), false},
        {L"Dword1", REG_DWORD, DwordBytes(1), true},
        {L"Dword2", REG_DWORD, DwordBytes(2), true},
        {L"Dword7", REG_DWORD, DwordBytes(7), true},
        {L"DwordShort", REG_DWORD, {1, 0}, false},
        {L"ExpandTrue", REG_EXPAND_SZ, Utf16Bytes(L"true"), false},
        {L"Binary1", REG_BINARY, DwordBytes(1), false},
        {L"Unknown", 0x4711, DwordBytes(1), false},
        // The default value: no product has the empty id.
        {L"", REG_DWORD, DwordBytes(1), false},
    };
    std::vector<std::wstring> Expected = {L"caller's entry"};
    for (const Entry& E : Entries)
    {
        Api.Put(StorePath, E.Name, E.Type, E.Data);
    }
    for (const wchar_t* Name : {L"Dword1", L"Dword2", L"Dword7", L"SzAfterQuotedWord", L"SzInsideWord", L"SzTrue",
                                L"SzUpper"})
    {
        Expected.push_back(Name);
    }
    std::vector<std::wstring> Products = {L"caller's entry"};
    ASSERT_TRUE(Store.GetRegisteredProducts(Products));
    EXPECT_EQ(Products, Expected);
    for (const Entry& E : Entries)
    {
        const bool bListed = std::find(Products.begin(), Products.end(), E.Name) != Products.end();
        EXPECT_EQ(bListed, E.bCounted) << Narrow(E.Name);
    }
}

// The result tells whether the list is complete: a missing store holds no
// product, one that cannot be opened or read whole may hold any.
TEST_F(FRegistrationStoreTest, GetRegisteredProductsTellsACompleteListFromAPartialOne)
{
    struct Case
    {
        const char* Label;
        std::function<void(FFakeRegistryApi&)> Setup;
        bool bComplete;
        std::vector<std::wstring> Listed;
    };
    const Case Cases[] = {
        {"no store", [](FFakeRegistryApi&) {}, true, {}},
        {"empty store", [](FFakeRegistryApi& R) { R.MakeKey(StorePath); }, true, {}},
        {"store that cannot be opened",
         [](FFakeRegistryApi& R) {
             R.PutDword(StorePath, L"A", 1);
             R.FindKey(StorePath)->bDenyOpen = true;
         },
         false, {}},
        {"names of 256 and 16,383 characters",
         [](FFakeRegistryApi& R) {
             R.PutDword(StorePath, std::wstring(256, L'm'), 1);
             R.PutDword(StorePath, std::wstring(16383, L'n'), 1);
             R.PutDword(StorePath, L"Z", 1);
         },
         true, {L"Z", std::wstring(256, L'm'), std::wstring(16383, L'n')}},
        {"a name too long for the registry stops the listing",
         [](FFakeRegistryApi& R) {
             R.PutDword(StorePath, L"A", 1);
             R.PutDword(StorePath, std::wstring(16384, L'n'), 1);
             R.PutDword(StorePath, L"Z", 1);
         },
         false, {L"A"}},
        {"a name with a NUL inside is left out",
         [](FFakeRegistryApi& R) {
             R.PutDword(StorePath, L"A", 1);
             R.PutDword(StorePath, std::wstring(L"B\0C", 3), 1);
             R.PutDword(StorePath, L"Z", 1);
         },
         false, {L"A", L"Z"}},
        {"a value rewritten while read is left out",
         [](FFakeRegistryApi& R) {
             R.PutDword(StorePath, L"A", 1);
             R.PutDword(StorePath, L"Growing", 1);
             R.FindValue(StorePath, L"Growing")->DataAfterSizeQuery = std::vector<BYTE>{1, 0, 0, 0, 0, 0, 0, 0};
         },
         false, {L"A"}},
    };
    for (const Case& C : Cases)
    {
        Api.FindKey(L"")->SubKeys.clear();
        C.Setup(Api);
        std::vector<std::wstring> Products = {L"x"};
        EXPECT_EQ(Store.GetRegisteredProducts(Products), C.bComplete) << C.Label;
        std::vector<std::wstring> Expected = {L"x"};
        Expected.insert(Expected.end(), C.Listed.begin(), C.Listed.end());
        EXPECT_EQ(Products, Expected) << C.Label;
    }
}

TEST_F(FRegistrationStoreTest, IsProductRegisteredOnlyForDword1UnderExactName)
{
    struct Case
    {
        std::wstring Asked;
        DWORD Type;
        std::vector<BYTE> Data;
        bool bRegistered;
    };
    const Case Cases[] = {
        {L"Id", REG_DWORD, DwordBytes(1), true},
        {L"Id", REG_DWORD, {1, 0, 0, 0, 0, 0, 0, 0}, true},
        {L"Id", REG_DWORD, DwordBytes(2), false},
        {L"Id", REG_DWORD, DwordBytes(0), false},
        {L"Id", REG_DWORD, {1}, false},
        {L"Id", REG_SZ, Utf16Bytes(L"true"), false},
        {L"Id", REG_BINARY, DwordBytes(1), false},
        // The value is read by name, and the registry finds a name in any
        // letter case (an uninstall validates the id into the stored case).
        {L"ID", REG_DWORD, DwordBytes(1), true},
        {L"Other", REG_DWORD, DwordBytes(1), false},
        {std::wstring(L"Id\0tail", 7), REG_DWORD, DwordBytes(1), true},
    };
    EXPECT_FALSE(Store.IsProductRegistered(L"Id"));
    for (const Case& C : Cases)
    {
        Api.FindKey(L"")->SubKeys.clear();
        Api.Put(StorePath, L"Id", C.Type, C.Data);
        EXPECT_EQ(Store.IsProductRegistered(C.Asked), C.bRegistered)
            << Narrow(C.Asked) << " type " << C.Type << ", " << C.Data.size() << " bytes";
    }
    // The entries the detection script reads too.
    for (const FRegistrationEntryCase& E : RegistrationEntryCases())
    {
        Api.FindKey(L"")->SubKeys.clear();
        Api.Put(StorePath, L"Id", E.Type, E.Data);
        EXPECT_EQ(Store.IsProductRegistered(L"Id"), E.bRegistered) << E.What;
    }
}

TEST_F(FRegistrationStoreTest, RegisterProductWritesOneDwordAndKeepsTheRest)
{
    ASSERT_TRUE(Store.RegisterProduct(HexId));
    ASSERT_NE(Api.FindValue(StorePath, HexId), nullptr);
    EXPECT_EQ(Api.FindValue(StorePath, HexId)->Type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(Api.FindValue(StorePath, HexId)->Data, DwordBytes(1));

    Api.PutString(StorePath, L"Launcherish", L"true");
    Api.Put(StorePath, L"Odd", 0x4711, {1, 2, 3});
    ASSERT_TRUE(Store.RegisterProduct(L"Launcherish"));
    ASSERT_TRUE(Store.RegisterProduct(std::wstring(L"Cut\0here", 8)));
    EXPECT_EQ(Api.ValueNames(StorePath), (std::vector<std::wstring>{HexId, L"Launcherish", L"Odd", L"Cut"}));
    EXPECT_EQ(Api.FindValue(StorePath, L"Launcherish")->Type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(Api.FindValue(StorePath, L"Odd")->Data, (std::vector<BYTE>{1, 2, 3}));
    EXPECT_TRUE(Store.IsProductRegistered(L"Launcherish"));

    Api.FailSetValueNames.insert(L"Denied");
    EXPECT_FALSE(Store.RegisterProduct(L"Denied"));
}

TEST_F(FRegistrationStoreTest, UnregisterProductWithoutStoreFailsAndCreatesNothing)
{
    EXPECT_FALSE(Store.UnregisterProduct(L"Manual"));
    EXPECT_EQ(Api.FindKey(L"SOFTWARE"), nullptr);
}

// The registry matches value names in any letter case, and so does the
// uninstall: an entry another program wrote as "manual" is the caller's.
TEST_F(FRegistrationStoreTest, UnregisterProductDeletesOnlyTheValueOfThatNameInAnyLetterCase)
{
    struct Case
    {
        std::wstring Id;
        std::vector<std::wstring> Remaining;
    };
    const Case Cases[] = {
        {L"Manual", {L"QuorvelLauncher", L"Text", L"Odd"}},
        {L"manual", {L"QuorvelLauncher", L"Text", L"Odd"}},
        {L"QUORVELLAUNCHER", {L"Manual", L"Text", L"Odd"}},
        {L"Manua", {L"Manual", L"QuorvelLauncher", L"Text", L"Odd"}},
        {L"Absent", {L"Manual", L"QuorvelLauncher", L"Text", L"Odd"}},
        {std::wstring(L"Manual\0x", 8), {L"Manual", L"QuorvelLauncher", L"Text", L"Odd"}},
        {L"Odd", {L"Manual", L"QuorvelLauncher", L"Text"}},
    };
    for (const Case& C : Cases)
    {
        Api.FindKey(L"")->SubKeys.clear();
        Api.PutDword(StorePath, L"Manual", 1);
        Api.PutDword(StorePath, L"QuorvelLauncher", 1);
        Api.PutString(StorePath, L"Text", L"\"true\"");
        Api.Put(StorePath, L"Odd", 0x4711, {1, 2, 3});
        EXPECT_TRUE(Store.UnregisterProduct(C.Id)) << Narrow(C.Id);
        EXPECT_EQ(Api.ValueNames(StorePath), C.Remaining) << Narrow(C.Id);
        EXPECT_EQ(Api.FindValue(StorePath, L"Text")->Data, Utf16Bytes(L"\"true\"")) << Narrow(C.Id);
    }

    Api.FindKey(L"")->SubKeys.clear();
    Api.PutDword(StorePath, L"Manual", 1);
    EXPECT_TRUE(Store.UnregisterProduct(L"Manual"));
    ASSERT_NE(Api.FindKey(StorePath), nullptr) << "the store key stays, empty";
    EXPECT_TRUE(Api.ValueNames(StorePath).empty());
}

// Another product's value that cannot be read does not keep the caller's own
// value in place; it is left as it is.
TEST_F(FRegistrationStoreTest, UnregisterProductDeletesItsValueBesideAnUnreadableOne)
{
    Api.PutDword(StorePath, L"Manual", 1);
    Api.PutDword(StorePath, L"Growing", 1);
    Api.FindValue(StorePath, L"Growing")->DataAfterSizeQuery = std::vector<BYTE>{1, 0, 0, 0, 0, 0, 0, 0};
    Api.PutDword(StorePath, std::wstring(L"B\0C", 3), 1);
    EXPECT_TRUE(Store.UnregisterProduct(L"Manual"));
    EXPECT_EQ(Api.ValueNames(StorePath), (std::vector<std::wstring>{L"Growing", std::wstring(L"B\0C", 3)}));
    EXPECT_EQ(Api.DeleteValueCalls, 1u);
}

// A listing that stops before the name leaves the value and reports failure.
TEST_F(FRegistrationStoreTest, UnregisterProductFailsWhenTheListingStopsBeforeTheName)
{
    Api.PutDword(StorePath, std::wstring(16384, L'n'), 1);
    Api.PutDword(StorePath, L"Manual", 1);
    EXPECT_FALSE(Store.UnregisterProduct(L"Manual"));
    EXPECT_EQ(Api.ValueNames(StorePath).size(), 2u);
    EXPECT_EQ(Api.DeleteValueCalls, 0u);
}

// Another process changes the store between this process's load and its
// deletion: what it registered stays registered.
TEST_F(FRegistrationStoreTest, UnregisterProductLeavesWhatAnotherProcessChangedMeanwhile)
{
    struct Case
    {
        const char* Label;
        std::function<void(FFakeRegistryApi&)> Meanwhile;
        bool bResult;
        std::set<std::wstring> Remaining;
    };
    const Case Cases[] = {
        {"registers another product", [](FFakeRegistryApi& Fake) { Fake.PutDword(StorePath, L"Newcomer", 1); }, true,
         {L"Newcomer", L"Other"}},
        {"unregisters the same product",
         [](FFakeRegistryApi& Fake) { Fake.FindKey(StorePath)->Values.erase(Fake.FindKey(StorePath)->Values.begin()); },
         true, {L"Other"}},
        {"locks the store", [](FFakeRegistryApi& Fake) { Fake.FindKey(StorePath)->bDenyOpen = true; }, false,
         {L"Leaving", L"Other"}},
    };
    for (const Case& C : Cases)
    {
        Api.FindKey(L"")->SubKeys.clear();
        Api.PutDword(StorePath, L"Leaving", 1);
        Api.PutDword(StorePath, L"Other", 1);
        Api.AfterNextCloseKey = [&] { C.Meanwhile(Api); };
        EXPECT_EQ(Store.UnregisterProduct(L"Leaving"), C.bResult) << C.Label;
        const std::vector<std::wstring> Names = Api.ValueNames(StorePath);
        EXPECT_EQ(std::set<std::wstring>(Names.begin(), Names.end()), C.Remaining) << C.Label;
    }
}
} // namespace
