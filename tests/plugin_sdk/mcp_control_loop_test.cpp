// The control pipeline end to end on two fake hosts joined by the com-channel hub: the operator
// station (type 0) with a scripted gamepad and one remote streamer, the vehicle (type 2) with a
// fake vehicle computer as a child process on the link's port. Each host loads its own copy of
// mcp.so. The checks read what the vehicle computer received (its log) and what the operator
// published ("vehicle_mcp"). Bounds are wide enough for a loaded machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin_sdk/support/child_process.h"
#include "plugin_sdk/support/fake_host.h"
#include "plugins/mcp/mcp_shared/records.h"
#include "utils/plain/uuid_text.h"

namespace Mirn::Test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Command {
    int64_t atNs = 0;
    nlohmann::json body;
};

class McpControlLoop : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(operator_.load(MIRN_MCP_PLUGIN), 0) << operator_.lastError();
        ASSERT_GE(vehicle_.load(MIRN_MCP_PLUGIN), 0) << vehicle_.lastError();
        hub_ = std::make_unique<ComHub>(operator_, vehicle_);
        operator_.applicationType = 0;
        vehicle_.applicationType = 2;
        FakeEntity streamer;
        ASSERT_TRUE(uuid_text_read(hub_->peerName[0], streamer.id.data()));
        streamer.typeName = "Remote Streamer";
        streamer.name = "rover";
        streamer.currentTimestamp = 1;
        operator_.entities.push_back(streamer);
        port_ = free_tcp_port();
        ASSERT_GT(port_, 0);
        const std::string port = std::to_string(port_);
        vehicle_.publish("tcp_port", port.c_str(), port.size());
        log_ = testing::TempDir() + "mcp_vc_" + std::to_string(port_) + ".log";
        std::remove(log_.c_str());
    }
    void TearDown() override {
        if (vc_) vc_->finish();
        stop(vehicle_, vehicleMcp_);
        stop(operator_, operatorMcp_);
        hub_.reset();
    }

    static void start(FakeHost& host, std::optional<FakeHost::Instance>& mcp) {
        mcp = host.instantiate(host.plugin(0).globalEntities.at(0));
        host.init(*mcp);
    }
    static void stop(FakeHost& host, std::optional<FakeHost::Instance>& mcp) {
        if (mcp) host.shutdown(*mcp);
        mcp.reset();
    }
    void startVehicleComputer() {
        vc_ = std::make_unique<ChildProcess>(MIRN_FAKE_VEHICLE_COMPUTER,
                                             std::vector<std::string>{std::to_string(port_), log_});
        ASSERT_TRUE(vc_->started());
    }
    // Frames of both hosts (those running) every 5 ms for `duration`.
    void frames(Clock::duration duration) {
        const auto end = Clock::now() + duration;
        while (Clock::now() < end) {
            ++operator_.entities[0].currentTimestamp;  // a new video frame each time
            if (operatorMcp_) operator_.update(*operatorMcp_);
            if (vehicleMcp_) vehicle_.update(*vehicleMcp_);
            std::this_thread::sleep_for(5ms);
        }
    }
    std::vector<Command> commands() const {
        std::vector<Command> out;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            const size_t space = line.find(' ');
            if (space == std::string::npos || line[space + 1] != '{') continue;
            out.push_back({std::stoll(line.substr(0, space)), nlohmann::json::parse(line.substr(space + 1))});
        }
        return out;
    }
    static std::vector<Command> since(const std::vector<Command>& all, int64_t ns) {
        std::vector<Command> out;
        for (const Command& c : all)
            if (c.atNs >= ns) out.push_back(c);
        return out;
    }
    static int64_t mono_ns() {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
    }
    mcp::VehicleMcpShared published() const {
        const auto bytes = operator_.query("vehicle_mcp");
        EXPECT_TRUE(bytes.has_value());
        auto record = bytes ? mcp::vehicle_mcp_shared_from_cbor(*bytes) : std::nullopt;
        EXPECT_TRUE(record.has_value());
        return record.value_or(mcp::VehicleMcpShared{});
    }

    FakeHost operator_{0};
    FakeHost vehicle_{1};
    std::unique_ptr<ComHub> hub_;
    std::optional<FakeHost::Instance> operatorMcp_, vehicleMcp_;
    std::unique_ptr<ChildProcess> vc_;
    int port_ = 0;
    std::string log_;
};

MirnPluginGamepadState scripted_gamepad() {
    MirnPluginGamepadState s{};
    s.buttons[0] = 1;   // a
    s.buttons[3] = 2;   // y: only 1 counts as pressed
    s.buttons[14] = 1;  // dpad_left
    const float axes[6] = {0.25f, -0.5f, 0.125f, 1.0f, -1.0f, 0.75f};
    std::copy(axes, axes + 6, s.axes);
    return s;
}

const nlohmann::json kGamepadJson = nlohmann::json::parse(
    R"({"buttons":{"a":true,"b":false,"x":false,"y":false,"left_bumper":false,"right_bumper":false,"back":false,
        "start":false,"guide":false,"left_thumb":false,"right_thumb":false,"dpad_up":false,"dpad_right":false,
        "dpad_down":false,"dpad_left":true},
        "axes":{"left_x":0.25,"left_y":-0.5,"right_x":0.125,"right_y":1.0,"left_trigger":-1.0,"right_trigger":0.75}})");

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

