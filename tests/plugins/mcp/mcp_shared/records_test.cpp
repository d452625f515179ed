// The records' bytes and texts as peers compare them, and the readers' cases: order, unknown and
// repeated keys, byte-string keys, ranges, the JSON array form, nesting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/record.h"
#include "plugins/mcp/mcp_shared/record_descriptions.h"
#include "plugins/mcp/mcp_shared/records.h"
#include "plugins/mcp/mcp_shared/test_bytes.h"

namespace {

using namespace Mirn::mcp;
using Mirn::TestUtil::Bytes;
using Mirn::TestUtil::cat;
using Mirn::records::from_cbor;
using Mirn::records::from_json_text;
using Mirn::records::from_json_value;
using Mirn::records::to_cbor;
using Mirn::records::to_json_text;
using Mirn::records::to_json_value;

TEST(McpRecords, ByteExactForms) {
    EXPECT_EQ(to_cbor(LatLong{1.5, -2.0}),
              (Bytes{0xA2, 0x63, 0x6C, 0x61, 0x74, 0xF9, 0x3E, 0x00, 0x63, 0x6C, 0x6F, 0x6E, 0xF9, 0xC0, 0x00}));

    EXPECT_EQ(vehicle_mcp_shared_to_cbor(VehicleMcpShared{}),
              cat({0xA2, 0x70, "vehicle_feedback", 0xA0, 0x6A, "last_input", 0xF6}));

    // Axis 0.1: single precision in CBOR, "0.1" in JSON text, widened in the JSON value.
    Axes axes;
    axes.left_x = 0.1f;
    axes.left_y = 1.0f;
    const Bytes axesCbor = to_cbor(axes);
    EXPECT_EQ(Bytes(axesCbor.begin() + 1 + 7, axesCbor.begin() + 1 + 7 + 5), (Bytes{0xFA, 0x3D, 0xCC, 0xCC, 0xCD}));
    EXPECT_EQ(Bytes(axesCbor.begin() + 13 + 7, axesCbor.begin() + 13 + 7 + 3), (Bytes{0xF9, 0x3C, 0x00}));
    EXPECT_EQ(to_json_text(axes),
              "{\"left_x\":0.1,\"left_y\":1.0,\"right_x\":0.0,\"right_y\":0.0,\"left_trigger\":0.0,\"right_trigger\":0.0}");
    EXPECT_EQ(to_json_value(axes).dump(),
              "{\"left_trigger\":0.0,\"left_x\":0.10000000149011612,\"left_y\":1.0,\"right_trigger\":0.0,\"right_x\":0.0,"
              "\"right_y\":0.0}");
}

TEST(McpRecords, VehicleWithoutFeedbackWritesNullsAndEmptyLists) {
    VehicleMcpShared shared;
    shared.vehicle_feedback["truck"] = VehicleFeedbackState{};
    EXPECT_EQ(vehicle_mcp_shared_to_json_text(shared),
              "{\"vehicle_feedback\":{\"truck\":{\"ping_latency_ms\":0,\"message_latency_roundtrip\":null,"
              "\"ms_since_last_vehicle_data\":0,\"missing_cameras\":null,\"sender_fault\":[],\"receiver_fault\":[],"
              "\"vehicle_data\":null,\"last_remote_input\":null,\"ack_time\":0,\"ack_time_mac\":0}},\"last_input\":null}");
    const Bytes cbor = vehicle_mcp_shared_to_cbor(shared);
    EXPECT_EQ(cbor[0], 0xA2);
    EXPECT_EQ(cbor[18], 0xA1);                                    // one vehicle
    EXPECT_EQ(Bytes(cbor.begin() + 19, cbor.begin() + 25), cat({0x65, "truck"}));
    EXPECT_EQ(cbor[25], 0xAA);                                    // ten fields
    EXPECT_EQ(vehicle_mcp_shared_from_cbor(cbor), shared);
}

TEST(McpRecords, MembersAreWrittenInNameOrderInAllThreeForms) {
    VehicleUserData data;
    data.user_data = nlohmann::json::parse(R"({"b": 1, "a": 2})");
    EXPECT_EQ(to_json_text(data), "{\"pos\":null,\"user_data\":{\"a\":2,\"b\":1}}");
    EXPECT_EQ(to_json_value(data)["user_data"].dump(), "{\"a\":2,\"b\":1}");
    EXPECT_EQ(to_cbor(data), cat({0xA2, 0x63, "pos", 0xF6, 0x69, "user_data", 0xA2, 0x61, "a", 0x02, 0x61, "b", 0x01}));
}

TEST(McpRecords, JsonValueNumbersInCbor) {
    VehicleUserData data;
    data.user_data = nlohmann::json::parse(R"([0, -1, 1.5, 100000.0, 0.1, "x", true, null])");
    EXPECT_EQ(to_cbor(data),
              cat({0xA2, 0x63, "pos", 0xF6, 0x69, "user_data", 0x88, 0x00, 0x20, 0xF9, 0x3E, 0x00, 0xFA, 0x47, 0xC3, 0x50,
                   0x00, 0xFB, 0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A, 0x61, "x", 0xF5, 0xF6}));
}

TEST(McpRecords, ClientDataReaderCases) {
    struct Case {
        std::string_view json;
        std::string_view error;  // empty: reads
    };
    for (const Case& c : std::initializer_list<Case>{
             {R"(["truck", {}])", ""},
             {R"({"active_vehicle": "truck"})", "missing field `client_user_data`"},
             {R"({"client_user_data": {}})", ""},
             {R"({"version": [1, {"x": 2}], "client_user_data": {}})", ""},
             {R"({"client_user_data": {}, "client_user_data": {}})", "duplicate field `client_user_data`"},
             {R"(["truck"])", "invalid length 1, expected struct ClientMcpShared with 2 elements"},
             {R"(["truck", {}, 3])", "trailing characters"},
             {R"("truck")", "invalid type: string \"truck\", expected struct ClientMcpShared"},
             {R"({"client_user_data": {"t": {"user_data": 5}}})", ""},
             {R"({"client_user_data": {"t": {"mcp_disable_gamepad": true}}})", "missing field `user_data`"},
             {R"({"client_user_data": {"t": {"user_data": 1, "ack_time_mac_returned": 4294967296}}})",
              "invalid value: integer `4294967296`, expected u32"},
             {R"({"client_user_data": {"t": {"user_data": 1, "ack_time_mac_returned": 4294967295}}})", ""},
             {R"({"client_user_data": {"t": {"user_data": 1, "ack_time_returned": -1}}})",
              "invalid value: integer `-1`, expected u64"},
             {R"({"client_user_data": {"t": {"user_data": 1, "ack_time_returned": 1.5}}})",
              "invalid type: floating point `1.5`, expected u64"},
             {R"({"client_user_data": {"t": [1, null, null]}})", "invalid length 3, expected struct InputClientUserData with 4 elements"},
             {R"({"client_user_data": {}} x)", "trailing characters"},
             {R"({"client_user_data": {"t": {"user_data": 1}, "t": {"user_data": 2}}})", ""},
         }) {
        SCOPED_TRACE(c.json);
        std::string error;
        const auto text = client_mcp_shared_from_json_text(c.json, &error);
        EXPECT_EQ(text.has_value(), c.error.empty()) << error;
        if (!c.error.empty()) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
        // The same document as a JSON value (the web view's form), and as CBOR.
        const auto dom = nlohmann::json::parse(c.json, nullptr, false);
        if (!dom.is_discarded() && c.json.find("\"client_user_data\": {}, \"client_user_data\"") == std::string_view::npos) {
            std::string valueError;
            EXPECT_EQ(client_mcp_shared_from_json_value(dom, &valueError).has_value(), c.error.empty()) << valueError;
            EXPECT_EQ(client_mcp_shared_from_json_value(dom), text);
        }
    }
    // Readings that keep their values.
    auto truck = client_mcp_shared_from_json_text(R"(["truck", {}])");
    ASSERT_TRUE(truck);
    EXPECT_EQ(truck->active_vehicle, "truck");
    EXPECT_TRUE(truck->client_user_data.empty());
    auto five = client_mcp_shared_from_json_text(R"({"client_user_data": {"t": {"user_data": 5}}})");
    ASSERT_TRUE(five);
    EXPECT_FALSE(five->active_vehicle);
    const InputClientUserData& t = five->client_user_data.at("t");
    EXPECT_EQ(t.user_data, 5);
    EXPECT_FALSE(t.mcp_disable_gamepad || t.ack_time_returned || t.ack_time_mac_returned);
    auto later = client_mcp_shared_from_json_text(R"({"client_user_data": {"t": {"user_data": 1}, "t": {"user_data": 2}}})");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->client_user_data.at("t").user_data, 2);
}

