#include "app/FApplication.h"

// Placeholder until the state evaluation is built: nothing to do.
void FApplication::EvaluateState()
{
}

FVersion ParseVersion(const std::wstring&)
{
    return FVersion{};
}
