#pragma once
// What the operator tests share: the operator side in this process on the fake host (kind 0)
// with the deployment's credentials, the fake Halvo service as its peer (its address as the
// named data "halvo_address") and a temporary-files folder of the test's own; the operator's
// clock moves only when the test says. Readers of the service's log and the fake host's data.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plugin_sdk/named_mpmc_channel.h"
#include "plugin_sdk/webview_user_message.h"
#include "plugins/halvo/halvo_client/session_support.h"
#include "plugins/halvo/halvo_plugin/player/player.h"
#include "plugins/halvo/halvo_plugin/plugin_env.h"
#include "plugins/halvo/halvo_shared/support.h"
#include "plugins/halvo/support/peer_requests.h"
#include "utils/plain/uuid_text.h"

namespace Mirn::halvo_test {

using halvo_plugin::Player;
using namespace std::chrono_literals;

// The operator's web-view subscription: the fake host's init records name no instance.
inline constexpr const char* kSelf = "00000000-0000-0000-0000-000000000000";

inline std::string id_text(const std::array<uint8_t, 16>& id) {
    char text[kUuidTextLength + 1];
    uuid_text_write(id.data(), text);
    return text;
}

class OperatorFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer_.ok());
        env_.writeCredentials();
        std::filesystem::create_directories(env_.root() + "/tmp");
        if (const char* before = std::getenv("TMPDIR")) tmpdirBefore_ = before;
        ::setenv("TMPDIR", (env_.root() + "/tmp").c_str(), 1);
        const std::string address = peer_.address();
        host_.publish("halvo_address", address.c_str(), address.size() + 1);
        host_.entities.clear();
        host_.addedEntityTexts.clear();
        host_.settingsInt.clear();
        host_.projectDirectory.reset();
        host_.unsavedChanges = false;
        host_.closedProjects = 0;
        host_.refuseEntities = false;
    }
    void TearDown() override {
        if (player_) player_->shutdown();
        player_.reset();
        host_.sharedData().erase("halvo_address");
        host_.projectDirectory.reset();
        host_.projectPath.reset();
        host_.onSave = nullptr;
        if (tmpdirBefore_) ::setenv("TMPDIR", tmpdirBefore_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    void create() {
        Player::Options options;
        options.now = [this] { return clock_; };
        host_.withInit([&](MirnPluginInitParams* r) { player_.emplace(Sdk::InitParams(r), options); });
    }
    void frame() {
        host_.withUpdate([&](MirnPluginUpdateParams* r) { player_->update(Sdk::UpdateParams(r)); });
    }
    bool frames(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
        return wait_until(
            [&] {
                frame();
                return condition();
            },
            limit);
    }
    // Created, with an authenticated client.
    void start() {
        create();
        ASSERT_TRUE(frames([&] { return player_->client() != nullptr && player_->client()->isAuthenticated(); }))
            << host_.logText();
    }
    // Asks for "Zeta" on the named channel (the service accepting one link without a project)
    // and waits until its session's links are set up; the entity's id text.
    std::string connectZeta() {
        peer_.command("control accept 1 once no-project");
        start();
        sendOn("halvo_connect", "Zeta");
        const bool up = frames([&] {
            return !player_->controlConnections().empty() && player_->controlConnections()[0].links.linksEstablished;
        });
        EXPECT_TRUE(up) << host_.logText();
        return up ? player_->controlConnections()[0].links.entity.value_or("") : std::string();
    }
    template <class Body>
    void withNamedData(Body&& body) {
        host_.withUpdate([&](MirnPluginUpdateParams* r) { body(Sdk::HostNamedData::of(*r)); });
    }
    void sendOn(const char* channel, const std::string& text) {
        withNamedData([&](const Sdk::HostNamedData& named) {
            auto ends = Sdk::NamedMpmcChannel<std::string>::New::create(named, channel, 4);
            ASSERT_TRUE(ends);
            ASSERT_FALSE(ends.sender.send(text));
        });
    }
    void toWebview(const std::string& name, std::optional<nlohmann::json> data) {
        withNamedData([&](const Sdk::HostNamedData& named) {
            ASSERT_TRUE(Sdk::deliver_webview_user_message(named, kSelf, {name, std::move(data)}));
        });
    }
    std::string published(const std::string& key) const {
        const std::optional<std::vector<uint8_t>> bytes = host_.query(key);
        if (!bytes) return "<none>";
        return std::string(bytes->begin(), bytes->end());
    }
    size_t controlRequests() const { return sent_of<halvo_shared::ControlVehicleByNameRequest>(peer_).size(); }

    PluginEnv env_;
    FakeHalvoPeer peer_;
    Mirn::Test::FakeHost& host_ = fresh_host(0);
    halvo_plugin::MonoTime clock_ = halvo_plugin::MonoClock::now() + 1h;
    std::optional<Player> player_;
    std::optional<std::string> tmpdirBefore_;
};

}  // namespace Mirn::halvo_test