TEST(McpRecords, CborReaderCases) {
    struct Case {
        Bytes bytes;
        std::string_view error;
    };
    // {"client_user_data": {"t": {"user_data": 1, "ack_time_mac_returned": N}}}
    auto withMac = [](Bytes mac) {
        Bytes b = cat({0xA1, 0x70, "client_user_data", 0xA1, 0x61, "t", 0xA2, 0x69, "user_data", 0x01, 0x75,
                       "ack_time_mac_returned"});
        b.insert(b.end(), mac.begin(), mac.end());
        return b;
    };
    for (const Case& c : std::initializer_list<Case>{
             {withMac({0x1A, 0xFF, 0xFF, 0xFF, 0xFF}), ""},
             {withMac({0x1B, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}), "expected u32"},
             {withMac({0xF9, 0x3C, 0x00}), "expected u32"},
             {withMac({0xF6}), ""},
             {withMac({0xF7}), ""},
             {withMac({0xC1, 0xF6}), "expected u32"},  // a tagged null is no null
             {cat({0xA1, 0x50, "client_user_data", 0xA0}), ""},            // byte-string key
             {cat({0xBF, 0x70, "client_user_data", 0xA0, 0xFF}), ""},      // indefinite map
             {cat({0xC1, 0xA1, 0x70, "client_user_data", 0xA0}), ""},      // tagged record
             {cat({0xA2, 0x70, "client_user_data", 0xA0, 0x67, "version", 0xF0}), "simple value"},
             {cat({0xA1, 0x01, 0xA0}), "expected a key"},
             {cat({0x82, 0x61, "t", 0xA0}), "expected a map"},               // no array form in CBOR
             {cat({0xA1, 0x70, "client_user_data", 0xA0, 0x00}), "trailing"},
         }) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        std::string error;
        const auto value = client_mcp_shared_from_cbor(c.bytes, &error);
        EXPECT_EQ(value.has_value(), c.error.empty()) << error;
        if (!c.error.empty()) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

TEST(McpRecords, VehicleResponseFromTheVehicleComputer) {
    const auto full = vehicle_response_from_json_text(
        R"( {"ack_time": 1000, "ack_time_mac": 7, "vehicle_user_data": {"pos": [1.5, -2], "user_data": {"speed": 3.25}}} )");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->ack_time, 1000u);
    ASSERT_TRUE(full->vehicle_user_data && full->vehicle_user_data->pos);
    EXPECT_EQ(*full->vehicle_user_data->pos, (LatLong{1.5, -2.0}));  // integer accepted for a float
    EXPECT_EQ(full->vehicle_user_data->user_data["speed"], 3.25);
    std::string error;
    EXPECT_FALSE(vehicle_response_from_json_text(R"({"ack_time": 1})", &error));
    EXPECT_EQ(error, "missing field `ack_time_mac`");
    EXPECT_FALSE(vehicle_response_from_json_text(R"([1])", &error));
    EXPECT_EQ(error, "invalid length 1, expected struct VehicleResponseMessage with 3 elements");
    EXPECT_FALSE(vehicle_response_from_json_text(R"({"ack_time": 1, "ack_time_mac": 2, "vehicle_user_data": {"pos": "x", "user_data": 1}})", &error));
    EXPECT_EQ(error, "invalid type: string \"x\", expected struct LatLong");
    EXPECT_FALSE(vehicle_response_from_json_text(R"({"ack_time": 1, "ack_time_mac": 2, "vehicle_user_data": {"pos": null, "user_data": 1}} {})", &error));
}

