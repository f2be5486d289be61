// The records of repairs' placeholder ids, through the product's registry
// layer on Wine's real registry: which records name a placeholder, which
// belong to a dead run, and which are left alone as not this program's.
#include "registry/FWinRegistryApi.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RegistryBytes.h"
#include "tests/support/TestText.h"
#include "tests/wine/support/RegistryTestHelpers.h"
#include "win/PlaceholderRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace
{
// The records as the native 64-bit view sees the layer's 32-bit key.
const std::wstring RecordsPath = L"SOFTWARE\\Wow6432Node\\Quorvel Studios\\QPL\\RepairPlaceholders";

const std::wstring Id = L"0123456789abcdef0123456789abcdef";
const std::wstring IdUpper = L"0123456789ABCDEF0123456789ABCDEF";

// Process id 0 with no creation time: an owner that runs no more.
const std::vector<BYTE> DeadOwner(12, 0);

bool Contains(const std::vector<std::wstring>& Names, const std::wstring& Name)
{
    return std::find(Names.begin(), Names.end(), Name) != Names.end();
}

class PlaceholderRecords : public RegistryTest::FCleanRegistryTest
{
protected:
    FWinRegistryApi Api;
    FPlaceholderRecords Records{Api};
};

// Which records go, one planted at a time; the control rows show that a dead
// owner's whole record is listed, so a row that lists nothing is the rule's.
TEST_F(PlaceholderRecords, OfDeadOwnersListsWholeRecordsOfDeadRunsButTheRunsOwnId)
{
    const std::string Leaving = " and its registration alone: the record is not one this program writes";
    struct Case
    {
        const char* What;
        std::wstring Name;
        DWORD Type;
        std::vector<BYTE> Data; // empty: recorded by this live process
        std::optional<std::wstring> OwnProductId;
        bool bListed;
        bool bLeftWithALine;
    };
    const Case Cases[] = {
        {"a dead owner's record", Id, REG_BINARY, DeadOwner, std::nullopt, true, false},
        {"a live owner's record", Id, REG_BINARY, {}, std::nullopt, false, false},
        {"a number", Id, REG_DWORD, DwordBytes(1), std::nullopt, false, true},
        {"eleven bytes", Id, REG_BINARY, std::vector<BYTE>(11, 0), std::nullopt, false, true},
        {"text", Id, REG_SZ, Utf16Bytes(L"owner"), std::nullopt, false, true},
        {"the run's own id", Id, REG_BINARY, DeadOwner, Id, false, false},
        {"the run's own id in capitals", IdUpper, REG_BINARY, DeadOwner, Id, false, false},
        {"another id than the run's", Id, REG_BINARY, DeadOwner, L"manual", true, false},
        {"Manual, even as the run's own id", L"Manual", REG_BINARY, DeadOwner, L"manual", true, false},
        {"the default value, of any form", L"", REG_SZ, Utf16Bytes(L"owner"), std::nullopt, true, false},
    };
    for (const Case& C : Cases)
    {
        RegistryTest::RemoveMakersKeys();
        if (C.Data.empty())
        {
            Records.Record(C.Name);
        }
        else
        {
            ASSERT_EQ(RegistryTest::Put(RecordsPath, C.Name, C.Type, C.Data), ERROR_SUCCESS) << C.What;
        }
        ASSERT_EQ(RegistryTest::ValueNames(RecordsPath), std::vector<std::wstring>{C.Name}) << C.What;
        FLogCapture Log;
        const std::vector<std::wstring> Listed = Records.OfDeadOwners(C.OwnProductId);
        EXPECT_EQ(Contains(Listed, C.Name), C.bListed) << C.What;
        EXPECT_EQ(Listed.size(), C.bListed ? 1u : 0u) << C.What;
        const std::vector<std::string> Lines = Log.Messages();
        const bool bLine = std::find(Lines.begin(), Lines.end(),
                                     "FWinApplication: Leaving the placeholder record " + Narrow(C.Name) + Leaving) !=
                           Lines.end();
        EXPECT_EQ(bLine, C.bLeftWithALine) << C.What;
        // Listing changes nothing: the caller decides what goes.
        EXPECT_EQ(RegistryTest::ValueNames(RecordsPath), std::vector<std::wstring>{C.Name}) << C.What;
    }
}

// A recorded id is a placeholder whether its owner lives or not; a value of
// another form, a missing one and the empty name are not. Dropping reads
// from the given position on and names each id it drops.
TEST_F(PlaceholderRecords, RecordedIdsAreDroppedFromAListFromItsFirstNewName)
{
    const std::wstring Live = L"live";
    const std::wstring Dead = L"dead";
    const std::wstring Text = L"text";
    Records.Record(Live);
    ASSERT_EQ(RegistryTest::Put(RecordsPath, Dead, REG_BINARY, DeadOwner), ERROR_SUCCESS);
    ASSERT_EQ(RegistryTest::Put(RecordsPath, Text, REG_SZ, Utf16Bytes(L"owner")), ERROR_SUCCESS);
    ASSERT_EQ(RegistryTest::Put(RecordsPath, L"", REG_BINARY, DeadOwner), ERROR_SUCCESS);

    EXPECT_TRUE(Records.Has(Live));
    EXPECT_TRUE(Records.Has(Dead));
    EXPECT_FALSE(Records.Has(Text));
    EXPECT_FALSE(Records.Has(L"absent"));
    EXPECT_FALSE(Records.Has(L""));

    // The first name stands before the part to read: it stays though recorded.
    std::vector<std::wstring> Names = {Dead, Live, Text, L"absent", Dead, L""};
    FLogCapture Log;
    Records.DropFrom(Names, 1);
    EXPECT_EQ(Names, (std::vector<std::wstring>{Dead, Text, L"absent", L""}));
    EXPECT_EQ(Log.Messages(),
              (std::vector<std::string>{"FWinApplication: live is the placeholder productid of a repair, not a product",
                                        "FWinApplication: dead is the placeholder productid of a repair, not a product"}));

    Records.Delete(Dead);
    EXPECT_FALSE(Records.Has(Dead));
    EXPECT_TRUE(Records.Has(Live));
}
} // namespace
