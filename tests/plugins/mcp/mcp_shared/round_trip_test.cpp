// Random records through every encoding and back, and libcbor (an independent decoder) reading
// what the writer produced to the same values.
#include <gtest/gtest.h>

#include <cbor.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>

#include "codec/record.h"
#include "plugins/mcp/mcp_shared/record_descriptions.h"

namespace {

using namespace Mirn::mcp;
using Mirn::records::from_cbor;
using Mirn::records::from_json_text;
using Mirn::records::from_json_value;
using Mirn::records::to_cbor;
using Mirn::records::to_json_text;
using Mirn::records::to_json_value;

class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    uint64_t below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(engine_); }
    bool coin() { return below(2) == 1; }
    uint64_t u64() {
        // Every head width, not only the largest.
        const int bits = static_cast<int>(below(65));
        return bits == 0 ? 0 : engine_() >> (64 - bits);
    }
    float f32() {
        switch (below(4)) {
        case 0: return static_cast<float>(static_cast<int>(below(200)) - 100) / 4;  // half precision
        case 1: return static_cast<float>(below(1000)) / 10;                          // single precision
        default: {
            float f = 0;
            do f = std::bit_cast<float>(static_cast<uint32_t>(engine_())); while (!std::isfinite(f));
            return f;
        }
        }
    }
    double f64() {
        if (coin()) return f32();
        double d = 0;
        do d = std::bit_cast<double>(engine_()); while (!std::isfinite(d));
        return d;
    }
    std::string text() {
        static constexpr std::string_view kPieces[] = {"a", "truck", "\"", "\\", "\n", "\x01", "é", "→", "🚗", " ", "key"};
        std::string out;
        for (uint64_t n = below(6); n > 0; --n) out += kPieces[below(std::size(kPieces))];
        return out;
    }
    nlohmann::json value(int depth) {
        switch (below(depth > 3 ? 6 : 8)) {
        case 0: return nullptr;
        case 1: return coin();
        case 2: return u64();
        case 3: return -static_cast<int64_t>(u64() >> 1) - 1;
        case 4: return f64();
        case 5: return text();
        case 6: {
            nlohmann::json a = nlohmann::json::array();
            for (uint64_t n = below(4); n > 0; --n) a.push_back(value(depth + 1));
            return a;
        }
        default: {
            nlohmann::json o = nlohmann::json::object();
            for (uint64_t n = below(4); n > 0; --n) o[text()] = value(depth + 1);
            return o;
        }
        }
    }
    Controller controller() {
        Controller c;
        Mirn::records::for_each_field<Buttons>([&](size_t, const auto& f) { c.buttons.*(f.member) = coin(); });
        Mirn::records::for_each_field<Axes>([&](size_t, const auto& f) { c.axes.*(f.member) = f32(); });
        return c;
    }
    VehicleUserData userData() {
        VehicleUserData d;
        if (coin()) d.pos = LatLong{f64(), f64()};
        d.user_data = value(0);
        return d;
    }
    template <class T, class F>
    std::optional<T> maybe(F make) {
        return coin() ? std::optional<T>(make()) : std::nullopt;
    }
    VehicleMcpShared shared() {
        VehicleMcpShared s;
        for (uint64_t n = below(9); n > 0; --n) {
            VehicleFeedbackState v;
            v.ping_latency_ms = u64();
            v.message_latency_roundtrip = maybe<uint64_t>([&] { return u64(); });
            v.ms_since_last_vehicle_data = u64();
            v.missing_cameras = maybe<std::vector<std::string>>([&] { return std::vector<std::string>{text(), text()}; });
            for (uint64_t k = below(4); k > 0; --k) v.sender_fault.push_back(text());
            for (uint64_t k = below(4); k > 0; --k) v.receiver_fault.push_back(text());
            v.vehicle_data = maybe<VehicleUserData>([&] { return userData(); });
            v.last_remote_input = maybe<Controller>([&] { return controller(); });
            v.ack_time = u64();
            v.ack_time_mac = static_cast<uint32_t>(u64());
            s.vehicle_feedback[text()] = std::move(v);
        }
        s.last_input = maybe<Controller>([&] { return controller(); });
        return s;
    }
    ControlMessage control() {
        ControlMessage m;
        m.ack_time_returned = u64();
        m.ack_time_returned_mac = static_cast<uint32_t>(u64());
        m.fault = static_cast<uint8_t>(below(2));
        m.operator_timestamp = u64();
        m.controller_input = maybe<Controller>([&] { return controller(); });
        m.client_user_data = maybe<ClientUserDataBackComp>([&] { return ClientUserDataBackComp{value(0), 0, 0}; });
        return m;
    }
    FeedbackMessage feedback() {
        FeedbackMessage m;
        m.receiver_faults = static_cast<uint32_t>(u64());
        m.operator_timestamp_returned = u64();
        m.missing_cameras = maybe<std::vector<std::string>>([&] { return std::vector<std::string>{text()}; });
        m.vehicle_user_data = maybe<VehicleUserData>([&] { return userData(); });
        m.last_remote_input = maybe<Controller>([&] { return controller(); });
        return m;
    }
    ClientMcpShared client() {
        ClientMcpShared c;
        c.active_vehicle = maybe<std::string>([&] { return text(); });
        for (uint64_t n = below(4); n > 0; --n) {
            InputClientUserData d;
            d.user_data = value(0);
            d.mcp_disable_gamepad = maybe<bool>([&] { return coin(); });
            d.ack_time_returned = maybe<uint64_t>([&] { return u64(); });
            d.ack_time_mac_returned = maybe<uint32_t>([&] { return static_cast<uint32_t>(u64()); });
            c.client_user_data[text()] = std::move(d);
        }
        return c;
    }

