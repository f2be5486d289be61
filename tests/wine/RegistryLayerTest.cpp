// The registry layer over the real Win32 registry: where its keys land, and
// that what it loads it saves back byte for byte.
#include "tests/wine/support/RegistryTestHelpers.h"

#include "registry/FRegistryFactories.h"
#include "registry/FWinRegistryApi.h"
#include "registry/IRegistryApi.h"
#include "registry/IRegistryKey.h"
#include "registry/IRegistryNode.h"
#include "registry/IRegistryValue.h"
#include "registry/RegistryFactories.h"
#include "tests/support/RegistryValueCases.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace RegistryTest;

// The tests build the layer from its parts, an API object and three factories, and compare what it
// does with what independent helpers find in the registry. A key object loads a tree into its
// node, the test edits that model, and Save writes it back, either adding to the registry or
// mirroring the model. LayerPath is the path handed to the layer; Physical32 is where it should
// land, and Physical64 has the same text but names the 64-bit view when the helpers use it. The
// last test covers the lifetime of the same objects inside the application.
const std::wstring LayerPath = L"SOFTWARE\\Quorvel Studios\\LayerTest";
const std::wstring Physical32 = L"SOFTWARE\\Wow6432Node\\Quorvel Studios\\LayerTest";
const std::wstring Physical64 = L"SOFTWARE\\Quorvel Studios\\LayerTest";

class FRegistryLayerTest : public FCleanRegistryTest
{
protected:
    std::unique_ptr<IRegistryKey> MakeKey(const std::wstring& Path = LayerPath)
    {
        return KeyFactory.Create(HKEY_LOCAL_MACHINE, Path);
    }

    // The order of these members matters: each factory takes a reference to those above it, and
    // members are built from top to bottom and destroyed in reverse.
    FWinRegistryApi Api;
    FRegistryValueFactory ValueFactory{Api};
    FRegistryNodeFactory NodeFactory{Api, ValueFactory};
    FRegistryKeyFactory KeyFactory{Api, NodeFactory};
};