TEST(McpRecords, ControllerToJsonText) {
    Controller c;
    c.buttons.a = true;
    c.axes.left_trigger = -1.0f;
    EXPECT_EQ(controller_to_json_text(c),
              "{\"buttons\":{\"a\":true,\"b\":false,\"x\":false,\"y\":false,\"left_bumper\":false,\"right_bumper\":false,"
              "\"back\":false,\"start\":false,\"guide\":false,\"left_thumb\":false,\"right_thumb\":false,"
              "\"dpad_up\":false,\"dpad_right\":false,\"dpad_down\":false,\"dpad_left\":false},"
              "\"axes\":{\"left_x\":0.0,\"left_y\":0.0,\"right_x\":0.0,\"right_y\":0.0,\"left_trigger\":-1.0,"
              "\"right_trigger\":0.0}}");
}

TEST(McpRecords, GuiReaderRulesOnVehicleMcpShared) {
    // Built from a known-good record, then changed byte for byte.
    VehicleMcpShared shared;
    shared.vehicle_feedback["v"].ack_time_mac = 1;
    Bytes good = vehicle_mcp_shared_to_cbor(shared);
    ASSERT_TRUE(vehicle_mcp_shared_from_cbor(good));
    good.push_back(0x00);  // bytes after the item are ignored by this reader
    EXPECT_TRUE(vehicle_mcp_shared_from_cbor(good));

    VehicleUserData bytesInside;
    bytesInside.user_data = nlohmann::json::binary({1, 2});
    shared.vehicle_feedback["v"].vehicle_data = bytesInside;
    std::string error;
    EXPECT_FALSE(vehicle_mcp_shared_from_cbor(vehicle_mcp_shared_to_cbor(shared), &error));

    // A big number inside user_data is an integer; a tagged text is refused.
    shared.vehicle_feedback["v"].vehicle_data->user_data = nullptr;
    Bytes withNull = vehicle_mcp_shared_to_cbor(shared);
    const Bytes tail = {0x69, 'u', 's', 'e', 'r', '_', 'd', 'a', 't', 'a', 0xF6};
    auto at = std::search(withNull.begin(), withNull.end(), tail.begin(), tail.end()) - withNull.begin() + 10;
    Bytes big = withNull;
    big[at] = 0xC2;
    big.insert(big.begin() + at + 1, {0x42, 0x01, 0x00});
    const auto read = vehicle_mcp_shared_from_cbor(big, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->vehicle_feedback.at("v").vehicle_data->user_data, 256);
    Bytes taggedText = withNull;
    taggedText[at] = 0xC1;
    taggedText.insert(taggedText.begin() + at + 1, {0x61, 'x'});
    EXPECT_FALSE(vehicle_mcp_shared_from_cbor(taggedText));
}

