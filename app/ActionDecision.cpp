#include "app/ActionDecision.h"

bool IsActionRequired(EAction Action, bool bManualProductId, const FInstalledState& State)
{
    if (State.bBrokenInstallation || Action == EAction::Repair)
    {
        return true;
    }
    switch (Action)
    {
    case EAction::Uninstall:
        // With the runtime already gone the caller's own entry is still removed:
        // a stale entry would keep any later runtime installed for good.
        if (!State.bAlreadyInstalled)
        {
            return State.bAlreadyRegistered;
        }
        return State.bAlreadyRegistered || bManualProductId || State.bNoProductsWillRemain;
    case EAction::Upgrade:
        return State.bIsOutOfDate || !State.bAlreadyInstalled || !State.bAlreadyRegistered;
    default:
        return !State.bAlreadyInstalled || !State.bAlreadyRegistered;
    }
}