private:
    std::mt19937_64 engine_;
};

// libcbor's item as a JSON value: the same shape to_json_value gives a record.
nlohmann::json from_libcbor(cbor_item_t* item) {
    switch (cbor_typeof(item)) {
    case CBOR_TYPE_UINT: return cbor_get_int(item);
    case CBOR_TYPE_NEGINT: return -1 - static_cast<int64_t>(cbor_get_int(item));
    case CBOR_TYPE_STRING:
        EXPECT_TRUE(cbor_string_is_definite(item));
        return std::string(reinterpret_cast<const char*>(cbor_string_handle(item)), cbor_string_length(item));
    case CBOR_TYPE_ARRAY: {
        EXPECT_TRUE(cbor_array_is_definite(item));
        nlohmann::json a = nlohmann::json::array();
        for (size_t i = 0; i < cbor_array_size(item); ++i) a.push_back(from_libcbor(cbor_array_handle(item)[i]));
        return a;
    }
    case CBOR_TYPE_MAP: {
        EXPECT_TRUE(cbor_map_is_definite(item));
        nlohmann::json o = nlohmann::json::object();
        for (size_t i = 0; i < cbor_map_size(item); ++i) {
            const cbor_pair& pair = cbor_map_handle(item)[i];
            o[from_libcbor(pair.key).get<std::string>()] = from_libcbor(pair.value);
        }
        return o;
    }
    case CBOR_TYPE_FLOAT_CTRL:
        if (cbor_float_get_width(item) != CBOR_FLOAT_0) return cbor_float_get_float(item);
        if (cbor_is_null(item)) return nullptr;
        if (cbor_is_bool(item)) return cbor_get_bool(item);
        ADD_FAILURE() << "unexpected simple value";
        return nullptr;
    default: ADD_FAILURE() << "unexpected CBOR type " << cbor_typeof(item); return nullptr;
    }
}

template <class T>
void check_with_libcbor(const T& record) {
    const std::vector<uint8_t> bytes = to_cbor(record);
    cbor_load_result result{};
    cbor_item_t* item = cbor_load(bytes.data(), bytes.size(), &result);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(result.error.code, CBOR_ERR_NONE);
    EXPECT_EQ(result.read, bytes.size());
    EXPECT_EQ(from_libcbor(item), to_json_value(record));
    cbor_decref(&item);
}

template <class T>
void check_round_trips(const T& record) {
    std::string error;
    EXPECT_EQ(from_cbor<T>(to_cbor(record), &error), record) << error;
    EXPECT_EQ(from_json_text<T>(to_json_text(record), &error), record) << error << "\n" << to_json_text(record);
    EXPECT_EQ(from_json_value<T>(to_json_value(record), &error), record) << error;
}

TEST(McpRoundTrip, RandomRecordsThroughEveryEncodingAndLibcbor) {
    Random random(20261217);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        const VehicleMcpShared shared = random.shared();
        check_with_libcbor(shared);
        check_round_trips(shared);
        const ControlMessage control = random.control();
        check_with_libcbor(control);
        check_round_trips(control);
        const FeedbackMessage feedback = random.feedback();
        check_with_libcbor(feedback);
        check_round_trips(feedback);
        const ClientMcpShared client = random.client();
        check_with_libcbor(client);
        check_round_trips(client);
        if (HasFailure()) break;
    }
}

TEST(McpRoundTrip, LibcborSeesTheShortestFloatWidths) {
    Axes axes{1.0f, 0.1f, -2.0f, 65504.0f, 100000.0f, 5.960464477539063e-8f};
    const std::vector<uint8_t> bytes = to_cbor(axes);
    cbor_load_result result{};
    cbor_item_t* item = cbor_load(bytes.data(), bytes.size(), &result);
    ASSERT_NE(item, nullptr);
    const cbor_float_width expected[] = {CBOR_FLOAT_16, CBOR_FLOAT_32, CBOR_FLOAT_16, CBOR_FLOAT_16, CBOR_FLOAT_32, CBOR_FLOAT_16};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(cbor_float_get_width(cbor_map_handle(item)[i].value), expected[i]) << i;
    cbor_decref(&item);
}

}  // namespace
