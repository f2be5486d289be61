// The state evaluation over scripted answers: the questions in their order,
// what is logged for each answer, and how the versions decide.
#include "tests/native/AppTestSupport.h"

#include "app/InstalledState.h"

#include <algorithm>
#include <cwchar>

namespace
{
class InstalledStateTest : public FApplicationTest
{
};

// What the machine answers, and every question asked, in order.
class FScriptedQueries : public IInstalledStateQueries
{
public:
    bool GetInstalledProductCode(std::wstring& ProductCode) override
    {
        Asked.push_back(L"GetInstalledProductCode()");
        if (bInstalled)
        {
            ProductCode = InstalledCode;
        }
        return bInstalled;
    }
    bool IsProductRegistered(const std::wstring& ProductId) override
    {
        Asked.push_back(L"IsProductRegistered(" + ProductId + L")");
        return std::find(Registered.begin(), Registered.end(), ProductId) != Registered.end();
    }
    bool GetRegisteredProducts(std::vector<std::wstring>& Products) override
    {
        Asked.push_back(L"GetRegisteredProducts()");
        Products.insert(Products.end(), Listed.begin(), Listed.end());
        return bListedWhole;
    }
    bool IsInstallationBroken() override
    {
        Asked.push_back(L"IsInstallationBroken()");
        return bBroken;
    }
    std::wstring GetInstalledVersion() override
    {
        Asked.push_back(L"GetInstalledVersion()");
        return Version;
    }

