// What install, upgrade and uninstall decide and leave behind for every form the
// caller's entry in the registration store can take, with the decisions of the
// application core made over the real store operations and an in-memory
// registry. Entries of the legacy forms count as registered; an uninstall
// removes them; an install rewrites them as REG_DWORD 1; a store that cannot be
// read whole never lets the runtime go.
#include "tests/native/AppTestSupport.h"
#include "tests/native/RegistryTestFixture.h"

#include "registry/FRegistrationStore.h"

#include <optional>

namespace
{
const std::wstring StorePath = L"SOFTWARE\\Quorvel Studios\\QPL\\RegisteredProducts";

// The fake application with the registration store of the Windows side: the
// five operations go to FRegistrationStore over the in-memory registry, and
// validation takes the stored letter case only in an uninstall, as there.
class FStoreBackedApplication : public FFakeApplication
{
public:
    FStoreBackedApplication(std::wstring InCommandLine, FRegistrationStore& InStore)
        : FFakeApplication(std::move(InCommandLine))
        , Store(InStore)
    {
    }

    bool ValidateProductId(std::wstring& Id) override { return Store.ValidateProductId(Id, bUninstall); }
    bool GetRegisteredProducts(std::vector<std::wstring>& Products) override
    {
        Calls.push_back(L"GetRegisteredProducts()");
        return Store.GetRegisteredProducts(Products);
    }
    bool IsProductRegistered(const std::wstring& Id) override { return Store.IsProductRegistered(Id); }
    bool RegisterProduct(const std::wstring& Id) override
    {
        Calls.push_back(L"RegisterProduct(" + Id + L")");
        return Store.RegisterProduct(Id);
    }
    bool UnregisterProduct(const std::wstring& Id) override
    {
        Calls.push_back(L"UnregisterProduct(" + Id + L")");
        return Store.UnregisterProduct(Id);
    }

private:
    FRegistrationStore& Store;
};

struct FEntry
{
    DWORD Type;
    std::vector<BYTE> Data;
};

class StoreDecisionTest : public FRegistryFixture
{
protected:
    FRegistrationStore Store{Api, KeyFactory};
    FLogCapture Log;
};

const FEntry Dword0{REG_DWORD, DwordBytes(0)};
const FEntry Dword1{REG_DWORD, DwordBytes(1)};
const FEntry Dword2{REG_DWORD, DwordBytes(2)};
const FEntry Dword7{REG_DWORD, DwordBytes(7)};
const FEntry SzTrue{REG_SZ, Utf16Bytes(L"true")};
const FEntry SzQuotedTrue{REG_SZ, Utf16Bytes(L"\"true\"")};
const FEntry SzFalse{REG_SZ, Utf16Bytes(L"false")};
const FEntry BinaryOne{REG_BINARY, DwordBytes(1)};
const FEntry ExpandTrue{REG_EXPAND_SZ, Utf16Bytes(L"true")};

// The caller alone in the store, the runtime installed: /uninstall.
TEST_F(StoreDecisionTest, UninstallRemovesEveryFormThatCountsAndKeepsTheRest)
{
    struct Case
    {
        const char* Label;
        FEntry Entry;
        bool bCounts;
    };
    const Case Cases[] = {
        {"REG_DWORD 1", Dword1, true},       {"REG_DWORD 2", Dword2, true},
        {"REG_DWORD 7", Dword7, true},       {"REG_SZ true", SzTrue, true},
        {"REG_DWORD 0", Dword0, false},      {"REG_SZ \"true\"", SzQuotedTrue, false},
        {"REG_SZ false", SzFalse, false},    {"REG_BINARY 1", BinaryOne, false},
        {"REG_EXPAND_SZ true", ExpandTrue, false},
    };
    for (const Case& C : Cases)
    {
        Api.FindKey(L"")->SubKeys.clear();
        Api.PutDword(StorePath, OtherId, 1);
        Api.Put(StorePath, TestId, C.Entry.Type, C.Entry.Data);
        FStoreBackedApplication App(L"/uninstall productid=" + TestId + L" /quiet", Store);
        App.Script.bInstalled = true;
        App.Script.InstalledVersion = CarriedVersionText;
        App.Initialize();
        EXPECT_EQ(App.bAlreadyRegistered, C.bCounts) << C.Label;
        EXPECT_FALSE(App.bNoProductsWillRemain) << C.Label << ": another product is registered";
        EXPECT_EQ(App.bActionRequired, C.bCounts) << C.Label;
        EXPECT_EQ(App.Run(), Success) << C.Label;
        EXPECT_EQ(Api.FindValue(StorePath, TestId) == nullptr, C.bCounts) << C.Label;
        ASSERT_NE(Api.FindValue(StorePath, OtherId), nullptr) << C.Label;
        EXPECT_EQ(std::count_if(App.Calls.begin(), App.Calls.end(),
                                [](const std::wstring& Call) { return Call.rfind(L"UninstallMsi(", 0) == 0; }),
                  0)
            << C.Label << ": the other product keeps the runtime";
    }
}

// The caller's entry alone, the runtime installed: /install leaves an entry in
// the form this program writes and rewrites every other form as REG_DWORD 1.
TEST_F(StoreDecisionTest, InstallRewritesEveryOtherFormAsDword1)
{
    const FEntry Entries[] = {Dword1, Dword2, Dword7, SzTrue, Dword0, SzQuotedTrue, SzFalse, BinaryOne, ExpandTrue};
    for (const FEntry& Entry : Entries)
    {
        const bool bCurrentForm = Entry.Type == REG_DWORD && Entry.Data == DwordBytes(1);
        for (const wchar_t* Mode : {L"/install", L"/upgrade"})
        {
            Api.FindKey(L"")->SubKeys.clear();
            Api.Put(StorePath, TestId, Entry.Type, Entry.Data);
            FStoreBackedApplication App(std::wstring(Mode) + L" productid=" + TestId, Store);
            App.Script.bInstalled = true;
            App.Script.InstalledVersion = CarriedVersionText;
            App.Initialize();
            const std::string Label = "type " + std::to_string(Entry.Type) + ", " + std::to_string(Entry.Data.size()) +
                                      " bytes, " + Narrow(Mode);
            EXPECT_EQ(App.bActionRequired, !bCurrentForm) << Label;
            EXPECT_EQ(App.Run(), Success) << Label;
            ASSERT_NE(Api.FindValue(StorePath, TestId), nullptr) << Label;
            EXPECT_EQ(Api.FindValue(StorePath, TestId)->Type, static_cast<DWORD>(REG_DWORD)) << Label;
            EXPECT_EQ(Api.FindValue(StorePath, TestId)->Data, DwordBytes(1)) << Label;
        }
    }
}

// The caller registered, the runtime installed, and one more value beside it:
// only a store read whole, holding no other product, lets the runtime go.
TEST_F(StoreDecisionTest, UninstallRemovesTheRuntimeOnlyAfterAWholeReading)
{
    struct Case
    {
        const char* Label;
        std::function<void(FFakeRegistryApi&)> Beside;
        bool bRuntimeRemoved;
    };
    const Case Cases[] = {
        {"nothing else", [](FFakeRegistryApi&) {}, true},
        {"REG_DWORD 0", [](FFakeRegistryApi& R) { R.PutDword(StorePath, L"Zero", 0); }, true},
        // No product has the empty id: the default value is nobody's registration.
        {"default value REG_DWORD 1", [](FFakeRegistryApi& R) { R.PutDword(StorePath, L"", 1); }, true},
        {"legacy REG_SZ true", [](FFakeRegistryApi& R) { R.PutString(StorePath, L"Legacy", L"true"); }, false},
        {"name of 256 characters", [](FFakeRegistryApi& R) { R.PutDword(StorePath, std::wstring(256, L'n'), 1); },
         false},
        {"name of 16,383 characters",
         [](FFakeRegistryApi& R) { R.PutDword(StorePath, std::wstring(16383, L'n'), 1); }, false},
        {"name longer than the registry allows",
         [](FFakeRegistryApi& R) { R.PutDword(StorePath, std::wstring(16384, L'n'), 0); }, false},
        {"name with a NUL inside",
         [](FFakeRegistryApi& R) { R.PutDword(StorePath, std::wstring(L"a\0b", 3), 0); }, false},
        {"value rewritten while read",
         [](FFakeRegistryApi& R) {
             R.PutDword(StorePath, L"Growing", 0);
             R.FindValue(StorePath, L"Growing")->DataAfterSizeQuery = std::vector<BYTE>{0, 0, 0, 0, 0, 0, 0, 0};
         },
         false},
    };
    for (const Case& C : Cases)
    {
        Api.FindKey(L"")->SubKeys.clear();
        Api.PutDword(StorePath, TestId, 1);
        C.Beside(Api);
        FStoreBackedApplication App(L"/uninstall productid=" + TestId, Store);
        App.Script.bInstalled = true;
        App.Script.InstalledVersion = CarriedVersionText;
        App.Initialize();
        EXPECT_TRUE(App.bAlreadyRegistered) << C.Label;
        EXPECT_EQ(App.bNoProductsWillRemain, C.bRuntimeRemoved) << C.Label;
        EXPECT_EQ(App.Run(), Success) << C.Label;
        const bool bUninstalled = std::any_of(App.Calls.begin(), App.Calls.end(), [](const std::wstring& Call) {
            return Call.rfind(L"UninstallMsi(", 0) == 0;
        });
        EXPECT_EQ(bUninstalled, C.bRuntimeRemoved) << C.Label;
        EXPECT_EQ(Api.FindValue(StorePath, TestId), nullptr) << C.Label << ": the caller stays registered";
    }
}

// With the runtime already gone, an uninstall still takes the caller's entry
// away (and calls no Windows Installer); without an entry it has nothing to do.
TEST_F(StoreDecisionTest, UninstallWithTheRuntimeGoneUnregistersTheCaller)
{
    struct Case
    {
        const char* Label;
        std::wstring CommandLine;
        std::wstring Stored;
        std::optional<FEntry> Entry;
        bool bAction;
    };
    const Case Cases[] = {
        {"REG_DWORD 1", L"/uninstall productid=" + TestId, TestId, Dword1, true},
        {"REG_SZ true", L"/uninstall productid=" + TestId, TestId, SzTrue, true},
        {"stored in upper case", L"/uninstall productid=" + TestId, TestIdUpper, Dword1, true},
        {"Manual with force", L"/uninstall /force", L"Manual", Dword1, true},
        {"REG_DWORD 0", L"/uninstall productid=" + TestId, TestId, Dword0, false},
        {"no entry", L"/uninstall productid=" + TestId, TestId, std::nullopt, false},
    };
    for (const Case& C : Cases)
    {
        Api.FindKey(L"")->SubKeys.clear();
        Api.MakeKey(StorePath);
        if (C.Entry)
        {
            Api.Put(StorePath, C.Stored, C.Entry->Type, C.Entry->Data);
        }
        FStoreBackedApplication App(C.CommandLine, Store);
        App.Initialize();
        EXPECT_FALSE(App.bAlreadyInstalled) << C.Label;
        EXPECT_EQ(App.bActionRequired, C.bAction) << C.Label;
        EXPECT_EQ(App.Run(), Success) << C.Label;
        EXPECT_EQ(Api.ValueNames(StorePath).empty(), C.bAction || !C.Entry) << C.Label;
        for (const std::wstring& Call : App.Calls)
        {
            EXPECT_NE(Call.rfind(L"UninstallMsi(", 0), 0u) << C.Label << ": nothing to uninstall";
        }
    }
}

// An empty product id is never valid, whatever the store holds under the
// empty name (the key's default value).
TEST_F(StoreDecisionTest, EmptyProductIdIsRejected)
{
    Api.PutDword(StorePath, L"", 1);
    for (const wchar_t* CommandLine : {L"/install productid=", L"/upgrade productid= /quiet", L"/uninstall productid="})
    {
        const std::size_t Before = Log.Messages().size();
        FStoreBackedApplication App(CommandLine, Store);
        App.Initialize();
        EXPECT_EQ(App.ResultCode, InvalidParameters) << Narrow(CommandLine);
        const std::vector<std::string> All = Log.Messages();
        EXPECT_NE(std::find(All.begin() + static_cast<std::ptrdiff_t>(Before), All.end(),
                            "FApplication: productid= does not provide a valid 32 hex character UUID"),
                  All.end())
            << Narrow(CommandLine);
        EXPECT_EQ(App.Run(), InvalidParameters) << Narrow(CommandLine);
        EXPECT_TRUE(App.MachineChangingCalls().empty()) << Narrow(CommandLine);
    }
    EXPECT_EQ(Api.ValueNames(StorePath), std::vector<std::wstring>{L""});
}
} // namespace
