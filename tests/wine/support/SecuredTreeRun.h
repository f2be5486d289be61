#pragma once

#include "tests/wine/support/WineTestSupport.h"

#include <functional>
#include <string>

// Runs the installer with Arguments and calls Change once the run has secured
// the machine's tree, before it does anything else there: the step debugger
// pauses the run (or its elevated copy) as it creates its program log. A link
// a test plants in the tree beforehand keeps the tree from being secured at
// all; this is how a test puts one where, once the tree is secured, only an
// administrator could (Wine lets anyone). Returns the run's exit code, and its
// program log as Output; when Change was never called or returned false, the
// exit code is 0xFFFFFFFF and Output says why.
FProcessResult RunChangingTheSecuredTree(const std::wstring& Arguments, const std::function<bool()>& Change);
