#pragma once
// Helpers of the drawing-library tests: the fake host's calls of one kind, and running library
// code with an update record of the fake host.

#include <string>
#include <vector>

#include "plugin_sdk/params.h"
#include "plugin_sdk/support/fake_host.h"

namespace Mirn::Test {

// The logged calls that begin with `prefix` (e.g. "im_draw").
inline std::vector<std::string> calls_with(const FakeHost& host, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& call : host.calls())
        if (call.rfind(prefix, 0) == 0) out.push_back(call);
    return out;
}

}  // namespace Mirn::Test
