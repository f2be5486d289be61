#pragma once

#include "FakeApplication.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A product id as callers pass it and as the command line hands it on.
inline const std::wstring TestIdUpper = L"0123456789ABCDEF0123456789ABCDEF";
inline const std::wstring TestId = L"0123456789abcdef0123456789abcdef";
inline const std::wstring OtherId = L"fedcba9876543210fedcba9876543210";
inline const std::wstring TestDataDirectory = L"C:\\ProgramData\\Quorvel\\QuorvelPlatform";

// Every application test captures the log from the version line on and puts
// the product data directory back for the next test.
class FApplicationTest : public ::testing::Test
{
protected:
    FApplicationTest() { SetFakeProductDataDirectory(TestDataDirectory); }
    ~FApplicationTest() override { SetFakeProductDataDirectory(TestDataDirectory); }

    // The lines written since the first Skip lines.
    std::vector<std::wstring> LinesFrom(std::size_t Skip)
    {
        const std::vector<std::wstring> All = Log.Messages();
        return Skip < All.size() ? std::vector<std::wstring>(All.begin() + Skip, All.end())
                                 : std::vector<std::wstring>{};
    }

    FCapturedLog Log;
};
