// The registration store (FRegistrationStore) over the product's registry
// layer and the real registry.
#include "tests/wine/support/RegistryTestHelpers.h"

#include "registry/FRegistrationStore.h"
#include "registry/FRegistryFactories.h"
#include "registry/FWinRegistryApi.h"
#include "tests/support/RegistryValueCases.h"

#include <gtest/gtest.h>

namespace
{
using namespace RegistryTest;

// These tests drive the application's product calls and check the outcome in the registry itself,
// through helpers that read and write physical paths. Seeding goes the other way: a helper puts
// values of chosen types into the store and the application must interpret them. Store32 is where
// the store belongs, and Store64 is the place that must stay untouched. Cases that need a fresh
// store within one test call RemoveMakersKeys first, because what one row registers would
// otherwise change the next.
const std::wstring Store32 = L"SOFTWARE\\Wow6432Node\\Quorvel Studios\\QPL\\RegisteredProducts";
const std::wstring Store64 = L"SOFTWARE\\Quorvel Studios\\QPL\\RegisteredProducts";
const std::wstring HexId = L"0123456789abcdef0123456789abcdef";

class FRegistrationStoreTest : public FCleanRegistryTest
{
protected:
    FRegistryLayer Layer = MakeRegistryLayer(std::make_unique<FWinRegistryApi>());
    FRegistrationStore Store{*Layer.Api, *Layer.KeyFactory};
};

TEST_F(FRegistrationStoreTest, ValidateProductIdTakesStoredLetterCase)
{
    const std::wstring UpperHexId = L"0123456789ABCDEF0123456789ABCDEF";
    struct Case
    {
        bool bStore; // holds "StoredMixedCase" and HexId
        std::wstring Id;
        bool bValid;
        std::wstring After;
    };
    const Case Cases[] = {
        {false, L"mAnUaL", true, L"Manual"},
        {false, L"quorvellauncher", true, L"QuorvelLauncher"},
        {false, L"storedmixedcase", false, L"storedmixedcase"},
        {false, UpperHexId, true, UpperHexId},
        {false, HexId.substr(1), false, HexId.substr(1)},
        {true, L"storedmixedcase", true, L"StoredMixedCase"},
        {true, UpperHexId, true, HexId},
        {true, L"fedcba9876543210fedcba9876543210", true, L"fedcba9876543210fedcba9876543210"},
        {true, L"{" + HexId.substr(1), false, L"{" + HexId.substr(1)},
    };
    // An uninstall takes the stored letter case for every id; the other modes
    // take 32 hexadecimal digits as given (they read the caller's value by
    // name, in any letter case).
    for (const bool bUninstall : {true, false})
    {
        for (const Case& C : Cases)
        {
            RemoveMakersKeys();
            if (C.bStore)
            {
                ASSERT_EQ(Put(Store32, L"StoredMixedCase", REG_SZ, Utf16Bytes(L"no")), ERROR_SUCCESS);
                ASSERT_TRUE(Store.RegisterProduct(HexId));
            }
            std::wstring Id = C.Id;
            const bool bHexAsGiven = !bUninstall && C.Id.size() == 32 && C.bValid && C.Id != L"storedmixedcase";
            EXPECT_EQ(Store.ValidateProductId(Id, bUninstall), C.bValid)
                << "case " << (&C - Cases) << " " << bUninstall;
            EXPECT_TRUE(Id == (bHexAsGiven ? C.Id : C.After)) << "case " << (&C - Cases) << " " << bUninstall;
        }
    }
}

TEST_F(FRegistrationStoreTest, ListsTrueTextsOutsideQuotesAndNonZeroDwords)
{
    const FRegistryValueCase Entries[] = {
        {L"SzTrue", REG_SZ, Utf16Bytes(L"TrUe")},
        {L"SzInsideWord", REG_SZ, Utf16Bytes(L"untrue")},
        {L"SzAfterQuotes", REG_SZ, Utf16Bytes(L"\"a\"true")},
        {L"SzQuoted", REG_SZ, Utf16Bytes(L"\"true\"")},
        {L"Dword0", REG_DWORD, DwordBytes(0)},
        {L"Dword1", REG_DWORD, DwordBytes(1)},
        {L"Dword2", REG_DWORD, DwordBytes(2)},
        {L"Dword7", REG_DWORD, DwordBytes(7)},
        {L"Binary", REG_BINARY, DwordBytes(1)},
    };
    std::vector<std::wstring> Products;
    // Without a store the (empty) list is complete.
    EXPECT_TRUE(Store.GetRegisteredProducts(Products));
    EXPECT_TRUE(Products.empty());
    for (const FRegistryValueCase& E : Entries)
    {
        ASSERT_EQ(Put(Store32, E.Name, E.Type, E.Data), ERROR_SUCCESS);
    }
    ASSERT_TRUE(Store.GetRegisteredProducts(Products));
    EXPECT_EQ(Products, (std::vector<std::wstring>{L"Dword1", L"Dword2", L"Dword7", L"SzAfterQuotes", L"SzInsideWord",
                                                   L"SzTrue"}));

    EXPECT_TRUE(Store.IsProductRegistered(L"Dword1"));
    EXPECT_FALSE(Store.IsProductRegistered(L"Dword2"));
    EXPECT_FALSE(Store.IsProductRegistered(L"SzTrue"));
    EXPECT_FALSE(Store.IsProductRegistered(L"Absent"));
}

TEST_F(FRegistrationStoreTest, RegisterCreatesWholePathInThe32BitView)
{
    EXPECT_FALSE(Store.IsProductRegistered(HexId));
    ASSERT_TRUE(Store.RegisterProduct(HexId));
    DWORD Type = 0;
    std::vector<BYTE> Data;
    ASSERT_TRUE(Read(Store32, HexId, Type, Data));
    EXPECT_EQ(Type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(Data, DwordBytes(1));
    EXPECT_FALSE(KeyExists(Store64));
    EXPECT_TRUE(Store.IsProductRegistered(HexId));

    ASSERT_EQ(Put(Store32, L"QuorvelLauncher", REG_SZ, Utf16Bytes(L"true")), ERROR_SUCCESS);
    ASSERT_TRUE(Store.RegisterProduct(L"QuorvelLauncher"));
    ASSERT_TRUE(Read(Store32, L"QuorvelLauncher", Type, Data));
    EXPECT_EQ(Type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(Data, DwordBytes(1));
}

TEST_F(FRegistrationStoreTest, UnregisterLeavesEmptyStoreAndNeedsOne)
{
    EXPECT_FALSE(Store.UnregisterProduct(L"Manual"));
    EXPECT_FALSE(KeyExists(L"SOFTWARE\\Wow6432Node\\Quorvel Studios")) << "unregistering created the store";

    ASSERT_TRUE(Store.RegisterProduct(L"Manual"));
    ASSERT_TRUE(Store.RegisterProduct(L"QuorvelLauncher"));
    // The registry matches names in any letter case, and so does unregistering.
    EXPECT_TRUE(Store.UnregisterProduct(L"manual"));
    EXPECT_EQ(ValueNames(Store32), std::vector<std::wstring>{L"QuorvelLauncher"});
    EXPECT_TRUE(Store.UnregisterProduct(L"Manual"));
    EXPECT_TRUE(Store.UnregisterProduct(L"QuorvelLauncher"));
    EXPECT_TRUE(Store.UnregisterProduct(L"QuorvelLauncher"));
    EXPECT_TRUE(KeyExists(Store32));
    EXPECT_TRUE(ValueNames(Store32).empty());
    std::vector<std::wstring> Products;
    EXPECT_TRUE(Store.GetRegisteredProducts(Products));
    EXPECT_TRUE(Products.empty());
}
// Ids are value names: any character, a backslash included, is carried
// unchanged, up to the longest name the registry allows (16,383 characters).
TEST_F(FRegistrationStoreTest, OddIdsAreCarriedAsOneValueName)
{
    struct Case
    {
        std::wstring Id;
        bool bSeen;
    };
    const Case Cases[] = {
        {L"with\\backslash", true},
        {L"with \"quotes\" and spaces", true},
        {std::wstring{L'\x0001', L'\x001F', L'\x007F', L'\x00FF', L'\xD800', L'\xFFFF'}, true},
        {std::wstring(255, L'n'), true},
        {std::wstring(256, L'n'), true},
        {std::wstring(16383, L'n'), true},
    };
    for (const Case& C : Cases)
    {
        RemoveMakersKeys();
        ASSERT_TRUE(Store.RegisterProduct(C.Id)) << C.Id.size();
        DWORD Type = 0;
        std::vector<BYTE> Data;
        ASSERT_TRUE(Read(Store32, C.Id, Type, Data)) << C.Id.size();
        EXPECT_EQ(Data, DwordBytes(1)) << C.Id.size();
        EXPECT_EQ(ValueNames(Store32), std::vector<std::wstring>{C.Id}) << C.Id.size();
        EXPECT_EQ(Store.IsProductRegistered(C.Id), C.bSeen) << C.Id.size();
        std::vector<std::wstring> Products;
        ASSERT_TRUE(Store.GetRegisteredProducts(Products)) << C.Id.size();
        EXPECT_EQ(Products.size(), C.bSeen ? 1u : 0u) << C.Id.size();
        EXPECT_TRUE(Store.UnregisterProduct(C.Id)) << C.Id.size();
        EXPECT_EQ(ValueNames(Store32).empty(), C.bSeen) << C.Id.size();
    }
    std::wstring TooLong(16384, L'n');
    EXPECT_FALSE(Store.RegisterProduct(TooLong));
}

} // namespace
