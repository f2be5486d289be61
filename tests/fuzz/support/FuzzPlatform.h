#pragma once

// What the fuzz targets' stand-in for the product data directory answers:
// the per-machine directory, or failure.
void SetFuzzProductDataDirectoryAvailable(bool bAvailable);
