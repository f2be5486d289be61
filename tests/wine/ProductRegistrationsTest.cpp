// The registrations as a run sees them (FProductRegistrations), over the
// product's registry layer on Wine's real registry: the registration store
// less the repairs' placeholder ids, a placeholder's record going with its
// registration, and the placeholders that repairs which died left behind.
#include "registry/FRegistryFactories.h"
#include "registry/FWinRegistryApi.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RegistryBytes.h"
#include "tests/support/TestText.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/RegistryTestHelpers.h"
#include "win/ProductRegistrations.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// The store and the records as the native 64-bit view sees the layer's 32-bit keys.
const std::wstring StorePath = L"SOFTWARE\\Wow6432Node\\Quorvel Studios\\QPL\\RegisteredProducts";
const std::wstring RecordsPath = L"SOFTWARE\\Wow6432Node\\Quorvel Studios\\QPL\\RepairPlaceholders";

const std::wstring Placeholder = L"0123456789abcdef0123456789abcdef";
const std::wstring Product = L"fedcba9876543210fedcba9876543210";

// Process id 0 with no creation time: an owner that runs no more.
const std::vector<BYTE> DeadOwner(12, 0);

class ProductRegistrations : public RegistryTest::FCleanRegistryTest
{
protected:
    FRegistryLayer Layer = MakeRegistryLayer(std::make_unique<FWinRegistryApi>());
    FProductRegistrations Registrations{*Layer.Api, *Layer.KeyFactory};
};

// A registered id that this program recorded as a repair's placeholder is
// nobody's registration, though the store holds it in a form that counts; the
// same id without the record is a product's.
TEST_F(ProductRegistrations, ARepairsPlaceholderIsNobodysRegistration)
{
    struct Case
    {
        const char* Name;
        bool bRecorded;
        bool bRegistered;
        std::vector<std::wstring> Listed;
        std::vector<std::string> Lines;
    };
    const Case Cases[] = {
        {"a product's registration", false, true, {Placeholder, Product}, {}},
        {"a repair's placeholder", true, false, {Product},
         {"FWinApplication: " + Narrow(Placeholder) + " is the placeholder productid of a repair, not a product"}},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        RegistryTest::RemoveMakersKeys();
        ASSERT_TRUE(Registrations.RegisterProduct(Placeholder));
        ASSERT_TRUE(Registrations.RegisterProduct(Product));
        if (C.bRecorded)
        {
            Registrations.RecordPlaceholderId(Placeholder);
        }
        FLogCapture Log;

        EXPECT_EQ(Registrations.IsProductRegistered(Placeholder), C.bRegistered);
        EXPECT_TRUE(Registrations.CountsAsRegistered(Placeholder));
        EXPECT_TRUE(Registrations.IsProductRegistered(Product));
        std::vector<std::wstring> Listed;
        EXPECT_TRUE(Registrations.GetRegisteredProducts(Listed));
        EXPECT_EQ(Listed, C.Listed);
        EXPECT_EQ(Log.Messages(), C.Lines);
    }
}

// A placeholder's record goes when its registration does, and when there is
// no store at all, which registers nothing.
TEST_F(ProductRegistrations, APlaceholdersRecordGoesWithItsRegistration)
{
    struct Case
    {
        const char* Name;
        bool bRegistered;
        bool bUnregistered;
        bool bStoreAfter;
    };
    const Case Cases[] = {
        {"registered", true, true, true},
        {"no store", false, false, false},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        RegistryTest::RemoveMakersKeys();
        Registrations.RecordPlaceholderId(Placeholder);
        if (C.bRegistered)
        {
            ASSERT_TRUE(Registrations.RegisterProduct(Placeholder));
        }
        ASSERT_EQ(PlaceholderRecordNames(), std::vector<std::wstring>{Placeholder});

        EXPECT_EQ(Registrations.UnregisterProduct(Placeholder), C.bUnregistered);

        EXPECT_TRUE(PlaceholderRecordNames().empty());
        EXPECT_TRUE(RegisteredIds().empty());
        EXPECT_EQ(RegistryTest::KeyExists(StorePath), C.bStoreAfter);
    }
}

// At the start of an elevated run, a placeholder whose repair died goes, its
// registration and its record, with a line. The run's own id keeps both, a
// product's registration stays, and the record of the default value (which
// names no placeholder) goes without touching the store's default value.
TEST_F(ProductRegistrations, RemovesThePlaceholdersOfRepairsThatDied)
{
    const std::wstring Own = L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    for (const std::wstring& Id : {Placeholder, Own, Product})
    {
        ASSERT_TRUE(Registrations.RegisterProduct(Id));
    }
    for (const std::wstring& Id : {Placeholder, Own, std::wstring()})
    {
        ASSERT_EQ(RegistryTest::Put(RecordsPath, Id, REG_BINARY, DeadOwner), ERROR_SUCCESS);
    }
    ASSERT_EQ(RegistryTest::Put(StorePath, L"", REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);
    FLogCapture Log;

    Registrations.RemovePlaceholdersOfDeadRuns(Own);

    EXPECT_EQ(Log.Messages(),
              std::vector<std::string>{
                  "FWinApplication: Unregistering the placeholder productid of a repair that did not finish " +
                  Narrow(Placeholder)});
    EXPECT_EQ(PlaceholderRecordNames(), std::vector<std::wstring>{Own});
    std::vector<std::wstring> Stored = RegistryTest::ValueNames(StorePath);
    std::sort(Stored.begin(), Stored.end());
    EXPECT_EQ(Stored, (std::vector<std::wstring>{L"", Own, Product}));
}
} // namespace
