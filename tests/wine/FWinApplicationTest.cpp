// The Windows application's own wiring (FWinApplication): what it answers and
// hands its units from what detection found, and the release of what it owns.
// Each unit is tested by itself in the file named after it. Here the
// application runs Initialize, as the product's factory does, over a scripted
// engine that lists the family's products.
#include "registry/FRegistryFactories.h"
#include "registry/FWinRegistryApi.h"
#include "tests/support/TestText.h"
#include "tests/wine/support/FScriptedMsiApi.h"
#include "tests/wine/support/WineTestSupport.h"
#include "win/FWinApplication.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr const wchar_t* FirstProduct = L"{11111111-2222-3333-4444-555555555555}";
constexpr const wchar_t* SecondProduct = L"{66666666-7777-8888-9999-AAAAAAAAAAAA}";
constexpr const wchar_t* ThirdProduct = L"{BBBBBBBB-CCCC-DDDD-EEEE-FFFFFFFFFFFF}";

// An application initialised over an engine that lists these products, each
// installed for the machine; none has a product record or a cached package.
struct FListedApplication
{
    FListedApplication(const std::wstring& CommandLine, const std::vector<std::wstring>& Listed)
    {
        auto Engine = std::make_unique<FScriptedMsiApi>();
        Msi = Engine.get();
        Msi->OnRelatedProducts = [Listed] { return Listed; };
        Msi->OnQueryProductState = [](const std::wstring&) { return INSTALLSTATE_DEFAULT; };
        Msi->OnLocalPackage = [](const std::wstring&) { return std::wstring(); };
        Msi->OnConfigureProductEx = [](const std::wstring&) { return static_cast<UINT>(ERROR_SUCCESS); };
        Application = std::make_unique<FWinApplication>(CommandLine, std::move(Engine));
        Application->MachineTree = SecuredMachineTree();
        Application->Initialize();
    }

    FScriptedMsiApi* Msi = nullptr;
    std::unique_ptr<FWinApplication> Application;
};

std::string RemovalCall(const wchar_t* Product, const std::string& Properties)
{
    return "ConfigureProductEx " + Narrow(Product) + " 0 2 " + Properties;
}

// The installed product is the first one listed, and an installation without
// its product record is broken; with nothing listed the code is left as it was.
TEST(FWinApplication, AnswersFromWhatDetectionFound)
{
    struct Case
    {
        const char* Name;
        std::vector<std::wstring> Listed;
        bool bInstalled;
        std::wstring ProductCode;
        bool bBroken;
    };
    const Case Cases[] = {
        {"nothing listed", {}, false, L"unchanged", false},
        {"one product", {FirstProduct}, true, FirstProduct, true},
        {"two products", {FirstProduct, SecondProduct}, true, FirstProduct, true},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        FListedApplication Listed(L"/install productid=Manual", C.Listed);
        FWinApplication& Application = *Listed.Application;

        EXPECT_EQ(Application.HasInstalledProducts(), C.bInstalled);
        std::wstring ProductCode = L"unchanged";
        EXPECT_EQ(Application.GetInstalledProductCode(ProductCode), C.bInstalled);
        EXPECT_EQ(ProductCode, C.ProductCode);
        EXPECT_EQ(Application.IsInstallationBroken(), C.bBroken);
    }
}

