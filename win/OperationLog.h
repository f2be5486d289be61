#pragma once

#include <string>

class IMsiApi;
class FMachineTree;
class FPlatformServices;

// The Windows Installer's verbose log of one operation, in a file made afresh
// for it: created exclusively beside the program logs, and only where the
// tree's gate lets it through, so that no name chosen or planted by anybody
// else can receive the engine's log. It stays in force for the rest of the
// process. When the file cannot be had, the operation runs without an
// installer log, one that an earlier operation enabled included; each way of
// not having one is logged with its reason. FailureLine is logged when the
// engine refuses the log it is given.
void EnableOperationLog(IMsiApi& Msi, FPlatformServices& Platform, const FMachineTree& Tree, const wchar_t* Stem,
                        const wchar_t* FailureLine);
