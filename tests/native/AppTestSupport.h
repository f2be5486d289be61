#pragma once

#include "tests/support/FakeApplication.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A product id as callers pass it and as the command line hands it on.
inline const std::wstring TestIdUpper = L"0123456789ABCDEF0123456789ABCDEF";
inline const std::wstring TestId = L"0123456789abcdef0123456789abcdef";
inline const std::wstring OtherId = L"fedcba9876543210fedcba9876543210";
inline const std::wstring TestDataDirectory = DefaultProductDataDirectory;

// Every application test captures the log from the version line on.
class FApplicationTest : public ::testing::Test
{
protected:
    // The lines written since the first Skip lines, one unit per byte as the
    // log wrote them.
    std::vector<std::wstring> LinesFrom(std::size_t Skip)
    {
        const std::vector<std::string> All = Log.Messages();
        std::vector<std::wstring> Lines;
        for (std::size_t Index = Skip; Index < All.size(); ++Index)
        {
            std::wstring Line;
            for (const char Byte : All[Index])
            {
                Line.push_back(static_cast<wchar_t>(static_cast<unsigned char>(Byte)));
            }
            Lines.push_back(Line);
        }
        return Lines;
    }

    FLogCapture Log;
};
