// The credential watch on real files: every kind of change to the deployment's credential files
// (a rewrite of the same size, a new mode, a removal, another per-user data folder, the folder's
// own mode) is seen, files left alone past the freshness window read as unchanged, and so do
// files whose times lie ahead of the clock.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "plugin_env.h"
#include "plugins/halvo/halvo_plugin/core/auth.h"

namespace Mirn::halvo_test {
namespace {

using namespace std::chrono_literals;

// Asks until the watch reads the files as settled (their change times leave the freshness
// window); false when that takes more than 20 s.
bool settles(halvo_plugin::CredentialWatch& watch) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        if (!watch.changed()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST(CredentialWatch, SeesEveryChangeAndNothingElse) {
    PluginEnv env;
    env.writeCredentials();
    halvo_plugin::CredentialWatch watch;
    EXPECT_TRUE(watch.changed());  // the first look
    ASSERT_TRUE(settles(watch));
    EXPECT_FALSE(watch.changed());

    const std::string token = env.credentialDir() + "/id_token";
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const std::string otherData = env.root() + "/other";
    for (const Case& c : std::initializer_list<Case>{
             {"rewritten in place, same size", [&] { PluginEnv::write(token, std::string(kTestIdToken) + "\n", 0600); }},
             {"mode", [&] { ::chmod(token.c_str(), 0640); }},
             {"removed", [&] { std::filesystem::remove(token); }},
             {"written again", [&] { PluginEnv::write(token, std::string(kTestIdToken) + "\n", 0600); }},
             {"another per-user data folder", [&] {
                  PluginEnv::write_credentials(otherData + "/mirn/halvo");
                  ::setenv("LOCALAPPDATA", otherData.c_str(), 1);
              }},
         }) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_TRUE(watch.changed());
        ASSERT_TRUE(settles(watch));
    }
    // The credentials' folder itself (the other data folder's, the one in use now): opened to everyone.
    ::chmod((otherData + "/mirn/halvo").c_str(), 0777);
    EXPECT_TRUE(watch.changed());
}

// A clock an hour behind the files' times (set back after they were written): their stamps lie
// ahead of it, so they are taken as they are after one look, not read again at every look.
TEST(CredentialWatch, StampsAheadOfTheClockCountAsUnchangedAfterOneLook) {
    PluginEnv env;
    env.writeCredentials();
    halvo_plugin::CredentialWatch watch([] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        now.tv_sec -= 3600;
        return now;
    });
    EXPECT_TRUE(watch.changed());
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(watch.changed()) << i;
    // A change is still seen, once.
    ::chmod((env.credentialDir() + "/id_token").c_str(), 0640);
    EXPECT_TRUE(watch.changed());
    EXPECT_FALSE(watch.changed());
}

}  // namespace
}  // namespace Mirn::halvo_test