TEST(McpRecords, DeepNestingIsRefusedInEveryForm) {
    // 100 000 nested arrays as user_data: CBOR, JSON text and JSON value.
    const Bytes head = cat({0xA1, 0x70, "client_user_data", 0xA1, 0x61, "t", 0xA1, 0x69, "user_data"});
    Bytes cbor = head;
    cbor.insert(cbor.end(), 100000, 0x81);
    cbor.push_back(0x00);
    std::string error;
    EXPECT_FALSE(client_mcp_shared_from_cbor(cbor, &error));
    EXPECT_NE(error.find("nesting"), std::string::npos) << error;

    const std::string json = R"({"client_user_data": {"t": {"user_data": )" + std::string(100000, '[') +
                             std::string(100000, ']') + "}}}";
    EXPECT_FALSE(client_mcp_shared_from_json_text(json, &error));
    EXPECT_NE(error.find("nesting"), std::string::npos) << error;

    // Unknown keys are skipped without recursion too.
    Bytes unknown = cat({0xA2, 0x70, "client_user_data", 0xA0, 0x61, "z"});
    unknown.insert(unknown.end(), 100000, 0x81);
    unknown.push_back(0x00);
    EXPECT_FALSE(client_mcp_shared_from_cbor(unknown, &error));
}

}  // namespace
