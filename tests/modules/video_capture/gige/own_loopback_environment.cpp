// The GigE tests' processes run in a network namespace of their own: their simulated cameras bind
// the GVCP port 3956 on fixed loopback addresses (127.0.0.x), which a second test suite running on
// the same machine binds too (the channel then spoke to the other suite's camera, or found its
// address taken). Taken before the first test, while the process runs one thread.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/net_pair.h"

namespace Mirn {
namespace {

class OwnLoopback : public ::testing::Environment {
public:
    void SetUp() override {
        std::string error;
        if (!TestUtil::own_loopback_network(error)) {
            std::printf("the GigE tests share the machine's loopback (%s)\n", error.c_str());
        }
    }
};

[[maybe_unused]] const ::testing::Environment* const kOwnLoopback = ::testing::AddGlobalTestEnvironment(new OwnLoopback);

}  // namespace
}  // namespace Mirn
