#pragma once

#include "app/FVersion.h"

#include <string>

// Reads "major.minor.patch" as the state evaluation defines it; missing parts are -1.
FVersion ParseVersion(const std::wstring& Text);
