/*
 * Checks how a single registry value turns numbers and texts into raw bytes and back, and how it
 * is loaded from, saved to and compared with a key. Most tests put exact bytes into the in-memory
 * registry, open the key through a handle and read them back through the value. Conversions are
 * judged on bytes, so byte order, terminators and odd sizes all show. Handles are local to a loop
 * pass or a test and are not closed by hand, so they have to close themselves for the fixture's
 * final count to be zero.
 */
#include "tests/native/RegistryTestFixture.h"

#include "registry/FRegistryHandle.h"
#include "registry/FRegistryValue.h"
#include "tests/support/RegistryValueCases.h"

namespace
{
const std::wstring KeyPath = L"SOFTWARE\\Test";

using FRegistryValueTest = FRegistryFixture;

// Numbers are stored low byte first, and texts as UTF-16 with the low byte first and a closing
// NUL. An empty text is therefore two zero bytes, not an empty value.
TEST_F(FRegistryValueTest, SettersProduceRegistryBytes)
{
    FRegistryValue Value(Api);
    Value.SetDword(0x12345678);
    EXPECT_EQ(Value.GetType(), static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(Value.GetData(), (std::vector<BYTE>{0x78, 0x56, 0x34, 0x12}));

    Value.SetString(L"a\x00E9\xFFFF");
    EXPECT_EQ(Value.GetType(), static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(Value.GetData(), (std::vector<BYTE>{'a', 0, 0xE9, 0, 0xFF, 0xFF, 0, 0}));

    Value.SetString(L"");
    EXPECT_EQ(Value.GetData(), (std::vector<BYTE>{0, 0}));
}

TEST_F(FRegistryValueTest, SetStringWritesWideCodePointsAsSurrogatePairs)
{
    // With a two-byte wchar_t the cast below would cut 0x1F600 down to 0xF600, a different
    // character.
    if (sizeof(wchar_t) == 2)
    {
        GTEST_SKIP() << "wchar_t holds UTF-16 code units already";
    }
    FRegistryValue Value(Api);
    Value.SetString(std::wstring(1, static_cast<wchar_t>(0x1F600)));
    // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00; each is written low byte first, followed by the NUL.
    EXPECT_EQ(Value.GetData(), (std::vector<BYTE>{0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
}

TEST_F(FRegistryValueTest, GetStringReadsOnlyRegSzUpToFirstNul)
{
    struct Case
    {
        const char* Label;
        DWORD Type;
        std::vector<BYTE> Data;
        std::wstring Expected;
    };
    // Three bytes hold one whole unit, and the spare byte is dropped; a single byte holds none.
    // 0xFFFF and the unpaired surrogate 0xD800 come back as they are, without replacement or sign
    // extension. For types other than REG_SZ the result is empty even if the bytes form a proper
    // text.
    const Case Cases[] = {
        {"terminated", REG_SZ, Utf16Bytes(L"abc"), L"abc"},
        {"unterminated", REG_SZ, Utf16Bytes(L"abc", false), L"abc"},
        {"second unit NUL", REG_SZ, {'a', 0, 0, 0, 'c', 0, 0, 0}, L"a"},
        {"odd size drops last byte", REG_SZ, {'a', 0, 'b'}, L"a"},
        {"single byte", REG_SZ, {'a'}, L""},
        {"no data", REG_SZ, {}, L""},
        {"units above 0x7FFF", REG_SZ, {0xFF, 0xFF, 0x00, 0xD8, 0, 0}, std::wstring{L'\xFFFF', L'\xD800'}},
        {"expandable string", REG_EXPAND_SZ, Utf16Bytes(L"abc"), L""},
        {"multi string", REG_MULTI_SZ, Utf16Bytes(L"abc"), L""},
        {"binary", REG_BINARY, Utf16Bytes(L"abc"), L""},
        {"never set", REG_NONE, {}, L""},
    };
    for (const Case& C : Cases)
    {
        // Overwrites the value of the previous row, so the key needs no clearing.
        Api.Put(KeyPath, L"v", C.Type, C.Data);
        FRegistryHandle Key(Api);
        ASSERT_EQ(Key.Open(HKEY_LOCAL_MACHINE, KeyPath, KEY_READ), ERROR_SUCCESS);
        FRegistryValue Value(Api);
        ASSERT_TRUE(Value.Load(Key.Get(), L"v")) << C.Label;
        EXPECT_EQ(Value.GetString(), C.Expected) << C.Label;
    }
}

TEST_F(FRegistryValueTest, GetDwordTakesFirstFourBytesWhateverTheType)
{
    struct Case
    {
        DWORD Type;
        std::vector<BYTE> Data;
        DWORD Expected;
    };
    // Fewer than four bytes give 0, and bytes after the fourth are ignored. The text "ab" is
    // stored as 61 00 62 00 and so reads as 0x00620061. As the type is not checked here, a caller
    // that needs a real DWORD must look at the type itself.
    const Case Cases[] = {
        {REG_DWORD, {}, 0},
        {REG_DWORD, {1}, 0},
        {REG_DWORD, {1, 2, 3}, 0},
        {REG_DWORD, {1, 0, 0, 0}, 1},
        {REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF},
        {REG_BINARY, {7, 0, 0, 0, 9, 9}, 7},
        {REG_SZ, Utf16Bytes(L"ab", false), 0x00620061},
    };
    for (const Case& C : Cases)
    {
        Api.Put(KeyPath, L"v", C.Type, C.Data);
        FRegistryHandle Key(Api);
        ASSERT_EQ(Key.Open(HKEY_LOCAL_MACHINE, KeyPath, KEY_READ), ERROR_SUCCESS);
        FRegistryValue Value(Api);
        ASSERT_TRUE(Value.Load(Key.Get(), L"v"));
        EXPECT_EQ(Value.GetDword(), C.Expected) << "type " << C.Type << ", " << C.Data.size() << " bytes";
    }
}

// Any type, any bytes, the default value under the empty name: carried
// unchanged (the same table runs under Wine over the real registry).
TEST_F(FRegistryValueTest, LoadAndSaveCarryTypeAndBytesUnchanged)
{
    ExpectRegistryValuesCarriedUnchanged(Api, L"SOFTWARE\\From", L"SOFTWARE\\To");
}

TEST_F(FRegistryValueTest, LoadFailsWhenValueIsMissingOrChangesSizeBetweenQueries)
{
    struct Case
    {
        const char* Label;
        std::optional<std::vector<BYTE>> After; // none: the value is missing
    };
    // The value starts with four bytes, and the read after the size query finds eight or two. A
    // smaller value has to fail as well, although it would fit the buffer.
    const Case Cases[] = {
        {"missing", std::nullopt},
        {"grows", std::vector<BYTE>{1, 0, 0, 0, 2, 0, 0, 0}},
        {"shrinks", std::vector<BYTE>{1, 0}},
    };
    for (const Case& C : Cases)
    {
        // Creates the key if needed and empties it, so that opening it succeeds even in the row
        // without a value.
        Api.MakeKey(KeyPath).Values.clear();
        if (C.After)
        {
            Api.Put(KeyPath, L"v", REG_BINARY, {1, 0, 0, 0});
            Api.FindValue(KeyPath, L"v")->DataAfterSizeQuery = C.After;
        }
        FRegistryHandle Key(Api);
        ASSERT_EQ(Key.Open(HKEY_LOCAL_MACHINE, KeyPath, KEY_READ), ERROR_SUCCESS);
        FRegistryValue Value(Api);
        // Gives the object known content, to show below that a failed first query leaves it alone.
        // For the rows where the size changes, the content after the failure is not checked.
        Value.SetDword(5);
        EXPECT_FALSE(Value.Load(Key.Get(), L"v")) << C.Label;
        if (!C.After)
        {
            EXPECT_EQ(Value.GetType(), static_cast<DWORD>(REG_DWORD)) << "a failed first query changes nothing";
            EXPECT_EQ(Value.GetDword(), 5u);
        }
    }
}

TEST_F(FRegistryValueTest, UnsetValueSavesAsRegNoneWithoutData)
{
    FRegistryHandle Key(Api);
    ASSERT_EQ(Key.Create(HKEY_LOCAL_MACHINE, KeyPath, KEY_READ | KEY_WRITE), ERROR_SUCCESS);
    // A value that was given no type or data can still be saved, and the name then exists with
    // REG_NONE and no bytes.
    ASSERT_TRUE(FRegistryValue(Api).Save(Key.Get(), L"unset"));
    const FFakeRegistryApi::FValue* Saved = Api.FindValue(KeyPath, L"unset");
    ASSERT_NE(Saved, nullptr);
    EXPECT_EQ(Saved->Type, static_cast<DWORD>(REG_NONE));
    EXPECT_TRUE(Saved->Data.empty());

    Api.FailSetValueNames.insert(L"denied");
    EXPECT_FALSE(FRegistryValue(Api).Save(Key.Get(), L"denied"));
}

TEST_F(FRegistryValueTest, MatchesComparesTypeAndEveryByte)
{
    struct Case
    {
        const char* Label;
        const wchar_t* StoredName; // null: nothing stored
        DWORD StoredType;
        std::vector<BYTE> StoredData;
        bool bExpected;
    };
    // The stored name may differ in letter case, but type, length and bytes must all agree. The
    // longer row begins with the same three bytes, so comparing just the common part would wrongly
    // accept it.
    const Case Cases[] = {
        {"identical", L"v", REG_BINARY, {1, 2, 3}, true},
        {"name in other letter case", L"V", REG_BINARY, {1, 2, 3}, true},
        {"other type", L"v", REG_SZ, {1, 2, 3}, false},
        {"other byte", L"v", REG_BINARY, {1, 2, 4}, false},
        {"longer", L"v", REG_BINARY, {1, 2, 3, 0}, false},
        {"shorter", L"v", REG_BINARY, {1, 2}, false},
        {"missing", nullptr, REG_NONE, {}, false},
    };
    for (const Case& C : Cases)
    {
        // Without this, the row that stores nothing would be compared with the value left by the
        // row before it.
        Api.MakeKey(KeyPath).Values.clear();
        if (C.StoredName != nullptr)
        {
            Api.Put(KeyPath, C.StoredName, C.StoredType, C.StoredData);
        }
        FRegistryHandle Key(Api);
        ASSERT_EQ(Key.Open(HKEY_LOCAL_MACHINE, KeyPath, KEY_READ), ERROR_SUCCESS);
        FRegistryValue Value(Api);
        Value.Type = REG_BINARY;
        Value.Data = {1, 2, 3};
        EXPECT_EQ(Value.Matches(Key.Get(), L"v"), C.bExpected) << C.Label;
    }
}
} // namespace
