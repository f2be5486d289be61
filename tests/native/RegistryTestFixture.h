#pragma once

#include "registry/FRegistryFactories.h"
#include "registry/IRegistryKey.h"
#include "registry/IRegistryNode.h"
#include "registry/IRegistryValue.h"
#include "tests/support/RegistryFakeApi.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The registry layer over the in-memory registry, made as the application
// makes it. Every test ends by checking the handle contract.
class FRegistryFixture : public ::testing::Test
{
protected:
    void TearDown() override
    {
        EXPECT_EQ(Api.OpenHandleCount(), 0u) << "a handle was left open";
        for (const std::string& Violation : Api.Violations)
        {
            ADD_FAILURE() << Violation;
        }
    }

    std::unique_ptr<IRegistryKey> MakeKey(const std::wstring& Path)
    {
        return KeyFactory.Create(HKEY_LOCAL_MACHINE, Path);
    }

    FFakeRegistryApi Api;
    FRegistryValueFactory ValueFactory{Api};
    FRegistryNodeFactory NodeFactory{Api, ValueFactory};
    FRegistryKeyFactory KeyFactory{Api, NodeFactory};
};