TEST_F(FRegistryLayerTest, KeysLieInThe32BitView)
{
    const std::unique_ptr<IRegistryKey> Key = MakeKey();
    EXPECT_FALSE(Key->Exists());
    // A missing key makes Load fail, but the node stays usable: it can be filled and saved to
    // create the key.
    EXPECT_FALSE(Key->Load());
    Key->GetNode().GetSubKey(L"Sub").SetDword(L"Number", 7);
    ASSERT_TRUE(Key->Save(false));

    EXPECT_TRUE(KeyExists(Physical32 + L"\\Sub"));
    EXPECT_FALSE(KeyExists(Physical64)) << "written into the 64-bit view";
    DWORD Type = 0;
    std::vector<BYTE> Data;
    ASSERT_TRUE(Read(Physical32 + L"\\Sub", L"Number", Type, Data));
    EXPECT_EQ(Type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(Data, DwordBytes(7));
}

// The mirror image of the test above: the value is put into the 64-bit view alone, so finding it
// would mean the layer had read the wrong view.
TEST_F(FRegistryLayerTest, KeyOnlyInThe64BitViewCountsAsMissing)
{
    ASSERT_EQ(Put(Physical64, L"Number", REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);
    const std::unique_ptr<IRegistryKey> Key = MakeKey();
    EXPECT_FALSE(Key->Exists());
    EXPECT_FALSE(Key->Load());
}

// The API object works in the view an access mask names, and in the 32-bit
// view when the mask names none: a key made in the 64-bit view is seen there
// alone, and one made without a view lands in the 32-bit view.
TEST_F(FRegistryLayerTest, ApiWorksInTheViewTheMaskNamesAndIn32BitByDefault)
{
    HKEY Made = nullptr;
    ASSERT_EQ(Api.CreateKey(HKEY_LOCAL_MACHINE, LayerPath.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY,
                            nullptr, &Made, nullptr),
              ERROR_SUCCESS);
    Api.CloseKey(Made);
    EXPECT_TRUE(KeyExists(Physical64));
    EXPECT_FALSE(KeyExists(Physical32)) << "made in the 32-bit view too";

    struct FOpenCase
    {
        const char* Label;
        REGSAM View;
        LSTATUS Expected;
    };
    const FOpenCase Opens[] = {
        {"64-bit view", KEY_WOW64_64KEY, ERROR_SUCCESS},
        {"32-bit view", KEY_WOW64_32KEY, ERROR_FILE_NOT_FOUND},
        {"no view named", 0, ERROR_FILE_NOT_FOUND},
    };
    for (const FOpenCase& Case : Opens)
    {
        // Starts as null so that the handle is closed only after a successful open; two of the
        // three cases are meant to fail.
        HKEY Opened = nullptr;
        EXPECT_EQ(Api.OpenKey(HKEY_LOCAL_MACHINE, LayerPath.c_str(), 0, KEY_READ | Case.View, &Opened), Case.Expected)
            << Case.Label;
        if (Opened != nullptr)
        {
            Api.CloseKey(Opened);
        }
    }

    // The 64-bit key from the first call still exists here, so this must create a second, separate
    // key under the same path.
    ASSERT_EQ(Api.CreateKey(HKEY_LOCAL_MACHINE, LayerPath.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &Made, nullptr),
              ERROR_SUCCESS);
    Api.CloseKey(Made);
    EXPECT_TRUE(KeyExists(Physical32)) << "a mask without a view lands in the 32-bit view";

    // Deleting follows the same rule: each view's key goes with its own call.
    EXPECT_EQ(Api.DeleteKey(HKEY_LOCAL_MACHINE, LayerPath.c_str(), KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(Physical64));
    EXPECT_TRUE(KeyExists(Physical32));
    // A zero mask names no view, so this removes the 32-bit key that the call before left in
    // place.
    EXPECT_EQ(Api.DeleteKey(HKEY_LOCAL_MACHINE, LayerPath.c_str(), 0, 0), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(Physical32));
}

// Whatever the registry holds (the default value, unknown types, data without
// a terminator, no data) is loaded, compared and written back unchanged.
TEST_F(FRegistryLayerTest, LoadMatchesAndMirrorsEveryValueUnchanged)
{
    const std::vector<FRegistryValueCase>& Entries = RegistryValueCases();
    for (const FRegistryValueCase& E : Entries)
    {
        ASSERT_EQ(Put(Physical32, E.Name, E.Type, E.Data), ERROR_SUCCESS);
    }
    // Two levels deep, so the mirroring save has to remove a child key before its parent: the
    // registry does not delete a key that still has subkeys.
    ASSERT_EQ(Put(Physical32 + L"\\Gone\\Deeper", L"x", REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);

    const std::unique_ptr<IRegistryKey> Key = MakeKey();
    ASSERT_TRUE(Key->Load());
    // With true, the registry may hold nothing beyond the model; with false, extras are tolerated.
    // Once Gone leaves the model but not the registry, the strict comparison fails and the loose
    // one still passes.
    EXPECT_TRUE(Key->Matches(true));
    Key->GetNode().RemoveSubKey(L"Gone");
    EXPECT_FALSE(Key->Matches(true));
    EXPECT_TRUE(Key->Matches(false));

    ASSERT_TRUE(Key->Save(true));
    EXPECT_FALSE(KeyExists(Physical32 + L"\\Gone")) << "a mirroring save deletes the subtree the model lacks";
    EXPECT_TRUE(Key->Matches(true));
    // Read back through the helper and not the layer, so that a fault shared by loading and saving
    // cannot hide itself.
    for (const FRegistryValueCase& E : Entries)
    {
        DWORD Type = 0;
        std::vector<BYTE> Data;
        ASSERT_TRUE(Read(Physical32, E.Name, Type, Data)) << Narrow(E.Name);
        EXPECT_EQ(Type, E.Type) << Narrow(E.Name);
        EXPECT_EQ(Data, E.Data) << Narrow(E.Name);
    }
}

// The value layer over the real registry, with the table the unit tests run
// over the registry double.
TEST_F(FRegistryLayerTest, ValueLoadAndSaveCarryTypeAndBytesUnchanged)
{
    // Two sibling keys below LayerPath keep the source and the copy apart. Both lie in the 32-bit
    // view, as the check below confirms from the other side.
    ExpectRegistryValuesCarriedUnchanged(Api, LayerPath + L"\\From", LayerPath + L"\\To");
    EXPECT_FALSE(KeyExists(Physical64)) << "written into the 64-bit view";
}

TEST_F(FRegistryLayerTest, NameTooLongForTheListingIsLeftAlone)
{
    const std::wstring LongName(300, L'L');
    ASSERT_EQ(Put(Physical32, L"Short", REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);
    ASSERT_EQ(Put(Physical32, LongName, REG_DWORD, DwordBytes(2)), ERROR_SUCCESS);

    const std::unique_ptr<IRegistryKey> Key = MakeKey();
    ASSERT_TRUE(Key->Load());
    std::vector<std::wstring> Names;
    Key->GetNode().GetValueNames(Names);
    EXPECT_EQ(std::count(Names.begin(), Names.end(), LongName), 0);

    ASSERT_TRUE(Key->Save(true));
    DWORD Type = 0;
    std::vector<BYTE> Data;
    ASSERT_TRUE(Read(Physical32, LongName, Type, Data)) << "a mirroring save deleted an unlisted value";
    EXPECT_EQ(Data, DwordBytes(2));
}
} // namespace
