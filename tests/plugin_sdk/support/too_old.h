#pragma once
// The check that a call through a host function the record lacks stops with the SDK's panic
// naming that function.

#include <gtest/gtest.h>

#include <string>

#include "plugin_sdk/panic.h"

namespace Mirn::Test {

template <typename Call>
void expect_too_old(const char* name, Call&& call) {
    try {
        call();
        ADD_FAILURE() << name << " did not stop";
    } catch (const Sdk::PluginPanic& panic) {
        EXPECT_EQ(panic.text(), std::string("This version of Mirn is too old to have the ") + name + " function");
    }
}

}  // namespace Mirn::Test
