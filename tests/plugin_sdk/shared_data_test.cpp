// Shared data, channels and web view messages between two plug-in images built from one source
// with the SDK, loaded into this process with dlopen, the creator unloaded while the other
// carries on. The CI's AddressSanitizer pass runs these too: a value or message freed by the
// wrong code, or memory of an unloaded image used, shows there.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "named_data_host.h"
#include "plugin_sdk/named_mpmc_channel.h"
#include "plugin_sdk/shared_key.h"
#include "plugins/probe_values.h"

using namespace Mirn::Sdk;
using namespace Mirn::Sdk::test;

namespace {

const std::string kProbeA = std::string(MIRN_SDK_PROBE_DIR) + "/libsdk_probe_a.so";
const std::string kProbeB = std::string(MIRN_SDK_PROBE_DIR) + "/libsdk_probe_b.so";

bool loaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

class SharedDataTest : public ::testing::Test {
protected:
    void SetUp() override { named_data_clear(); }
    void TearDown() override { named_data_clear(); }
};

TEST_F(SharedDataTest, TwoImagesShareAMapAndAChannelBeyondTheCreatorsUnloading) {
    auto a = std::make_unique<ProbeImage>(kProbeA);
    ProbeImage b(kProbeB);
    ASSERT_TRUE(*a);
    ASSERT_TRUE(b);

    const std::string mapKey = (*a)("map_open");
    EXPECT_EQ(mapKey, "probe_map_" + std::to_string(type_identity<ProbeMap>()));
    EXPECT_EQ(b("map_open"), mapKey);
    EXPECT_EQ((*a)("map_put vehicle_1 " + long_text("uuid-1")), "ok");
    EXPECT_EQ(b("map_get vehicle_1"), long_text("uuid-1"));

    // The first opening sets the capacity; the second image's larger one is ignored.
    const std::string channelKey = (*a)("chan_open 2");
    EXPECT_EQ(channelKey, "probe_channel_" + std::to_string(type_identity<std::string>()) + "_channel");
    EXPECT_EQ(b("chan_open 8"), channelKey);
    EXPECT_EQ((*a)("send " + long_text("m1")), "sent");
    EXPECT_EQ(b("send " + long_text("m2")), "sent");
    EXPECT_EQ((*a)("send " + long_text("m3")), "full:" + long_text("m3"));
    EXPECT_EQ(b("recv"), long_text("m1"));
    EXPECT_EQ((*a)("send " + long_text("m3")), "sent");

    // The creator drops everything and is unloaded: the map and the queued messages (made by its
    // code) stay with b, which reads, changes and frees them with its own code.
    a.reset();
    ASSERT_FALSE(loaded(kProbeA)) << "the probe image stayed mapped; the test would prove nothing";
    EXPECT_EQ(b("map_get vehicle_1"), long_text("uuid-1"));
    EXPECT_EQ(b("map_put vehicle_2 " + long_text("uuid-2")), "ok");
    EXPECT_EQ(b("recv"), long_text("m2"));
    EXPECT_EQ(b("recv"), long_text("m3"));
    EXPECT_EQ(b("recv"), "empty");

    // A new image finds the same map and channel.
    a = std::make_unique<ProbeImage>(kProbeA);
    EXPECT_EQ((*a)("map_open"), mapKey);
    EXPECT_EQ((*a)("map_size"), "2");
    EXPECT_EQ((*a)("chan_open 5"), channelKey);
    EXPECT_EQ((*a)("send " + long_text("m4")), "sent");
    EXPECT_EQ((*a)("send " + long_text("m5")), "sent");
    EXPECT_EQ((*a)("send " + long_text("m6")), "full:" + long_text("m6"));

    // The last sender gone: receivers take what is left, then hear that the channel is disconnected.
    EXPECT_EQ((*a)("drop_sender"), "ok");
    EXPECT_EQ(b("recv"), long_text("m4"));
    EXPECT_EQ(b("drop_sender"), "ok");
    EXPECT_EQ(b("recv"), long_text("m5"));
    EXPECT_EQ(b("recv"), "disconnected");
    EXPECT_EQ((*a)("recv"), "disconnected");

    // No receiver left: a send hands its message back.
    EXPECT_EQ(b("chan_open 1"), channelKey);
    EXPECT_EQ((*a)("drop_receiver"), "ok");
    EXPECT_EQ(b("drop_receiver"), "ok");
    EXPECT_EQ(b("send " + long_text("m7")), "disconnected:" + long_text("m7"));

    // The last holders released: the next opening starts from an empty map.
    EXPECT_EQ((*a)("map_close"), "ok");
    EXPECT_EQ(b("map_close"), "ok");
    EXPECT_EQ(b("map_open"), mapKey);
    EXPECT_EQ(b("map_size"), "0");
}

TEST_F(SharedDataTest, MessagesLeftWhenTheLastEndGoesAreFreedAndTheChannelStartsEmpty) {
    auto a = std::make_unique<ProbeImage>(kProbeA);
    ProbeImage b(kProbeB);
    ASSERT_FALSE((*a)("chan_open 4").empty());
    EXPECT_EQ((*a)("send " + long_text("left-1")), "sent");
    EXPECT_EQ((*a)("send " + long_text("left-2")), "sent");
    a.reset();
    ASSERT_FALSE(loaded(kProbeA));
    ASSERT_FALSE(b("chan_open 4").empty());
    EXPECT_EQ(b("recv"), "empty");
}

TEST_F(SharedDataTest, ALockLeftByAnExceptionIsReportedNotFatal) {
    ProbeImage a(kProbeA);
    ProbeImage b(kProbeB);
    a("map_open");
    b("map_open");
    EXPECT_EQ(a("map_throw"), "thrown");
    EXPECT_EQ(b("map_poisoned"), "poisoned");
    EXPECT_NE(b("last_report").find("failed while it held the lock"), std::string::npos) << b("last_report");
    EXPECT_EQ(b("map_get half"), "changed");
    EXPECT_EQ(b("map_poisoned clear"), "poisoned");
    EXPECT_EQ(a("map_poisoned"), "clean");

    // Poisoned again, then every holder lets go: the next value starts empty and clean.
    EXPECT_EQ(a("map_throw"), "thrown");
    EXPECT_EQ(a("map_close"), "ok");
    EXPECT_EQ(b("map_close"), "ok");
    EXPECT_NE(a("map_open"), "failed");
    EXPECT_EQ(a("map_poisoned"), "clean");
    EXPECT_EQ(a("map_size"), "0");
}

TEST_F(SharedDataTest, ForeignBytesUnderAKeyAndAMissingHostFunctionGiveAnEmptyHandle) {
    ProbeImage a(kProbeA);
    const std::string mapKey = "probe_map_" + std::to_string(type_identity<ProbeMap>());
    const std::string channelKey = "probe_channel_" + std::to_string(type_identity<std::string>()) + "_channel";

    EXPECT_EQ(a("map_open", false), "failed");
    EXPECT_EQ(a("last_report"), "This version of Mirn is too old to have the query_data function");

    named_data_publish(mapKey, {1, 2, 3, 4, 5});
    EXPECT_EQ(a("map_open"), "failed");
    EXPECT_NE(a("last_report").find("something other than a record address"), std::string::npos);

    // An address whose record is not one of ours (another layout version, or not a record).
    alignas(64) static unsigned char notARecord[64] = {};
    const void* address = notARecord;
    std::vector<uint8_t> bytes(sizeof address);
    std::memcpy(bytes.data(), &address, sizeof address);
    named_data_publish(mapKey, bytes);
    EXPECT_EQ(a("map_open"), "failed");
    EXPECT_NE(a("last_report").find("another layout version"), std::string::npos);

    // A channel under the key of a map: the kinds differ.
    named_data_clear();
    EXPECT_NE(a("chan_open 2"), "failed");
    named_data_publish(mapKey, [&] {
        const void* query = nullptr;
        named_data_host().query(channelKey.c_str(), nullptr, &query, 8);
        return std::vector<uint8_t>(static_cast<const uint8_t*>(query), static_cast<const uint8_t*>(query) + 8);
    }());
    EXPECT_EQ(a("map_open"), "failed");
    EXPECT_NE(a("last_report").find("another kind or value type"), std::string::npos);
    EXPECT_EQ(a("chan_open 0"), channelKey) << "capacity of a known channel is the first opener's";
}

TEST_F(SharedDataTest, WebviewMessagesReachTheSubscribedInstanceInOrder) {
    ProbeImage a(kProbeA);
    ProbeImage b(kProbeB);
    const std::string uuidA = "0f3a1c52-9e1b-4d0c-8a55-3c2b7d4e6f10";
    ASSERT_EQ(a("subscribe " + uuidA + " mcp_client_user_data mcp_ping"), "ok");

    struct Case {
        std::string uuid, name, json, result;
    };
    for (const Case& c : std::initializer_list<Case>{
             {uuidA, "mcp_client_user_data", R"({"vehicle":"car 1","n":1})", "queued"},
             {uuidA, "mcp_other", R"({"n":2})", "refused"},
             {"11111111-2222-3333-4444-555555555555", "mcp_client_user_data", R"({"n":3})", "refused"},
             {uuidA, "mcp_ping", "", "queued"},
             {uuidA, "mcp_client_user_data", R"([1,2,3])", "queued"},
         }) {
        SCOPED_TRACE(c.name + " " + c.json);
        EXPECT_EQ(b("deliver " + c.uuid + " " + c.name + " " + c.json), c.result);
    }
    EXPECT_EQ(a("webview_recv"), R"(mcp_client_user_data {"n":1,"vehicle":"car 1"})");
    EXPECT_EQ(a("webview_recv"), "mcp_ping none");
    EXPECT_EQ(a("webview_recv"), "mcp_client_user_data [1,2,3]");
    EXPECT_EQ(a("webview_recv"), "empty");

    // The subscriber's queue holds 16.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(b("deliver " + uuidA + " mcp_ping " + std::to_string(i)), "queued");
    EXPECT_EQ(b("deliver " + uuidA + " mcp_ping 16"), "refused");
    EXPECT_EQ(a("webview_recv"), "mcp_ping 0");

    // Unsubscribed, nothing more is queued for it.
    EXPECT_EQ(a("unsubscribe"), "ok");
    EXPECT_EQ(b("deliver " + uuidA + " mcp_ping 17"), "refused");

    // Out to the web view: nobody receives yet, then the web view side takes them in order.
    EXPECT_EQ(a("outbox_send mcp_vehicle_user_data {\"speed\":3.5}"), "refused");
    EXPECT_EQ(b("webview_side_open"), "ok");
    EXPECT_EQ(a("outbox_send mcp_vehicle_user_data {\"speed\":3.5}"), "sent");
    EXPECT_EQ(a("outbox_send mcp_vehicle_user_data"), "sent");
    EXPECT_EQ(b("webview_side_recv"), R"(mcp_vehicle_user_data {"speed":3.5})");
    EXPECT_EQ(b("webview_side_recv"), "mcp_vehicle_user_data none");
    EXPECT_EQ(b("webview_side_recv"), "empty");
}

}  // namespace
