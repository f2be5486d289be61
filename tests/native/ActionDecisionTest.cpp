// Whether Run has work, for every combination of mode and findings that
// Initialize can reach, against a table of which mode and findings call for
// an action, written here row by row.
#include "tests/native/AppTestSupport.h"

#include <sstream>

namespace
{
enum EMode
{
    Install,
    Upgrade,
    Uninstall,
    Repair
};

// A cell of a table: a flag value or "any".
enum ECell
{
    F,
    T,
    Any
};

bool Matches(ECell Cell, bool bValue)
{
    return Cell == Any || (Cell == T) == bValue;
}

// I installed, R registered, B broken, O out of date; Rmn is the uninstall
// table's column "registered, or manual product id, or no products will remain".
struct FRow
{
    EMode Mode;
    ECell I, R, B, O, Rmn;
    bool bActionRequired;
};

// The first matching row decides.
const FRow Rows[] = {
    {Install, F, Any, Any, Any, Any, true},
    {Install, T, F, Any, Any, Any, true},
    {Install, T, T, F, Any, Any, false},
    {Install, T, T, T, Any, Any, true},
    // Upgrade: the only combination without an action.
    {Upgrade, T, T, F, F, Any, false},
    {Upgrade, Any, Any, Any, Any, Any, true},
    // With the runtime already gone a registered caller is still unregistered.
    {Uninstall, F, F, F, Any, Any, false},
    {Uninstall, F, T, F, Any, Any, true},
    {Uninstall, T, Any, F, Any, F, false},
    {Uninstall, T, Any, F, Any, T, true},
    {Uninstall, Any, Any, T, Any, Any, true},
    {Repair, Any, Any, Any, Any, Any, true},
};

struct FCombination
{
    EMode Mode;
    bool bManual, bInstalled, bRegistered, bNoneRemain, bBroken, bOutOfDate;

    std::string Describe() const
    {
        static const char* const Names[] = {"install", "upgrade", "uninstall", "repair"};
        std::ostringstream Text;
        Text << Names[Mode] << " M" << bManual << " I" << bInstalled << " R" << bRegistered << " N" << bNoneRemain
             << " B" << bBroken << " O" << bOutOfDate;
        return Text.str();
    }
};

bool Expected(const FCombination& C)
{
    const bool bRmn = C.bRegistered || C.bManual || C.bNoneRemain;
    for (const FRow& Row : Rows)
    {
        if (Row.Mode == C.Mode && Matches(Row.I, C.bInstalled) && Matches(Row.R, C.bRegistered) &&
            Matches(Row.B, C.bBroken) && Matches(Row.O, C.bOutOfDate) && Matches(Row.Rmn, bRmn))
        {
            return Row.bActionRequired;
        }
    }
    ADD_FAILURE() << "no row for " << C.Describe();
    return false;
}

std::wstring CommandLineFor(EMode Mode, bool bManual)
{
    switch (Mode)
    {
    case Install: return bManual ? L"" : L"/install productid=" + TestId;
    case Upgrade: return L"/upgrade productid=" + TestId;
    case Uninstall: return bManual ? L"/uninstall /force" : L"/uninstall productid=" + TestId;
    case Repair: return L"/repair productid=" + TestId;
    }
    return L"";
}

// The registration store that gives the wanted R and, in uninstall mode, N.
std::vector<std::wstring> StoreFor(const std::wstring& Id, bool bRegistered, bool bNoneRemain)
{
    std::vector<std::wstring> Store;
    if (bRegistered)
    {
        Store.push_back(Id);
    }
    if (!bNoneRemain)
    {
        Store.push_back(OtherId);
    }
    return Store;
}

std::vector<FCombination> EveryReachableCombination()
{
    std::vector<FCombination> All;
    for (const EMode Mode : {Install, Upgrade, Uninstall, Repair})
    {
        // Only an empty command line and an uninstall with force name no product.
        const int ManualCount = (Mode == Install || Mode == Uninstall) ? 2 : 1;
        // The registered list is asked only in uninstall mode.
        const int RemainCount = Mode == Uninstall ? 2 : 1;
        for (int Bits = 0; Bits < 64; ++Bits)
        {
            const FCombination C{Mode,         (Bits & 1) != 0,  (Bits & 2) != 0, (Bits & 4) != 0,
                                 (Bits & 8) != 0, (Bits & 16) != 0, (Bits & 32) != 0};
            if ((C.bManual && ManualCount == 1) || (C.bNoneRemain && RemainCount == 1))
            {
                continue;
            }
            All.push_back(C);
        }
    }
    return All;
}

class ActionDecisionTest : public FApplicationTest
{
};

TEST_F(ActionDecisionTest, EveryCombinationFollowsTheTables)
{
    const std::vector<FCombination> All = EveryReachableCombination();
    ASSERT_EQ(All.size(), 32u + 16u + 64u + 16u);
    for (const FCombination& C : All)
    {
        const std::size_t Before = Log.Messages().size();
        FFakeApplication App(CommandLineFor(C.Mode, C.bManual));
        const std::wstring Id = C.bManual ? L"Manual" : TestId;
        App.Script.bInstalled = C.bInstalled;
        App.Script.Registered = StoreFor(Id, C.bRegistered, C.Mode != Uninstall || C.bNoneRemain);
        App.Script.bBroken = C.bBroken;
        App.Script.InstalledVersion = C.bOutOfDate ? L"5.7.9" : CarriedVersionText;
        App.Initialize();
        ASSERT_EQ(App.ResultCode, Success) << C.Describe();
        // The fixture gives the findings the combination asks for.
        ASSERT_EQ(App.bManualProductId, C.bManual) << C.Describe();
        ASSERT_EQ(App.bAlreadyInstalled, C.bInstalled) << C.Describe();
        ASSERT_EQ(App.bAlreadyRegistered, C.bRegistered) << C.Describe();
        ASSERT_EQ(App.bNoProductsWillRemain, C.bNoneRemain) << C.Describe();
        ASSERT_EQ(App.bBrokenInstallation, C.bBroken) << C.Describe();
        ASSERT_EQ(App.bIsOutOfDate, C.bOutOfDate) << C.Describe();

        const bool bAction = Expected(C);
        EXPECT_EQ(App.bActionRequired, bAction) << C.Describe();
        const std::vector<std::wstring> Lines = LinesFrom(Before);
        ASSERT_FALSE(Lines.empty());
        EXPECT_EQ(Lines.back(),
                  bAction ? L"FApplication: An action is required" : L"FApplication: No action is required")
            << C.Describe();
        EXPECT_EQ(App.MsiProperties.substr(App.MsiProperties.size() - 22), L" REBOOT=ReallySuppress")
            << C.Describe();
    }
}
} // namespace
