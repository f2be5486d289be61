#pragma once

#include <string>
#include <vector>

class IMsiApi;
class IRegistryApi;

// What detection found about the runtime's family on this machine.
struct FDetectionFindings
{
    // The product codes of the family's installed products, in the engine's order.
    std::vector<std::wstring> RelatedProducts;
    // The product record shows an installation that a repair must restore.
    bool bInstallationBroken = false;
    // The installed version: the product record's text, or the engine's when
    // the record's does not read as three numbers and the engine's does;
    // empty when neither names one.
    std::wstring InstalledVersion;
};

// Detection of the installed runtime: the family's related products, the
// files of the product record's components and the installed version. It
// detects once when the run starts. After a relaunch other runs may have
// installed or removed the runtime, so what was found is detected again at the
// next query that needs it, and its lines follow the line that asked.
class FDetection
{
public:
    // Detects now, in place of whatever was found before. Logs what it finds.
    void Detect(IMsiApi& Msi, IRegistryApi& Registry);

    // What is found now: detected again first when AskAgain was called since
    // the last detection.
    const FDetectionFindings& Query(IMsiApi& Msi, IRegistryApi& Registry);

    // The next Query detects again.
    void AskAgain() { bDetectAgain = true; }

    // What the last detection found, as it stands; reading it never detects.
    const FDetectionFindings& Findings() const { return Found; }

private:
    FDetectionFindings Found;
    bool bDetectAgain = false;
};
