/*
 * Puts a client under test into a process-wide fake host and gives it a clock and a name resolver
 * that the test steers. TestSystem builds one ClientSystem whose two functions share the lookup
 * table and the clock offset with the TestSystem through shared pointers, so a later answer(),
 * fail(), delay() or advance() reaches a client that already holds those services. The log helpers
 * read the host's records anew at each call. test_config() touches the host first, and
 * authenticate() then drives the client's connection check through update records until it has
 * signed in.
 */
#include "plugins/halvo/support/client_harness.h"

#include <sstream>
#include <thread>

#include "plugin_sdk/globals.h"
#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_client/resolve.h"
#include "plugins/halvo/support/halvo_peer.h"
#include "plugins/halvo/support/test_pki.h"

namespace Mirn::halvo_test {

// The host is allocated once and never deleted, so a thread that still logs while the process ends
// does not meet a destroyed host.
Mirn::Test::FakeHost& test_host() {
    static Mirn::Test::FakeHost* host = [] {
        auto* h = new Mirn::Test::FakeHost(0);
        Sdk::set_global_functions(&h->globals());
        Sdk::install_logger(Sdk::LogLevel::Debug);
        return h;
    }();
    return *host;
}

void with_update(const std::function<void(const Sdk::UpdateParams&)>& body) {
    test_host().withUpdate([&](MirnPluginUpdateParams* record) { body(Sdk::UpdateParams(record)); });
}

std::vector<std::string> log_lines() {
    std::vector<std::string> out;
    for (const Mirn::Test::FakeLogRecord& r : test_host().logs()) out.push_back(r.target + "|" + r.message);
    return out;
}

std::string log_text() { return test_host().logText(); }

size_t log_count(const std::string& part) {
    size_t n = 0;
    // Counts records, not occurrences: a message that holds `part` twice adds one. The target is
    // not searched, and an empty `part` matches every record.
    for (const Mirn::Test::FakeLogRecord& r : test_host().logs()) n += r.message.find(part) != std::string::npos ? 1 : 0;
    return n;
}

size_t log_lines_equal(const std::string& message) {
    size_t n = 0;
    for (const Mirn::Test::FakeLogRecord& r : test_host().logs()) n += r.message == message ? 1 : 0;
    return n;
}

// Looks at the whole log, so a line written before the call counts too. To wait for a new one,
// pass log_count(part) + 1 as `times`.
bool wait_for_log(const std::string& part, std::chrono::milliseconds limit, size_t times) {
    return wait_until([&] { return log_count(part) >= times; }, limit);
}

TestSystem::TestSystem() {
    // The lambdas capture these copies rather than `this`, because a resolution may still be
    // sleeping on another thread when the TestSystem is destroyed.
    std::shared_ptr<Table> table = table_;
    std::shared_ptr<std::atomic<int64_t>> offset = offset_;
    const halvo_client::Instant base = base_;
    auto services = std::make_shared<halvo_client::ClientSystem>();
    // After advance() by 2 s the offset is 2,000,000,000 ns, and this returns base_ plus 2 s
    // however much real time has passed.
    services->now = [offset, base] { return base + std::chrono::nanoseconds(offset->load()); };
    services->resolve = [table](const std::string& address, std::vector<halvo_client::Endpoint>& found,
                                halvo_client::ResolveFailure& failure) {
        std::vector<std::string> answer;
        std::chrono::milliseconds pause{0};
        {
            std::lock_guard lock(table->mutex);
            // Counted before the pause, so resolutions() already sees a lookup that is still
            // sleeping.
            table->started[address] += 1;
            if (auto d = table->delays.find(address); d != table->delays.end()) pause = d->second;
        }
        // However it ends (an answer, a failure, a fault thrown), its end is noted last.
        struct Ended {
            Table& table;
            const std::string& address;
            // Takes the same non-recursive mutex as the blocks below. `ended` must stay outside
            // those blocks, so that on a return or a throw their lock is released before this
            // destructor runs; inside one of them it would deadlock.
            ~Ended() {
                std::lock_guard lock(table.mutex);
                table.ended[address] = std::chrono::steady_clock::now();
            }
        } const ended{*table, address};
        // Slept without the mutex, so the test and other lookups can use the table meanwhile.
        std::this_thread::sleep_for(pause);  // the slow name server that the test asked for
        {
            std::lock_guard lock(table->mutex);
            // Read after the pause, so an entry set while this lookup slept still decides its
            // outcome. A failure entry is looked at before any answer.
            if (auto f = table->failures.find(address); f != table->failures.end()) {
                if (f->second) throw std::runtime_error("resolver fault");
                failure = {"no such name", "Uncategorized"};
                return false;
            }
            auto it = table->answers.find(address);
            if (it == table->answers.end()) return halvo_client::resolve_with_system(address, found, failure);
            answer = it->second;
        }
        found.clear();
        // Each text is resolved by itself and one that fails is left out. An empty answer list
        // therefore gives success with no endpoints, not a failure.
        for (const std::string& text : answer) {
            std::vector<halvo_client::Endpoint> one;
            halvo_client::ResolveFailure ignored;
            if (halvo_client::resolve_with_system(text, one, ignored)) found.insert(found.end(), one.begin(), one.end());
        }
        return true;
    };
    services_ = std::move(services);
}

halvo_client::Instant TestSystem::now() const { return base_ + std::chrono::nanoseconds(offset_->load()); }

size_t TestSystem::resolutions(const std::string& address) const {
    std::lock_guard lock(table_->mutex);
    const auto it = table_->started.find(address);
    return it == table_->started.end() ? 0 : it->second;
}

std::optional<std::chrono::steady_clock::time_point> TestSystem::lastResolutionEnd(const std::string& address) const {
    std::lock_guard lock(table_->mutex);
    const auto it = table_->ended.find(address);
    if (it == table_->ended.end()) return std::nullopt;
    return it->second;
}

void TestSystem::delay(const std::string& address, std::chrono::milliseconds delay) {
    std::lock_guard lock(table_->mutex);
    table_->delays[address] = delay;
}

void TestSystem::answer(const std::string& address, std::vector<std::string> to) {
    std::lock_guard lock(table_->mutex);
    // Failures are looked up first, so without this erase an address that once failed would go on
    // failing despite its new answer.
    table_->failures.erase(address);
    table_->answers[address] = std::move(to);
}

void TestSystem::fail(const std::string& address, bool throws) {
    std::lock_guard lock(table_->mutex);
    table_->failures[address] = throws;
}

halvo_client::ClientConfig test_config(bool vehicle) {
    test_host();  // the log is in place before the first client speaks
    halvo_client::ClientConfig config = halvo_client::ClientConfig::make(
        halvo_client::id_token_method(kTestIdToken),
        vehicle ? halvo_shared::ConnectionType(halvo_shared::Unit<"Vehicle">{}) : halvo_shared::ConnectionType(halvo_shared::Unit<"Operator">{}));
    config.identity = test_pki().clientIdentity();
    return config;
}

bool authenticate(halvo_client::HalvoClient& client, const std::shared_ptr<halvo_client::ClientShared>& shared,
                  std::chrono::milliseconds limit) {
    return wait_until(
        [&] {
            // The check runs before the question is asked, and at least once even with a limit of
            // zero, since wait_until() tries its condition before it looks at the clock.
            with_update([&](const Sdk::UpdateParams& update) { client.checkConnection(update, shared, false); });
            return client.isAuthenticated();
        },
        limit);
}

}  // namespace Mirn::halvo_test