// The removals and the orphan cleanup act on every product detection found,
// in its order; the removal of the others leaves out the one named.
TEST(FWinApplication, OperationsOnTheFamilyTakeWhatDetectionFound)
{
    FListedApplication Listed(L"/uninstall /force /quiet", {FirstProduct, SecondProduct, ThirdProduct});
    FWinApplication& Application = *Listed.Application;
    FScriptedMsiApi& Msi = *Listed.Msi;
    EInstallResult Result = InstallerInitFailed;

    Msi.Calls.clear();
    EXPECT_TRUE(Application.RemoveInstalledProducts(Result));
    EXPECT_EQ(Msi.CallsStartingWith("ConfigureProductEx "),
              (std::vector<std::string>{RemovalCall(FirstProduct, "REBOOT=ReallySuppress"),
                                        RemovalCall(SecondProduct, "REBOOT=ReallySuppress"),
                                        RemovalCall(ThirdProduct, "REBOOT=ReallySuppress")}));

    Msi.Calls.clear();
    EXPECT_TRUE(Application.RemoveOtherInstalledProducts(SecondProduct, true, L"REMOVE=ALL", Result));
    EXPECT_EQ(Msi.CallsStartingWith("ConfigureProductEx "),
              (std::vector<std::string>{RemovalCall(FirstProduct, "REMOVE=ALL"),
                                        RemovalCall(ThirdProduct, "REMOVE=ALL")}));

    Msi.Calls.clear();
    EXPECT_FALSE(Application.ForgetOrphanedProducts());
    EXPECT_EQ(Msi.CallsStartingWith("GetProductInfo "),
              (std::vector<std::string>{"GetProductInfo " + Narrow(FirstProduct) + " LocalPackage",
                                        "GetProductInfo " + Narrow(SecondProduct) + " LocalPackage",
                                        "GetProductInfo " + Narrow(ThirdProduct) + " LocalPackage"}));
}

// The application makes the four objects in order and releases them in the
// reverse order: each factory refers to what was made before it.
TEST(FWinApplicationRegistry, ReleasesRegistryObjectsInReverseOrder)
{
    std::vector<std::string> Released;
    struct FApi : FWinRegistryApi
    {
        std::vector<std::string>& Log;
        explicit FApi(std::vector<std::string>& InLog) : Log(InLog) {}
        ~FApi() override { Log.push_back("api"); }
    };
    struct FValues : FRegistryValueFactory
    {
        std::vector<std::string>& Log;
        FValues(IRegistryApi& InApi, std::vector<std::string>& InLog) : FRegistryValueFactory(InApi), Log(InLog) {}
        ~FValues() override { Log.push_back("values"); }
    };
    struct FNodes : FRegistryNodeFactory
    {
        std::vector<std::string>& Log;
        FNodes(IRegistryApi& InApi, IRegistryValueFactory& InValues, std::vector<std::string>& InLog)
            : FRegistryNodeFactory(InApi, InValues), Log(InLog)
        {
        }
        ~FNodes() override { Log.push_back("nodes"); }
    };
    struct FKeys : FRegistryKeyFactory
    {
        std::vector<std::string>& Log;
        FKeys(IRegistryApi& InApi, IRegistryNodeFactory& InNodes, std::vector<std::string>& InLog)
            : FRegistryKeyFactory(InApi, InNodes), Log(InLog)
        {
        }
        ~FKeys() override { Log.push_back("keys"); }
    };
    // The layer the product makes for itself has all four.
    const FRegistryLayer Product = MakeRegistryLayer(std::make_unique<FWinRegistryApi>());
    ASSERT_TRUE(Product.Api && Product.ValueFactory && Product.NodeFactory && Product.KeyFactory);
    {
        FRegistryLayer Layer;
        Layer.Api = std::make_unique<FApi>(Released);
        Layer.ValueFactory = std::make_unique<FValues>(*Layer.Api, Released);
        Layer.NodeFactory = std::make_unique<FNodes>(*Layer.Api, *Layer.ValueFactory, Released);
        Layer.KeyFactory = std::make_unique<FKeys>(*Layer.Api, *Layer.NodeFactory, Released);
        const FWinApplication Application(L"/install", nullptr, nullptr, DefaultMachineLockWaitMilliseconds,
                                          std::move(Layer));
        EXPECT_TRUE(Released.empty());
    }
    EXPECT_EQ(Released, (std::vector<std::string>{"keys", "nodes", "values", "api"}));
}
} // namespace