TEST_F(McpControlLoop, GamepadReachesTheVehicleComputerAndTheLoopClosesAndFaultsFollow) {
    operator_.gamepads[3] = scripted_gamepad();  // the first connected of the 16 is used
    start(vehicle_, vehicleMcp_);
    startVehicleComputer();
    vc_->writeLine("delay 100");
    start(operator_, operatorMcp_);

    // Closing the loop takes one video delay; then 2 s of steady driving.
    frames(600ms);
    const int64_t steadyFrom = mono_ns();
    frames(2s);
    const std::vector<Command> steady = since(commands(), steadyFrom);
    ASSERT_GE(steady.size(), 100u) << "commands in 2 s";
    std::vector<double> latency;
    int64_t worstGap = 0;
    for (size_t i = 0; i < steady.size(); ++i) {
        const nlohmann::json& c = steady[i].body;
        ASSERT_EQ(c["controller"], kGamepadJson) << c.dump();
        EXPECT_EQ(c["telemetry"]["fault_reason"], "") << c.dump();
        EXPECT_EQ(c["telemetry"]["fault"], false);
        latency.push_back(c["telemetry"]["latency"].get<double>());
        if (i > 0) worstGap = std::max(worstGap, steady[i].atNs - steady[i - 1].atNs);
    }
    // At least every 10 ms: on average well within, no gap that a loaded scheduler does not explain.
    const double meanGapMs = (steady.back().atNs - steady.front().atNs) / 1e6 / static_cast<double>(steady.size() - 1);
    EXPECT_LE(meanGapMs, 10.5);
    EXPECT_LT(worstGap, 60'000'000);
    EXPECT_NEAR(median(latency), 100 + 15, 30) << "video delay 100 ms plus a frame and a control period";

    mcp::VehicleMcpShared shared = published();
    ASSERT_EQ(shared.vehicle_feedback.count("rover"), 1u);
    const mcp::VehicleFeedbackState& rover = shared.vehicle_feedback["rover"];
    EXPECT_TRUE(rover.sender_fault.empty());
    EXPECT_TRUE(rover.receiver_fault.empty());
    EXPECT_NE(rover.ack_time, 0u);
    EXPECT_LT(rover.ms_since_last_vehicle_data, 500u);
    ASSERT_TRUE(shared.last_input.has_value());
    EXPECT_EQ(shared.last_input->axes.right_trigger, 0.75f);
    ASSERT_TRUE(rover.last_remote_input.has_value());
    EXPECT_TRUE(rover.last_remote_input->buttons.dpad_left);

    // A wrong check value in the echo: the loop opens, then the latency passes 500 ms.
    vc_->writeLine("corrupt");
    frames(800ms);
    const nlohmann::json opened = commands().back().body;
    EXPECT_EQ(opened["telemetry"]["fault_reason"], "High Latency,Latency Loop Not Closed,") << opened.dump();
    EXPECT_EQ(opened["telemetry"]["fault"], true);
    EXPECT_EQ(opened["controller"]["axes"]["left_trigger"], -1.0);
    EXPECT_EQ(opened["controller"]["axes"]["left_x"], 0.0);
    vc_->writeLine("honest");
    frames(500ms);
    EXPECT_EQ(commands().back().body["telemetry"]["fault_reason"], "") << commands().back().body.dump();

    // The operator stops: after 1 s without control "No Control Messages," and the neutral controller.
    stop(operator_, operatorMcp_);
    frames(1300ms);
    const nlohmann::json lost = commands().back().body;
    EXPECT_NE(lost["telemetry"]["fault_reason"].get<std::string>().find("No Control Messages,"), std::string::npos)
        << lost.dump();
    EXPECT_EQ(lost["telemetry"]["fault"], true);
    EXPECT_EQ(lost["controller"]["buttons"]["a"], false);
    EXPECT_EQ(lost["controller"]["axes"]["right_trigger"], -1.0);
    EXPECT_EQ(vehicle_.crashes() + operator_.crashes(), 0);
}

TEST_F(McpControlLoop, PingMeasuresTheRoundTripOfTheLink) {
    hub_->delayMs = 50;
    start(vehicle_, vehicleMcp_);
    start(operator_, operatorMcp_);
    frames(900ms);
    const mcp::VehicleMcpShared shared = published();
    ASSERT_EQ(shared.vehicle_feedback.count("rover"), 1u);
    EXPECT_NEAR(static_cast<double>(shared.vehicle_feedback.at("rover").ping_latency_ms), 100, 20);
    // Without a vehicle computer a valid control is answered with "Vehicle Not Responding".
    const auto faults = shared.vehicle_feedback.at("rover").receiver_fault;
    EXPECT_NE(std::find(faults.begin(), faults.end(), "Vehicle Not Responding"), faults.end());
}

}  // namespace
}  // namespace Mirn::Test