    bool bInstalled = false;
    std::wstring InstalledCode = L"{11111111-2222-3333-4444-555555555555}";
    // Registered exactly as asked (a REG_DWORD 1 under the name), and as
    // listed (every form that counts, in any letter case).
    std::vector<std::wstring> Registered;
    std::vector<std::wstring> Listed;
    bool bListedWhole = true;
    bool bBroken = false;
    std::wstring Version;
    std::vector<std::wstring> Asked;
};

TEST_F(InstalledStateTest, QuestionsAndLinesInTheirOrder)
{
    FScriptedQueries Queries;
    Queries.bInstalled = true;
    Queries.Version = std::wstring(CarriedVersionText) + L"-77";
    Queries.Registered = {TestId};
    Queries.Listed = {TestId, OtherId};
    const FInstalledState State = EvaluateInstalledState(Queries, {TestId, true, L""}, L"");
    const std::vector<std::wstring> Asked = {
        L"GetInstalledProductCode()", L"IsProductRegistered(" + TestId + L")",
        L"GetRegisteredProducts()",   L"IsInstallationBroken()",
        L"GetInstalledVersion()",
    };
    EXPECT_EQ(Queries.Asked, Asked);
    const std::vector<std::wstring> Lines = {
        L"FApplication: AlreadyInstalled: 1",
        L"FApplication: AlreadyRegistered: 1",
        L"FApplication: NoProductsWillRemain: 0",
        L"FApplication: BrokenInstallation: 0",
        L"FApplication: Installed QPLH version: " + std::wstring(CarriedVersionText),
        L"FApplication: Min QPLH version: -1.-1.-1",
        L"FApplication: Current QPLH version: " + std::wstring(CarriedVersionText),
        L"FApplication: IsOutOfDate: 0",
    };
    EXPECT_EQ(LinesFrom(0), Lines);
    EXPECT_TRUE(State.bAlreadyInstalled && State.bAlreadyRegistered);
    EXPECT_FALSE(State.bNoProductsWillRemain || State.bBrokenInstallation || State.bIsOutOfDate);
    EXPECT_EQ(State.InstalledProductCode, Queries.InstalledCode);
}

// Who counts as registered and whether anybody remains: only an uninstall
// lists the store; to it the caller is registered in any form the listing
// counts, in any letter case, and a listing that may have missed an entry
// keeps the runtime. With nothing installed the code found before stays.
TEST_F(InstalledStateTest, RegistrationsAsEachActionSeesThem)
{
    struct Case
    {
        const char* Name;
        bool bUninstall;
        std::vector<std::wstring> Registered;
        std::vector<std::wstring> Listed;
        bool bListedWhole;
        bool bRegistered;
        bool bNoneRemain;
    };
    const std::wstring Upper = L"0123456789ABCDEF0123456789abcdef";
    const Case Cases[] = {
        {"install: asked by name alone", false, {TestId}, {OtherId}, true, true, false},
        {"install: a listed entry is not asked", false, {}, {TestId}, true, false, false},
        {"uninstall: the last product", true, {TestId}, {TestId}, true, true, true},
        {"uninstall: another remains", true, {TestId}, {TestId, OtherId}, true, true, false},
        {"uninstall: an older form of the caller's entry", true, {}, {TestId}, true, true, true},
        {"uninstall: the caller's entry in another letter case", true, {}, {Upper}, true, true, true},
        {"uninstall: a listing that may miss an entry", true, {TestId}, {TestId}, false, true, false},
        {"uninstall: not registered, nobody left", true, {}, {}, true, false, true},
    };
    for (const Case& C : Cases)
    {
        FScriptedQueries Queries;
        Queries.Registered = C.Registered;
        Queries.Listed = C.Listed;
        Queries.bListedWhole = C.bListedWhole;
        const FInstalledState State = EvaluateInstalledState(Queries, {TestId, C.bUninstall, L""}, L"{before}");
        EXPECT_EQ(State.bAlreadyRegistered, C.bRegistered) << C.Name;
        EXPECT_EQ(State.bNoProductsWillRemain, C.bNoneRemain) << C.Name;
        EXPECT_EQ(std::count(Queries.Asked.begin(), Queries.Asked.end(), L"GetRegisteredProducts()"),
                  C.bUninstall ? 1 : 0)
            << C.Name;
        EXPECT_FALSE(State.bAlreadyInstalled) << C.Name;
        EXPECT_EQ(State.InstalledProductCode, L"{before}") << C.Name;
    }
}

TEST_F(InstalledStateTest, VersionsAndTarget)
{
    struct Case
    {
        const wchar_t* Installed;
        const wchar_t* Minimum;
        const wchar_t* InstalledLine;
        const wchar_t* MinimumLine;
        bool bOutOfDate;
        bool bNewer;
    };
    // The cases sit around the carried version (5.8.0 below it, 5.8.2 above):
    // a new carried version needs them moved with it.
    ASSERT_EQ(std::wstring(CarriedVersionText), L"5.8.1") << "the cases below are written around 5.8.1";
    const Case Cases[] = {
        {L"", L"", L"-1.-1.-1", L"-1.-1.-1", true, false},
        {L"5.8.1", L"", L"5.8.1", L"-1.-1.-1", false, false},
        {L"5.7.9", L"", L"5.7.9", L"-1.-1.-1", true, false},
        {L"5.8.0", L"", L"5.8.0", L"-1.-1.-1", true, false},
        {L"5.8.2", L"", L"5.8.2", L"-1.-1.-1", false, true},
        {L"10.0.0", L"", L"10.0.0", L"-1.-1.-1", false, true},
        {L"5.7.9", L"5.7.0", L"5.7.9", L"5.7.0", false, false},
        // A minimum above the carried version asks for no more than it: the
        // run could install nothing newer.
        {L"5.8.1", L"9.0.0", L"5.8.1", L"9.0.0", false, false},
        {L"5.8.1", L"5.8.2", L"5.8.1", L"5.8.2", false, false},
        {L"5.7.9", L"9.0.0", L"5.7.9", L"9.0.0", true, false},
        {L"5.8.0", L"5.8.2", L"5.8.0", L"5.8.2", true, false},
        {L"5.9.9", L"6.0.0", L"5.9.9", L"6.0.0", false, true},
        {L"6.0.0", L"5.99.99", L"6.0.0", L"5.99.99", false, true},
        // An incomplete or negative minimum falls back to the carried 5.8.1.
        {L"5.7.9", L"5.8", L"5.7.9", L"5.8.-1", true, false},
        {L"5.8.0", L"1.-2.3", L"5.8.0", L"1.-2.3", true, false},
        {L"", L"0.0.0", L"-1.-1.-1", L"0.0.0", true, false},
        {L"0.0.0", L"0.0.0", L"0.0.0", L"0.0.0", false, false},
        {L"-5.0.0", L"0.0.0", L"-5.0.0", L"0.0.0", true, false},
    };
    for (const Case& C : Cases)
    {
        const std::size_t Before = Log.Messages().size();
        FScriptedQueries Queries;
        Queries.bInstalled = true;
        Queries.Version = C.Installed;
        const FInstalledState State = EvaluateInstalledState(Queries, {TestId, false, C.Minimum}, L"");
        const std::vector<std::wstring> Lines = LinesFrom(Before);
        const std::string Label = std::string(C.Installed, C.Installed + wcslen(C.Installed)) + " min " +
                                  std::string(C.Minimum, C.Minimum + wcslen(C.Minimum));
        ASSERT_EQ(Lines.size(), 7u) << Label;
        EXPECT_EQ(Lines[3], std::wstring(L"FApplication: Installed QPLH version: ") + C.InstalledLine) << Label;
        EXPECT_EQ(Lines[4], std::wstring(L"FApplication: Min QPLH version: ") + C.MinimumLine) << Label;
        EXPECT_EQ(Lines[5], L"FApplication: Current QPLH version: " + std::wstring(CarriedVersionText)) << Label;
        EXPECT_EQ(Lines[6], std::wstring(L"FApplication: IsOutOfDate: ") + (C.bOutOfDate ? L"1" : L"0")) << Label;
        EXPECT_EQ(State.bIsOutOfDate, C.bOutOfDate) << Label;
        EXPECT_EQ(State.bInstalledIsNewer, C.bNewer) << Label;
    }
}
} // namespace
