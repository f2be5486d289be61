#pragma once

#include "package/WinHandles.h"

// The token a standard user's program starts with, taken from an elevated
// test process: the limited token linked to its own (TokenLinkedToken), made
// a primary token that CreateProcessAsUserW accepts. A process started with
// it is the same user without administrator rights, as a caller that is not
// elevated starts the product. Empty when this process has no linked limited
// token (it is not elevated, or the platform gives it none).
FUniqueHandle StandardUserToken();
