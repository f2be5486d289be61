#pragma once

#include <string>
#include <vector>

class IMsiApi;
class IRegistryApi;

// Forgets one product's Windows Installer registration when its cached
// package is missing or fails verification: deletes the engine's keys of the
// product in both registry views, logging each deletion. True when the engine
// no longer knows the product afterwards; false, having changed nothing, for a
// product that is not installed or whose cached package is usable.
bool ForgetOrphanedProduct(IMsiApi& Msi, IRegistryApi& Registry, const std::wstring& ProductCode);

// ForgetOrphanedProduct for each product, in order; true when at least one
// registration was forgotten.
bool ForgetOrphanedProducts(IMsiApi& Msi, IRegistryApi& Registry, const std::vector<std::wstring>& ProductCodes);
