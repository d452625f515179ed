#pragma once
// What the Halvo client tests share: one fake plug-in host for the process (its log receives the
// client's log through the SDK, its update records carry the links), a clock the test moves by
// hand, a resolver the test can redirect, and the configuration of a test client with the test
// authority's identity and a known ID token.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "plugin_sdk/params.h"
#include "plugin_sdk/support/fake_host.h"
#include "plugins/halvo/halvo_client/client_config.h"
#include "plugins/halvo/halvo_client/halvo_client.h"

namespace Mirn::halvo_test {

inline constexpr const char* kTestIdToken = "id-token-Zq8vR3kP0w";

// The process's fake host, with the SDK's logger writing into it at debug level.
Mirn::Test::FakeHost& test_host();
// Runs `body` with an update record of the fake host.
void with_update(const std::function<void(const Sdk::UpdateParams&)>& body);

// The client's log so far, one message per line; "<target>|<message>" per line in logLines().
std::string log_text();
std::vector<std::string> log_lines();
size_t log_count(const std::string& part);
size_t log_lines_equal(const std::string& message);
bool wait_for_log(const std::string& part, std::chrono::milliseconds limit = std::chrono::seconds(20), size_t times = 1);

// A clock that moves only when told, and a resolver that answers from a table (other addresses
// go to the system's).
class TestSystem {
public:
    TestSystem();
    std::shared_ptr<const halvo_client::ClientSystem> services() const { return services_; }
    void advance(std::chrono::nanoseconds step) { *offset_ += step.count(); }
    halvo_client::Instant now() const;
    // `address` resolves to `to` ("a.b.c.d:port" texts) from now on; `throws` makes it throw.
    void answer(const std::string& address, std::vector<std::string> to);
    void fail(const std::string& address, bool throws);
    // Each resolution of `address` takes `delay` first.
    void delay(const std::string& address, std::chrono::milliseconds delay);
    // How many resolutions of `address` have started; when the last one to end ended.
    size_t resolutions(const std::string& address) const;
    std::optional<std::chrono::steady_clock::time_point> lastResolutionEnd(const std::string& address) const;

private:
    struct Table {
        std::mutex mutex;
        std::map<std::string, std::vector<std::string>> answers;
        std::map<std::string, bool> failures;  // true: throws
        std::map<std::string, std::chrono::milliseconds> delays;
        std::map<std::string, size_t> started;
        std::map<std::string, std::chrono::steady_clock::time_point> ended;
    };
    std::shared_ptr<Table> table_ = std::make_shared<Table>();
    std::shared_ptr<std::atomic<int64_t>> offset_ = std::make_shared<std::atomic<int64_t>>(0);
    const halvo_client::Instant base_ = halvo_client::Clock::now();
    std::shared_ptr<const halvo_client::ClientSystem> services_;
};

// An operator (or vehicle) configuration with the test identity and kTestIdToken.
halvo_client::ClientConfig test_config(bool vehicle = false);

// Polls `client.isAuthenticated()`, draining nothing, calling checkConnection each 10 ms.
bool authenticate(halvo_client::HalvoClient& client, const std::shared_ptr<halvo_client::ClientShared>& shared,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace Mirn::halvo_test
