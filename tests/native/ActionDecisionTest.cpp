// Whether Run has work, for every combination of action and findings that
// Initialize can reach, against a table of which action and findings call for
// an action, written here row by row.
#include "app/ActionDecision.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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

EAction ActionOf(EMode Mode)
{
    switch (Mode)
    {
    case Install: return EAction::Install;
    case Upgrade: return EAction::Upgrade;
    case Uninstall: return EAction::Uninstall;
    case Repair: return EAction::Repair;
    }
    return EAction::Install;
}

TEST(ActionDecision, EveryCombinationFollowsTheTables)
{
    const std::vector<FCombination> All = EveryReachableCombination();
    ASSERT_EQ(All.size(), 32u + 16u + 64u + 16u);
    for (const FCombination& C : All)
    {
        FInstalledState State;
        State.bAlreadyInstalled = C.bInstalled;
        State.bAlreadyRegistered = C.bRegistered;
        State.bNoProductsWillRemain = C.bNoneRemain;
        State.bBrokenInstallation = C.bBroken;
        State.bIsOutOfDate = C.bOutOfDate;
        EXPECT_EQ(IsActionRequired(ActionOf(C.Mode), C.bManual, State), Expected(C)) << C.Describe();
    }
}
} // namespace
