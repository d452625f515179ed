// The Halvo plug-in image in the fake host: its registration, the role it takes from the
// application kind, a fault while the role is made, and the bounded playback queue.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

#include "plugins/halvo/halvo_plugin/plugin/plugin_state.h"
#include "plugins/halvo/halvo_plugin/plugin_env.h"

namespace Mirn::halvo_test {
namespace {

using Mirn::Test::FakeHost;

class HalvoPluginImage : public testing::Test {
protected:
    void SetUp() override {
        index_ = host_.load(MIRN_HALVO_PLUGIN);
        ASSERT_GE(index_, 0) << host_.lastError();
    }
    void TearDown() override { host_.unload(index_); }
    FakeHost::Instance instantiate() { return host_.instantiate(host_.plugin(index_).globalEntities.at(0)); }
    size_t crashes(const std::string& text) {
        size_t n = 0;
        for (const auto& r : host_.logs()) n += r.message == text ? 1 : 0;
        return n;
    }

    PluginEnv env_;
    FakeHost& host_ = fresh_host();
    const int crashes0_ = host_.crashes();
    int index_ = -1;
};

TEST_F(HalvoPluginImage, RegistersHalvoClientAsOneGlobalEntityOfVersion13) {
    const auto& plugin = host_.plugin(index_);
    EXPECT_TRUE(plugin.entityTypes.empty());
    ASSERT_EQ(plugin.globalEntities.size(), 1u);
    const MirnPluginRegistration& r = plugin.globalEntities[0];
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    const std::string uuid = "4a1e4382-1d26-445a-8218-b320ed56ed69";
    const std::string name = "Halvo Client";
    EXPECT_EQ(std::memcmp(bytes, uuid.c_str(), uuid.size() + 1), 0);
    EXPECT_EQ(std::memcmp(bytes + 37, name.c_str(), name.size() + 1), 0);
    for (size_t i = 37 + name.size(); i < 72; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_NE(r.init, nullptr);
    EXPECT_NE(r.shutdown, nullptr);
    EXPECT_NE(r.update, nullptr);
    EXPECT_NE(r.draw, nullptr);
    EXPECT_NE(r.gui, nullptr);
    EXPECT_NE(r.playback_data, nullptr);
    EXPECT_EQ(r.save_state, nullptr);
    EXPECT_EQ(r.load_state, nullptr);
    EXPECT_EQ(r.state_size, 0u);
    auto version = reinterpret_cast<MirnPluginVersionFn>(dlsym(plugin.handle, MIRN_PLUGIN_VERSION_EXPORT));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 13);
}

TEST_F(HalvoPluginImage, TakesTheVehicleRoleOnAStreamerAndTheOperatorRoleOnAStation) {
    struct Case {
        int32_t kind;
        bool vehicle;
    };
    for (const Case c : {Case{2, true}, Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(c.kind);
        fresh_host(c.kind);
        FakeHost::Instance entity = instantiate();
        host_.init(entity);
        ASSERT_NE(entity.instance, nullptr);
        host_.update(entity);
        host_.gui(entity);
        // Both panels start with the server address; only the operator's has the overlay's switch,
        // and only the vehicle's says that without credentials it has no client.
        EXPECT_FALSE(calls_starting(host_, "input_text Server Address").empty());
        EXPECT_EQ(has_call(host_, "checkbox Hide Connection UI 0"), !c.vehicle);
        EXPECT_EQ(has_call(host_, "checkbox Enable Automatic Upload 0"), !c.vehicle);
        EXPECT_EQ(has_call(host_, "label %s|Failed to init Halvo Client, see log"), c.vehicle);
        EXPECT_EQ(std::filesystem::exists(env_.root() + "/run/mirn_halvo/keys_streamer"), c.vehicle);
        EXPECT_EQ(std::filesystem::exists(env_.root() + "/run/mirn_halvo/keys_player"), !c.vehicle);
        EXPECT_EQ(host_.crashes(), crashes0_);
        host_.shutdown(entity);
        EXPECT_FALSE(std::filesystem::exists(env_.root() + "/run/mirn_halvo/keys_player"));
        EXPECT_FALSE(std::filesystem::exists(env_.root() + "/run/mirn_halvo/keys_streamer"));
    }
}

TEST_F(HalvoPluginImage, AFaultWhileTheRoleIsMadeIsReportedOnceAndLeavesAQuietInstance) {
    host_.emptyInit.insert(offsetof(MirnPluginInitParams, get_application_type));
    FakeHost::Instance entity = instantiate();
    host_.init(entity);
    ASSERT_NE(entity.instance, nullptr);  // an instance exists all the same
    EXPECT_EQ(host_.crashes(), crashes0_ + 1);
    EXPECT_EQ(crashes("Panic occurred in Halvo Client Init"), 1u) << host_.logText();
    const std::vector<Mirn::Test::FakeLogRecord> logs = host_.logs();
    ASSERT_GE(logs.size(), 3u);
    EXPECT_NE(logs[0].message.find("This version of Mirn is too old to have the get_application_type function"),
              std::string::npos);
    EXPECT_EQ(logs[1].message.rfind("backtrace ", 0), 0u);
    host_.clearLogs();
    host_.update(entity);
    host_.gui(entity);
    EXPECT_TRUE(host_.calls().empty());  // update and gui return at once
    host_.shutdown(entity);
    EXPECT_EQ(host_.crashes(), crashes0_ + 1);
}

TEST_F(HalvoPluginImage, TakesAnyNumberOfPlaybackBlocks) {
    FakeHost::Instance entity = instantiate();
    host_.init(entity);
    for (int i = 0; i < 300; ++i) host_.playback(entity, std::vector<uint8_t>(static_cast<size_t>(i % 7), 0x5A));
    host_.playback(entity, {});
    host_.shutdown(entity);
    EXPECT_EQ(host_.crashes(), crashes0_);
}

// The entry's own queue, driven in this process: of a playback only the first 128 blocks stay.
TEST(HalvoPluginState, KeepsTheFirst128PlaybackBlocksAndDropsTheRest) {
    PluginEnv env;
    FakeHost& host = fresh_host(2);
    void* instance = nullptr;
    host.withInit([&](MirnPluginInitParams* record) {
        halvo_plugin::init(record);
        instance = record->instance;
    });
    ASSERT_NE(instance, nullptr);
    auto* state = static_cast<halvo_plugin::PluginState*>(instance);
    ASSERT_TRUE(std::holds_alternative<halvo_plugin::Streamer>(state->role));
    std::vector<uint8_t> block(16, 1);
    for (int i = 0; i < 129; ++i) {
        MirnPluginPlaybackData data{instance, block.data(), static_cast<int32_t>(block.size()), 0};
        halvo_plugin::playback_data(&data);
        EXPECT_EQ(state->inbound.size(), std::min(i + 1, 128)) << "block " << i + 1;
    }
    MirnPluginShutdownParams shutdown{};
    shutdown.instance = instance;
    halvo_plugin::shutdown(&shutdown);
}

}  // namespace
}  // namespace Mirn::halvo_test
