// Control and feedback messages on the wire, their readers' cases, and the fault bit sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/mcp/mcp_shared/messages.h"
#include "plugins/mcp/mcp_shared/test_bytes.h"

namespace {

using namespace Mirn::mcp;
using Mirn::TestUtil::Bytes;
using Mirn::TestUtil::cat;

TEST(McpMessages, ControlMessageBytes) {
    const Bytes empty = encode_control_message(ControlMessage{});
    EXPECT_EQ(empty, cat({0xA7, 0x65, "magic", 0x19, 0x45, 0xFE, 0x71, "ack_time_returned", 0x00, 0x75,
                          "ack_time_returned_mac", 0x00, 0x65, "fault", 0x00, 0x72, "operator_timestamp", 0x00, 0x70,
                          "controller_input", 0xF6, 0x70, "client_user_data", 0xF6}));

    ControlMessage full;
    full.ack_time_returned = 1000;
    full.ack_time_returned_mac = 0xDEADBEEF;
    full.fault = 1;
    full.operator_timestamp = 70000;
    full.controller_input = Controller{};
    full.controller_input->axes.right_x = 0.1f;
    full.client_user_data = ClientUserDataBackComp{nlohmann::json::parse(R"({"b": [1, -2], "a": "x"})"), 0, 0};
    const Bytes bytes = encode_control_message(full);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 10), (Bytes{0xA7, 0x65, 0x6D, 0x61, 0x67, 0x69, 0x63, 0x19, 0x45, 0xFE}));
    std::string error;
    const auto back = decode_control_message(bytes, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, full);
    EXPECT_LE(bytes.size(), 4096u);
}

TEST(McpMessages, FeedbackMessageBytes) {
    const Bytes bytes = encode_feedback_message(FeedbackMessage{});
    EXPECT_EQ(bytes, cat({0xA6, 0x65, "magic", 0x19, 0xB2, 0x0F, 0x6F, "receiver_faults", 0x00, 0x78, 0x1B,
                          "operator_timestamp_returned", 0x00, 0x6F, "missing_cameras", 0xF6, 0x71, "vehicle_user_data",
                          0xF6, 0x71, "last_remote_input", 0xF6}));
}

TEST(McpMessages, ReaderCases) {
    struct Case {
        Bytes bytes;
        std::string_view error;  // empty: decodes
    };
    const Bytes required = cat({0x65, "magic", 0x19, 0xB2, 0x0F, 0x6F, "receiver_faults", 0x18, 0x20, 0x78, 0x1B,
                                "operator_timestamp_returned", 0x05});
    auto map = [&](int header, Bytes tail) {
        Bytes b{static_cast<uint8_t>(header)};
        b.insert(b.end(), required.begin(), required.end());
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    for (const Case& c : std::initializer_list<Case>{
             {map(0xA3, {}), ""},
             {map(0xA4, cat({0x67, "unknown", 0x82, 0x01, 0xA1, 0x61, "k", 0xF5})), ""},
             {map(0xA4, cat({0x65, "magic", 0x00})), "duplicate field `magic`"},
             {map(0xA4, cat({0x6F, "missing_cameras", 0x81, 0x63, "cam"})), ""},
             {map(0xA4, cat({0x6F, "missing_cameras", 0xF7})), ""},
             {cat({0xA2, 0x65, "magic", 0x19, 0xB2, 0x0F, 0x78, 0x1B, "operator_timestamp_returned", 0x05}),
              "missing field `receiver_faults`"},
             {cat({0xA3, 0x45, "magic", 0x19, 0xB2, 0x0F, 0x4F, "receiver_faults", 0x18, 0x20, 0x58, 0x1B,
                   "operator_timestamp_returned", 0x05}),
              ""},
             {map(0xA4, cat({0x71, "last_remote_input", 0xA1, 0x67, "buttons", 0xA0})), "missing field"},
             {cat({0xA1, 0x65, "magic", 0x1A, 0x00, 0x01, 0x00, 0x00}), "expected u16"},
         }) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        std::string error;
        const auto message = decode_feedback_message(c.bytes, &error);
        EXPECT_EQ(message.has_value(), c.error.empty()) << error;
        if (!c.error.empty()) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
        if (message) {
            EXPECT_EQ(message->magic, kFeedbackMagic);
            EXPECT_EQ(message->receiver_faults, 32u);
            EXPECT_EQ(message->operator_timestamp_returned, 5u);
            EXPECT_FALSE(message->vehicle_user_data || message->last_remote_input);
        }
    }

    std::string error;
    EXPECT_FALSE(decode_control_message(cat({0xA1, 0x65, "magic", 0x19, 0x45, 0xFE}), &error));
    EXPECT_EQ(error, "missing field `ack_time_returned`");
    EXPECT_FALSE(decode_control_message(cat({0xA1, 0x65, "fault", 0x19, 0x01, 0x00}), &error));
    EXPECT_NE(error.find("expected u8"), std::string::npos) << error;
}

TEST(McpMessages, FaultKindKIsBitKPlusOne) {
    struct Case {
        uint32_t bit;
        std::string_view name;
    };
    const std::vector<Case> sender = {{2, "Input Lost"}, {4, "No Feedback Data"}, {8, "Vehicle Control Disabled"}};
    const std::vector<Case> receiver = {{2, "Camera Lost"},      {4, "Vehicle Not Responding"},
                                        {8, "No Control Messages"}, {16, "Streamer Slow"},
                                        {32, "High Latency"},    {64, "Operator Station Has Error"},
                                        {128, "Latency Loop Not Closed"}, {256, "Internal Error (1)"}};
    for (size_t k = 0; k < sender.size(); ++k) {
        EXPECT_EQ(fault_bit(static_cast<SenderFault>(k)), sender[k].bit);
        EXPECT_EQ(fault_name(static_cast<SenderFault>(k)), sender[k].name);
    }
    for (size_t k = 0; k < receiver.size(); ++k) {
        EXPECT_EQ(fault_bit(static_cast<ReceiverFault>(k)), receiver[k].bit);
        EXPECT_EQ(fault_name(static_cast<ReceiverFault>(k)), receiver[k].name);
    }
    EXPECT_EQ(receiver_fault_names(32 | 128 | 1 | 0x10000), (std::vector<std::string>{"High Latency", "Latency Loop Not Closed"}));
    EXPECT_EQ(sender_fault_names(0xFFFFFFFF).size(), 3u);
    EXPECT_EQ(client_data_source_name(ClientDataSource::TCP), "TCP");
    EXPECT_EQ(client_data_source_name(ClientDataSource::Webview), "Webview");
    EXPECT_EQ(client_data_source_name(ClientDataSource::Plugin), "Plugin");
}

}  // namespace
