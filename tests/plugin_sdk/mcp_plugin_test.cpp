// The control pipeline plug-in mcp.so in the fake host: its registration bytes, a second
// registration of the same image, init on a host without the application type, the two roles and
// the playback queue.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "plugin_sdk/support/fake_host.h"

namespace Mirn::Test {
namespace {

class McpPlugin : public testing::Test {
protected:
    void SetUp() override {
        index_ = host_.load(MIRN_MCP_PLUGIN);
        ASSERT_GE(index_, 0) << host_.lastError();
    }
    FakeHost::Instance instantiate() {
        EXPECT_EQ(host_.plugin(index_).globalEntities.size(), 1u);
        return host_.instantiate(host_.plugin(index_).globalEntities.at(0));
    }
    bool guiShows(FakeHost::Instance& mcp, const std::string& text) {
        host_.clearLogs();
        host_.gui(mcp);
        for (const std::string& call : host_.calls())
            if (call == "label %s|" + text) return true;
        return false;
    }

    FakeHost host_{0};
    int index_ = -1;
};

TEST_F(McpPlugin, RegistersOneGlobalEntityWithItsFixedBytes) {
    const FakePlugin& plugin = host_.plugin(index_);
    EXPECT_TRUE(plugin.entityTypes.empty());
    ASSERT_EQ(plugin.globalEntities.size(), 1u);
    const MirnPluginRegistration& r = plugin.globalEntities[0];
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    const std::string uuid = "2de7c4c4-8cb6-48f1-a59d-bc3007d9df22";
    const std::string name = "Mirn Control Pipeline";
    EXPECT_EQ(std::memcmp(bytes, uuid.c_str(), uuid.size() + 1), 0);
    EXPECT_EQ(std::memcmp(bytes + 37, name.c_str(), name.size() + 1), 0);
    // Callbacks at 72 (init), 80 (shutdown), 88 (update), 96 (draw), 104 (gui), 112 (playback data).
    for (size_t offset = 72; offset <= 112; offset += 8) {
        void* callback = nullptr;
        std::memcpy(&callback, bytes + offset, 8);
        EXPECT_NE(callback, nullptr) << offset;
    }
    // Everything else is zero: the rest of both texts, save and load state, the state size.
    for (size_t i = 0; i < sizeof r; ++i) {
        const bool text = i <= uuid.size() || (i >= 37 && i <= 37 + name.size());
        const bool callback = i >= 72 && i < 120;
        if (!text && !callback) { EXPECT_EQ(bytes[i], 0) << "byte " << i; }
    }
    EXPECT_EQ(r.state_size, 0u);
    auto version = reinterpret_cast<MirnPluginVersionFn>(dlsym(plugin.handle, MIRN_PLUGIN_VERSION_EXPORT));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 13);
    EXPECT_EQ(version(), 13);
}

TEST_F(McpPlugin, ASecondRegistrationOfTheSameImageReportsItWasLoadedTwiceAndRegistersNothing) {
    host_.clearLogs();
    host_.registerAgain(index_);
    EXPECT_EQ(host_.plugin(index_).globalEntities.size(), 1u);
    const std::vector<FakeLogRecord> logs = host_.logs();
    ASSERT_EQ(logs.size(), 1u) << host_.logText();
    EXPECT_EQ(logs[0].message,
              "Failed to initialize logger, this is likely because the plugin was loaded twice. Check your plugin load "
              "paths.");
    EXPECT_EQ(logs[0].level, 4);
    // A second copy of the file is another image: it registers normally.
    const int copy = host_.load(MIRN_MCP_PLUGIN);
    ASSERT_GE(copy, 0);
    EXPECT_EQ(host_.plugin(copy).globalEntities.size(), 1u);
}

TEST_F(McpPlugin, InitWithoutTheApplicationTypeIsContainedAndMarksTheEntityCrashed) {
    FakeHost::Instance mcp = instantiate();
    host_.clearLogs();
    host_.emptyInit.insert(offsetof(MirnPluginInitParams, get_application_type));
    host_.init(mcp);
    const std::vector<FakeLogRecord> logs = host_.logs();
    ASSERT_EQ(logs.size(), 3u) << host_.logText();
    for (const FakeLogRecord& r : logs) {
        EXPECT_EQ(r.target, "mcp");
        EXPECT_EQ(r.level, 4);
    }
    EXPECT_NE(logs[0].message.find("This version of Mirn is too old to have the get_application_type function"),
              std::string::npos);
    EXPECT_EQ(logs[1].message.rfind("backtrace ", 0), 0u);
    EXPECT_EQ(logs[2].message, "Panic occurred in Mirn Control Pipeline Init");
    EXPECT_EQ(host_.crashes(), 1);
    EXPECT_EQ(mcp.instance, nullptr);
    // Without state the other callbacks do nothing.
    host_.update(mcp);
    EXPECT_FALSE(guiShows(mcp, "Operator station"));
    host_.shutdown(mcp);
    EXPECT_EQ(host_.crashes(), 1);
}

TEST_F(McpPlugin, BuildsTheOperatorRoleOnAnOperatorStationAndTheVehicleRoleElsewhere) {
    for (int32_t type : {0, 1}) {
        host_.applicationType = type;
        FakeHost::Instance mcp = instantiate();
        host_.init(mcp);
        ASSERT_NE(mcp.instance, nullptr);
        host_.update(mcp);
        EXPECT_TRUE(guiShows(mcp, type == 0 ? "Operator station" : "Vehicle")) << type;
        host_.shutdown(mcp);
        EXPECT_EQ(mcp.instance, nullptr);
    }
    EXPECT_EQ(host_.crashes(), 0);
}

TEST_F(McpPlugin, TheOperatorCountsTheScenesRemoteStreamers) {
    for (const char* type : {"Remote Streamer", "2D Video", "Remote Streamer"}) {
        FakeEntity e;
        e.id[0] = static_cast<uint8_t>(host_.entities.size() + 1);
        e.typeName = type;
        host_.entities.push_back(e);
    }
    host_.entities.push_back(FakeEntity{});  // a near miss of the name does not count
    host_.entities.back().id[0] = 9;
    host_.entities.back().typeName = "Remote Streamer ";
    FakeHost::Instance mcp = instantiate();
    host_.init(mcp);
    host_.update(mcp);
    EXPECT_TRUE(guiShows(mcp, "Found 2 remote streamers but MCP without halvo only supports 1")) << testing::PrintToString(host_.calls());
    host_.shutdown(mcp);
    EXPECT_EQ(host_.crashes(), 0);
}

TEST_F(McpPlugin, QueuesRecordedBlocksUpTo128AndDropsTheRest) {
    FakeHost::Instance mcp = instantiate();
    host_.init(mcp);
    host_.playback(mcp, {});  // an empty block is a block
    for (int i = 0; i < 130; ++i) host_.playback(mcp, std::vector<uint8_t>(static_cast<size_t>(i % 7 + 1), 0xAB));
    EXPECT_TRUE(guiShows(mcp, "Recorded blocks waiting: 128")) << testing::PrintToString(host_.calls());
    host_.shutdown(mcp);
}

}  // namespace
}  // namespace Mirn::Test
