// The host functions' buffer conventions and edge cases, called as a plug-in calls them: inside
// a call context that names the options and the parameter map; and what they do without one.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "config/log_capture.h"
#include "entity/plugin_entity/plugin_call_context.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "entity/plugin_entity/plugin_host_functions.h"
#include "generated_settings/plugin_settings.h"
#include "utils/chrono.h"

namespace Mirn {
namespace {

namespace h = plugin_host;
using ValueType = Config::PluginEntitySettingsValueType;

class PluginHostFunctions : public ::testing::Test {
protected:
    PluginHostFunctions() {
        context_.options = &options_;
        context_.pluginParams = &params_;
    }
    std::vector<Config::PluginEntitySettingsEntry> options_;
    PluginParamMap params_;
    PluginCallContext context_;
};

TEST_F(PluginHostFunctions, OptionsReadByTypeAndWrittenOverWhateverTypeTheNameHad) {
    PluginCallScope scope(context_);
    h::set_option_string("mode", "sixsix");
    int32_t number = -1;
    EXPECT_FALSE(h::get_option_int("mode", &number));  // a string is no int
    char four[4] = {'x', 'x', 'x', 'x'};
    EXPECT_TRUE(h::get_option_string("mode", four, 4));
    EXPECT_STREQ(four, "six");
    // The exact convention: a size query, then the bytes and a NUL at the buffer's end.
    int32_t length = 0;
    EXPECT_TRUE(h::get_option_string_ex("mode", nullptr, &length));
    EXPECT_EQ(length, 7);
    char exact[9];
    std::memset(exact, 'x', sizeof exact);
    length = 9;
    EXPECT_TRUE(h::get_option_string_ex("mode", exact, &length));
    EXPECT_EQ(std::string(exact, 6), "sixsix");
    EXPECT_EQ(exact[6], 'x');  // not terminated after the text...
    EXPECT_EQ(exact[8], '\0');  // ...but at the buffer's end
    length = 0;
    EXPECT_FALSE(h::get_option_string_ex("mode", exact, &length));

    h::set_option_int("mode", 3);
    ASSERT_EQ(options_.size(), 1u);
    EXPECT_EQ(options_[0].type, ValueType::int32);
    EXPECT_TRUE(h::get_option_int("mode", &number));
    EXPECT_EQ(number, 3);
    EXPECT_FALSE(h::get_option_string("mode", four, 4));
    h::set_option_float("gain", 0.5f);
    float gain = 0;
    EXPECT_TRUE(h::get_option_float("gain", &gain));
    EXPECT_EQ(gain, 0.5f);
    // Null arguments: no effect.
    h::set_option_string("mode", nullptr);
    h::set_option_int(nullptr, 1);
    EXPECT_EQ(options_.size(), 2u);
    EXPECT_FALSE(h::get_option_int("mode", nullptr));
    EXPECT_FALSE(h::get_option_string("gain", four, 0));
}

TEST_F(PluginHostFunctions, PublishedDataIsQueriedWithItsLengthChecked) {
    PluginCallScope scope(context_);
    const int32_t value = 7;
    // The program's clock counts from its first reading: make the publish time non-zero.
    time_now_ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint64_t before = time_now_ns();
    h::publish_data("key", &value, sizeof value);
    const void* data = nullptr;
    MirnPluginQueryInfo info{};
    EXPECT_EQ(h::query_data("key", &info, &data, 8), 2);
    EXPECT_EQ(h::query_data("key", &info, &data, -1), 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(*static_cast<const int32_t*>(data), 7);
    EXPECT_GE(info.time, before);
    EXPECT_LE(info.time, time_now_ns());
    EXPECT_EQ(h::query_data("other", &info, &data, -1), 1);
    EXPECT_EQ(h::query_data(nullptr, &info, &data, -1), 3);
    EXPECT_EQ(h::query_data("key", &info, nullptr, -1), 3);
    h::publish_data("key", nullptr, 4);  // nothing
    h::publish_data("key", &value, -1);  // nothing
    EXPECT_EQ(params_["key"].value.size(), 4u);
    // A reader asking for any size stops at the first zero byte: one follows the bytes even when
    // the value has none of its own.
    const char text[3] = {'a', 'b', 'c'};
    h::publish_data("text", text, sizeof text);
    ASSERT_EQ(h::query_data("text", &info, &data, -1), 0);
    EXPECT_EQ(static_cast<const char*>(data)[3], '\0');
}

TEST_F(PluginHostFunctions, OutsideAPhaseCallNothingHappens) {
    // A plug-in thread of its own has no call context.
    int32_t number = 0;
    h::set_option_int("x", 1);
    EXPECT_FALSE(h::get_option_int("x", &number));
    EXPECT_TRUE(options_.empty());
    const void* data = nullptr;
    EXPECT_EQ(h::query_data("x", nullptr, &data, -1), 1);
    EXPECT_EQ(h::com_channel_message_count("a:b"), 0);
    uint8_t uuid[16];
    std::memset(uuid, 0xAB, sizeof uuid);
    EXPECT_TRUE(h::instance_uuid(uuid));
    EXPECT_EQ(uuid[0], 0);  // no entity: the nil id
    EXPECT_FALSE(h::instance_uuid(nullptr));
}

TEST_F(PluginHostFunctions, AnOversizedComMessageIsDroppedWithAnError) {
    PluginCallScope scope(context_);
    TestUtil::LogCapture log;
    std::vector<uint8_t> big(65536, 1);
    h::com_channel_send_message_raw("id", big.data(), 65536);
    EXPECT_TRUE(log.has("Com Channel message (id) larger than max message size, message is dropped!, (Message size: "
                        "65536, Max: 65535)",
                        "error"))
        << log.dump();
    h::com_channel_send_message_raw("id", big.data(), 0);
    h::com_channel_send_message_raw("id", nullptr, 5);
    EXPECT_EQ(log.count("larger than max"), 1);
    EXPECT_EQ(h::com_channel_max_message_size(), 65535);
    int32_t length = 5;
    EXPECT_FALSE(h::com_channel_last_var_size_msg(nullptr, nullptr, &length));
    EXPECT_FALSE(h::com_channel_var_size_msg("id", -1, nullptr, &length));
}

TEST(PluginCrashTexts, CaptionAndQuestion) {
    EXPECT_EQ(plugin_crash_caption("Cam", "-"), "Plugin \"Cam\" has crashed (-)");
    EXPECT_EQ(plugin_crash_text("Cam", "draw", "INT_DIVIDE_BY_ZERO"),
              "Plugin \"Cam\" has crashed in draw.\n\nCause: INT_DIVIDE_BY_ZERO\n\nClose application?\n(Strongly "
              "recommended)");
    // Texts are cut to the question's 4096-byte buffers.
    EXPECT_EQ(plugin_crash_caption(std::string(5000, 'a'), "-").size(), 4095u);
}

}  // namespace
}  // namespace Mirn
