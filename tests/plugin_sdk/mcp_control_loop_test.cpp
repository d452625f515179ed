// The control pipeline end to end on two fake hosts joined by the com-channel hub: the operator
// station (type 0) with a scripted gamepad and one remote streamer, the vehicle (type 2) with a
// fake vehicle computer as a child process on the link's port. Each host loads its own copy of
// mcp.so. The checks read what the vehicle computer received (its log) and what the operator
// published ("vehicle_mcp"). Bounds are wide enough for a loaded machine.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin_sdk/named_mpmc_channel.h"
#include "plugin_sdk/named_shared_data.h"
#include "plugin_sdk/support/child_process.h"
#include "plugin_sdk/support/delay_line.h"
#include "plugin_sdk/support/fake_host.h"
#include "plugin_sdk/support/tcp_client.h"
#include "plugin_sdk/support/tcp_relay.h"
#include "plugins/mcp/mcp_shared/messages.h"
#include "plugins/mcp/mcp_shared/records.h"
#include "plugin_sdk/webview_user_message.h"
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
    // Frames of both hosts (those running) every 5 ms for `duration`, on the test's own clock:
    // each frame is due 5 ms after the one before (not 5 ms after the last one ended), so a
    // loaded machine's late wake-ups do not stretch the frame rate. How late the wake-ups came
    // is kept: it is the scheduling delay every thread of the loop sees on this machine.
    void frames(Clock::duration duration) {
        const auto end = Clock::now() + duration;
        auto due = Clock::now();
        while (Clock::now() < end) {
            ++operator_.entities[0].currentTimestamp;  // a new video frame each time
            if (operatorMcp_) operator_.update(*operatorMcp_);
            if (vehicleMcp_) vehicle_.update(*vehicleMcp_);
            commands();  // the log read on as it grows, a few lines a frame, not all at once later
            due += 5ms;
            if (due < Clock::now()) due = Clock::now();  // behind: no burst of frames to catch up
            std::this_thread::sleep_until(due);
            const double lateMs = std::chrono::duration<double, std::milli>(Clock::now() - due).count();
            lateness_.push_back(lateMs);
        }
    }
    // The mean and the largest wake-up delay (ms) of the frames since the last reset.
    double meanLateness() const {
        double sum = 0;
        for (double l : lateness_) sum += l;
        return lateness_.empty() ? 0 : sum / static_cast<double>(lateness_.size());
    }
    double worstLateness() const { return lateness_.empty() ? 0 : *std::max_element(lateness_.begin(), lateness_.end()); }
    // The commands the vehicle computer logged, read on from where the last call stopped: the log
    // grows by over a hundred lines a second, and parsing it whole at every poll would keep this
    // thread, which plays both hosts' frames, from them for a second on a busy machine (the
    // controls stop, and the vehicle rightly goes neutral). Valid until the next call.
    const std::vector<Command>& commands() const { return commands(log_); }
    const std::vector<Command>& commands(const std::string& log) const {
        LogReader& reader = logs_[log];
        std::ifstream in(log);
        in.seekg(0, std::ios::end);
        if (!in || in.tellg() < reader.offset) reader = LogReader{};  // a new file of that name
        in.seekg(reader.offset);
        for (std::string line; std::getline(in, line);) {
            // A last line without its newline is still being written by the vehicle computer
            // (its stdio buffer goes out in pieces): it is read at the next poll.
            if (in.eof()) break;
            reader.offset = in.tellg();
            const size_t space = line.find(' ');
            if (space == std::string::npos || line[space + 1] != '{') continue;
            reader.commands.push_back({std::stoll(line.substr(0, space)), nlohmann::json::parse(line.substr(space + 1))});
        }
        return reader.commands;
    }
    // The commands read at or after `fromNs` (and at or before `toNs`): those of a window that
    // ended, without the ones read while this thread was not playing the frames.
    std::vector<Command> commandsFrom(int64_t fromNs, int64_t toNs = INT64_MAX) const {
        const std::vector<Command>& all = commands();
        const auto at = [](const Command& c, int64_t ns) { return c.atNs < ns; };
        const auto first = std::lower_bound(all.begin(), all.end(), fromNs, at);
        const auto last = std::lower_bound(first, all.end(), toNs == INT64_MAX ? toNs : toNs + 1, at);
        return std::vector<Command>(first, last);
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
    // The computer drives: the command without fault and with the scripted gamepad.
    static bool driving(const Command& c);
    // The last 10 commands read, all within the last 300 ms (and at or after `fromNs`), drive.
    bool drivesNow(int64_t fromNs = 0) const {
        const std::vector<Command> recent = commandsFrom(std::max(fromNs, mono_ns() - 300'000'000));
        return recent.size() >= 10 && std::all_of(recent.end() - 10, recent.end(), driving);
    }
    // The vehicle, its computer and the operator with the scripted gamepad, until it drives.
    void startDriving();
    // The computer stopped (SIGSTOP) for 3 s while the frames go on, then 1 s after SIGCONT:
    // the commands it read since it went on, with their ages (read_ages) against those before.
    struct Stall {
        std::vector<Command> after;
        std::vector<double> ages;
        int64_t stoppedMs = 0;
    };
    Stall stallTheComputer();
    // Frames until `done` holds (checked every 10 ms), at most `limit`.
    bool until(const std::function<bool()>& done, Clock::duration limit = 3s) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (done()) return true;
            frames(10ms);
        }
        return done();
    }
    static bool shows(FakeHost& host, FakeHost::Instance& mcp, const std::string& label) {
        const size_t from = host.calls().size();
        host.gui(mcp);
        const std::vector<std::string> calls = host.calls();
        return std::find(calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end(), "label %s|" + label) !=
               calls.end();
    }
    // The gui call that draws the line starting with `start`, or nothing.
    static std::optional<std::string> line(FakeHost& host, FakeHost::Instance& mcp, const std::string& start) {
        const size_t from = host.calls().size();
        host.gui(mcp);
        const std::vector<std::string> calls = host.calls();
        for (size_t i = from; i < calls.size(); ++i) {
            const size_t bar = calls[i].find("%s|");
            if (bar != std::string::npos && calls[i].compare(bar + 3, start.size(), start) == 0) return calls[i];
        }
        return std::nullopt;
    }
    static bool logged(const FakeHost& host, const std::string& part) {
        return host.logText().find(part) != std::string::npos;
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
    std::vector<double> lateness_;
    struct LogReader {
        std::streamoff offset = 0;
        std::vector<Command> commands;
    };
    mutable std::map<std::string, LogReader> logs_;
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

bool McpControlLoop::driving(const Command& c) {
    return c.body["telemetry"]["fault"] == false && c.body["controller"] == kGamepadJson;
}

void McpControlLoop::startDriving() {
    operator_.gamepads[0] = scripted_gamepad();
    start(vehicle_, vehicleMcp_);
    startVehicleComputer();
    start(operator_, operatorMcp_);
    ASSERT_TRUE(until([&] { return drivesNow(); }, 30s));
}

// 10 MB of random bytes to the port, then the end of stream: true when the peer closed.
bool noise_closes(int port, unsigned seed) {
    std::mt19937 random(seed);
    std::string noise(10 << 20, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    TcpClient client("127.0.0.1", port);
    if (!client.connected()) return false;
    std::thread writer([&] {
        client.sendRaw(noise);
        client.shutdownWrite();
    });
    const bool closed = client.drainUntilClosed(10000);
    writer.join();
    return closed;
}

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

    // Closing the loop takes one video delay once the vehicle computer is connected; on a loaded
    // machine starting and connecting it alone may take seconds. Wait, on the test's own clock,
    // until the last 20 commands carry the gamepad without fault; then 2 s of steady driving.
    const auto settled = [&] {
        const std::vector<Command> all = commandsFrom(mono_ns() - 1'000'000'000);
        if (all.size() < 20) return false;
        for (size_t i = all.size() - 20; i < all.size(); ++i) {
            if (all[i].body["telemetry"]["fault"] != false || all[i].body["controller"] != kGamepadJson) return false;
        }
        return true;
    };
    ASSERT_TRUE(until(settled, 30s)) << (commands().empty() ? "no command" : commands().back().body.dump());
    const int64_t steadyFrom = mono_ns();
    lateness_.clear();
    frames(2s);
    // The window is 2 s on the link's own clock (the acknowledgement times the writer stamps, in
    // ms) from the first command the vehicle computer read after steadyFrom: its reading may lag
    // behind the writer on a loaded machine.
    const auto ackMs = [](const Command& c) { return c.body["ack_time"].get<int64_t>(); };
    std::vector<Command> steady;
    ASSERT_TRUE(until([&] {
        steady = commandsFrom(steadyFrom);
        return !steady.empty() && ackMs(steady.back()) - ackMs(steady.front()) >= 2000;
    }, 10s));
    const int64_t windowStart = ackMs(steady.front());
    std::erase_if(steady, [&](const Command& c) { return ackMs(c) >= windowStart + 2000; });
    ASSERT_GE(steady.size(), 100u) << "commands in 2 s";
    // Every command follows the rule by the latency it reports: within the limit the gamepad
    // goes through without fault; beyond it (a stall of this machine longer than the limit) the
    // neutral controller with "High Latency," and nothing else. Stalls may cost a tenth at most.
    std::vector<double> latency;
    int64_t worstGap = 0;
    size_t stalled = 0;
    for (size_t i = 0; i < steady.size(); ++i) {
        const nlohmann::json& c = steady[i].body;
        const double ms = c["telemetry"]["latency"].get<double>();
        if (ms <= 500) {
            ASSERT_EQ(c["controller"], kGamepadJson) << c.dump();
            EXPECT_EQ(c["telemetry"]["fault_reason"], "") << c.dump();
            EXPECT_EQ(c["telemetry"]["fault"], false);
        } else {
            ++stalled;
            // (A stall that long may also starve the control thread: further reasons may follow.)
            EXPECT_EQ(c["telemetry"]["fault_reason"].get<std::string>().rfind("High Latency,", 0), 0u) << c.dump();
            EXPECT_EQ(c["telemetry"]["fault"], true);
            EXPECT_EQ(c["controller"]["axes"]["left_trigger"], -1.0) << c.dump();
            EXPECT_EQ(c["controller"]["buttons"]["a"], false) << c.dump();
        }
        latency.push_back(ms);
        // The link's own clock: the acknowledgement time the writer stamped (ms), so that a
        // stall of the stand-in vehicle computer reading them is not counted as the link's.
        if (i > 0) worstGap = std::max(worstGap, ackMs(steady[i]) - ackMs(steady[i - 1]));
    }
    EXPECT_LE(stalled * 10, steady.size()) << "commands beyond the latency limit";
    // At least every 10 ms: on average well within, no gap that a loaded scheduler does not
    // explain. The writer's 10 ms waits wake up as late as this thread's did (measured above):
    // that delay is the machine's, not the link's. On an idle machine it is a fraction of a ms.
    const double late = meanLateness(), worstLate = worstLateness();
    const double meanGapMs =
        static_cast<double>(ackMs(steady.back()) - ackMs(steady.front())) / static_cast<double>(steady.size() - 1);
    EXPECT_LE(meanGapMs, 10.5 + late) << "mean wake-up delay " << late << " ms";
    EXPECT_LT(static_cast<double>(worstGap), 250 + worstLate) << "worst wake-up delay " << worstLate << " ms";
    // Video delay 100 ms plus a frame and a control period; about six threads wake in turn
    // around the loop, each as late as this machine makes them.
    EXPECT_NEAR(median(latency), 100 + 15, 30 + 6 * late) << "mean wake-up delay " << late << " ms";
    // The published state is of a closed loop again (after any stall). Waited for as one
    // snapshot: a stall of this machine between the commands read and the state read opens the
    // loop for a moment (seen at a load of 120: "High Latency," and the neutral controller).
    mcp::VehicleMcpShared shared;
    const auto closed = [&] {
        if (!settled()) return false;
        shared = published();
        const auto rover = shared.vehicle_feedback.find("rover");
        return rover != shared.vehicle_feedback.end() && rover->second.sender_fault.empty() &&
               rover->second.receiver_fault.empty() && rover->second.ms_since_last_vehicle_data < 500u &&
               rover->second.last_remote_input && rover->second.last_remote_input->buttons.dpad_left;
    };
    ASSERT_TRUE(until(closed, 30s));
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
    // Waited for (a loaded machine may take longer than the limit to show it), then checked.
    const int64_t corruptFrom = mono_ns();
    vc_->writeLine("corrupt");
    const auto openedSince = [&](int64_t ns) -> std::optional<Command> {
        for (const Command& c : commandsFrom(ns)) {
            if (c.body["telemetry"]["fault_reason"] == "High Latency,Latency Loop Not Closed,") return c;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(until([&] { return openedSince(corruptFrom).has_value(); }, 10s)) << commands().back().body.dump();
    frames(100ms);
    // Still open. (A stall of this machine of a second or more between two control messages adds
    // "No Control Messages," in front, as it should: seen at a load of 130.)
    const nlohmann::json opened = commands().back().body;
    const std::string reasons = opened["telemetry"]["fault_reason"];
    EXPECT_TRUE(reasons == "High Latency,Latency Loop Not Closed," ||
                reasons == "No Control Messages,High Latency,Latency Loop Not Closed,")
        << opened.dump();
    EXPECT_EQ(opened["telemetry"]["fault"], true);
    EXPECT_EQ(opened["controller"]["axes"]["left_trigger"], -1.0);
    EXPECT_EQ(opened["controller"]["axes"]["left_x"], 0.0);
    vc_->writeLine("honest");
    EXPECT_TRUE(until(
        [&] {
            const std::vector<Command> recent = commandsFrom(mono_ns() - 200'000'000);
            return !recent.empty() && recent.back().body["telemetry"]["fault_reason"] == "";
        },
        10s))
        << commands().back().body.dump();

    // The operator stops: after 1 s without control "No Control Messages," and the neutral controller.
    const int64_t stoppedAt = mono_ns();
    stop(operator_, operatorMcp_);
    const auto lostSince = [&] {
        for (const Command& c : commandsFrom(stoppedAt)) {
            if (c.body["telemetry"]["fault_reason"].get<std::string>().find("No Control Messages,") != std::string::npos)
                return std::optional<Command>(c);
        }
        return std::optional<Command>();
    };
    ASSERT_TRUE(until([&] { return lostSince().has_value(); }, 10s)) << commands().back().body.dump();
    frames(100ms);
    const nlohmann::json lost = commands().back().body;
    EXPECT_NE(lost["telemetry"]["fault_reason"].get<std::string>().find("No Control Messages,"), std::string::npos)
        << lost.dump();
    EXPECT_EQ(lost["telemetry"]["fault"], true);
    EXPECT_EQ(lost["controller"]["buttons"]["a"], false);
    EXPECT_EQ(lost["controller"]["axes"]["right_trigger"], -1.0);
    EXPECT_EQ(vehicle_.crashes() + operator_.crashes(), 0);
}

// The link's clock ("ack_time", ms) put on the vehicle computer's read clock (ms) by the most
// prompt read of `reference` (commands read while it kept up).
double read_offset_ms(const std::vector<Command>& reference) {
    double offsetMs = 1e300;
    for (const Command& c : reference)
        offsetMs = std::min(offsetMs, static_cast<double>(c.atNs) / 1e6 - c.body["ack_time"].get<double>());
    return offsetMs;
}
// The age of each command when the vehicle computer read it (ms): its read time against the time
// the link stamped it, by that offset.
std::vector<double> read_ages(double offsetMs, const std::vector<Command>& read) {
    std::vector<double> ages;
    for (const Command& c : read)
        ages.push_back(static_cast<double>(c.atNs) / 1e6 - c.body["ack_time"].get<double>() - offsetMs);
    return ages;
}

McpControlLoop::Stall McpControlLoop::stallTheComputer() {
    Stall stall;
    const double offsetMs = read_offset_ms(commands());
    const int64_t stoppedAt = mono_ns();
    EXPECT_EQ(::kill(vc_->pid(), SIGSTOP), 0);
    frames(3s);
    const int64_t continuedAt = mono_ns();
    EXPECT_EQ(::kill(vc_->pid(), SIGCONT), 0);
    frames(1s);
    stall.stoppedMs = (continuedAt - stoppedAt) / 1000000;
    stall.after = commandsFrom(continuedAt, mono_ns());
    EXPECT_GE(stall.after.size(), 20u) << "the computer goes on reading";
    stall.ages = read_ages(offsetMs, stall.after);
    return stall;
}

TEST_F(McpControlLoop, AVehicleComputerThatStallsReadsNoBacklogOfOldCommandsWhenItGoesOn) {
    startDriving();
    if (HasFatalFailure()) return;
    frames(300ms);
    const Stall stall = stallTheComputer();
    if (HasFatalFailure()) return;
    const std::vector<Command>& after = stall.after;
    const std::vector<double>& ages = stall.ages;
    // At most the one command it had been sent but not read when it stopped comes old (TCP
    // cannot take it back); every later one is fresh, not a queue of what came meanwhile.
    const double staleMs = 3000.0 / 2;
    size_t stale = 0, staleDriving = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        if (ages[i] <= staleMs) continue;
        ++stale;
        if (driving(after[i])) ++staleDriving;
    }
    std::printf("[ stall ] %zu commands read late after %lld ms, %zu of them driving\n", stale,
                static_cast<long long>(stall.stoppedMs), staleDriving);
    EXPECT_LE(stale, 1u) << "commands read " << stall.stoppedMs << " ms late";
    EXPECT_LE(staleDriving, 1u);
    // Fresh ones follow at once: the newest command, not a queue.
    size_t fresh = 0;
    for (size_t i = 0; i < after.size() && i < 8; ++i) fresh += ages[i] < 200 ? 1 : 0;
    EXPECT_GE(fresh, 3u) << "of the first 8 read";
    EXPECT_EQ(vehicle_.crashes() + operator_.crashes(), 0);
}

TEST_F(McpControlLoop, TotalLossRaisesNoFeedbackDataAfterASecondAndTheVehicleGoesNeutralWithinTheLimit) {
    operator_.gamepads[0] = scripted_gamepad();
    start(vehicle_, vehicleMcp_);
    startVehicleComputer();
    start(operator_, operatorMcp_);
    const auto noFeedback = [&] {
        const auto s = published().vehicle_feedback["rover"].sender_fault;
        return std::find(s.begin(), s.end(), "No Feedback Data") != s.end();
    };
    ASSERT_TRUE(until([&] {
        return drivesNow() && !noFeedback();
    }, 30s));
    // The operator's panel: live figures as plain labels.
    ASSERT_TRUE(until([&] {
        const auto ping = line(operator_, *operatorMcp_, "Ping Latency: ");
        return ping && ping->rfind("label %s|", 0) == 0 && ping->find(" ago") == std::string::npos &&
               ping->find("18446744073709551615") == std::string::npos;
    }, 10s));
    const auto live = line(operator_, *operatorMcp_, "Operator Latency: ");
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(live->rfind("label %s|", 0), 0u) << *live;
    lateness_.clear();
    const int64_t lostAt = mono_ns();
    hub_->loseEvery = 1;  // every message between the two sides, both ways
    std::optional<int64_t> raisedAt;
    const auto end = Clock::now() + 3s;
    while (Clock::now() < end) {
        frames(5ms);
        if (!raisedAt && noFeedback()) raisedAt = mono_ns();
    }
    ASSERT_TRUE(raisedAt.has_value()) << "\"No Feedback Data\" within 3 s of total loss";
    const double raisedMs = static_cast<double>(*raisedAt - lostAt) / 1e6;
    // (The last feedback may have been taken a few frames before the loss began.)
    EXPECT_GE(raisedMs, 1000 - 100) << "not before a second without feedback";
    EXPECT_LE(raisedMs, 1000 + 100 + 10 * worstLateness());
    // On the vehicle: driving only while the loop latency is within the limit, then neutral.
    const std::vector<Command> after = commandsFrom(lostAt);
    const auto neutral = std::find_if(after.begin(), after.end(), [&](const Command& c) { return !driving(c); });
    ASSERT_NE(neutral, after.end());
    for (auto it = after.begin(); it != neutral; ++it) EXPECT_LE(it->body["telemetry"]["latency"].get<int>(), 500);
    EXPECT_LE(static_cast<double>(neutral->atNs - lostAt) / 1e6, 500 + 100 + 10 * worstLateness());
    EXPECT_TRUE(std::none_of(neutral, after.end(), driving)) << "no driving command after the loss went neutral";
    // 3 s into the loss the panel keeps the last figures, greyed, with their age in whole
    // seconds, judged by the time since the loss began when the panel is drawn (a busy machine
    // draws it more than 3 s in): the last feedback came at most 100 ms before the loss (the
    // fault was not raised before 900 ms) and may have come up to a second after it.
    for (const char* start : {"Ping Latency: ", "Operator Latency: "}) {
        const int64_t drawnFrom = mono_ns();
        const auto stale = line(operator_, *operatorMcp_, start);
        const int64_t drawnUntil = mono_ns();
        ASSERT_TRUE(stale.has_value()) << start;
        EXPECT_EQ(stale->rfind("text_colored 0.5 0.5 0.5 1 %s|", 0), 0u) << *stale;
        const size_t age = stale->rfind(", ");
        ASSERT_TRUE(age != std::string::npos && stale->find(" s ago", age) != std::string::npos) << *stale;
        const int64_t shownS = std::strtoll(stale->c_str() + age + 2, nullptr, 10);
        EXPECT_GE(shownS, (drawnFrom - lostAt - 1'000'000'000) / 1'000'000'000) << *stale;
        EXPECT_LE(shownS, (drawnUntil - lostAt + 100'000'000) / 1'000'000'000) << *stale;
    }
    EXPECT_EQ(vehicle_.crashes() + operator_.crashes(), 0);
}

// Changes between driving and neutral among `commands`, and the shortest time without a driving
// command between two (ms on the link's clock, from the last driving command before a neutral
// stretch to the first after it: the writer may hold a command back while the computer reads).
struct Changes {
    int count = 0;
    int64_t shortestNeutralMs = INT64_MAX;
};
Changes driving_changes(const std::vector<Command>& commands, const std::function<bool(const Command&)>& driving) {
    Changes out;
    std::optional<int64_t> lastDriving;
    bool inNeutral = false;
    for (size_t i = 0; i < commands.size(); ++i) {
        const bool d = driving(commands[i]);
        const int64_t at = commands[i].body["ack_time"].get<int64_t>();
        if (i > 0 && d != driving(commands[i - 1])) ++out.count;
        if (!d) inNeutral = true;
        if (d) {
            if (inNeutral && lastDriving) out.shortestNeutralMs = std::min(out.shortestNeutralMs, at - *lastDriving);
            inNeutral = false;
            lastDriving = at;
        }
    }
    return out;
}

TEST_F(McpControlLoop, ALatencyAtTheLimitAndTheEndOfALongDelayGiveNoThrottlePulses) {
    startDriving();
    if (HasFatalFailure()) return;
    // The loop's own latency without a delay, so that the delay puts it right at the limit.
    const int64_t calibrateFrom = mono_ns();
    frames(500ms);
    std::vector<double> base;
    for (const Command& c : commandsFrom(calibrateFrom)) base.push_back(c.body["telemetry"]["latency"].get<double>());
    const int baseMs = static_cast<int>(median(base));
    ASSERT_LT(baseMs, 200) << "the machine is too slow for a latency at the limit";

    // 1. A one-way delay that brings the loop latency to the 500 ms limit, for 3 s.
    hub_->delayMs = 500 - baseMs;
    frames(1s);  // the delay has set in
    const int64_t atLimitFrom = mono_ns();
    frames(3s);
    const std::vector<Command> atLimit = commandsFrom(atLimitFrom);
    ASSERT_GE(atLimit.size(), 50u);
    std::vector<double> latency;
    for (const Command& c : atLimit) latency.push_back(c.body["telemetry"]["latency"].get<double>());
    const Changes hovering = driving_changes(atLimit, driving);
    // Each neutral stretch lasts the hold at least, so a latency around the limit gives a few
    // changes, more the more it jitters (0 to 11 seen, 18 at a load of 43; every pass, 10-20 ms
    // apart, changed before: 243 in 3 s).
    EXPECT_LE(hovering.count, 30) << "loop latency median " << median(latency) << " ms";
    EXPECT_GE(hovering.shortestNeutralMs, 100);

    // 2. A delay of 2 s that ends: the late messages still on their way mix with fresh ones.
    hub_->delayMs = 2000;
    frames(2500ms);
    const int64_t endedAt = mono_ns();
    hub_->delayMs = 0;
    // Until the vehicle drives again (on a loaded machine the control thread takes a while over
    // the late ones, and the fresh ones wait behind them), and half a second on.
    ASSERT_TRUE(until([&] {
        return drivesNow(endedAt);
    }, 30s)) << commands().back().body.dump();
    frames(500ms);
    const std::vector<Command> after = commandsFrom(endedAt);
    ASSERT_GE(after.size(), 20u);
    // Once: the fresh messages close the loop; the late ones are ignored (about 75 changes before).
    const Changes ending = driving_changes(after, driving);
    EXPECT_LE(ending.count, 3);
    EXPECT_GE(ending.shortestNeutralMs, 100);
    EXPECT_EQ(vehicle_.crashes() + operator_.crashes(), 0);
}

// After a silence of over a second, controls that come more often than every 10 ms (two
// stations, or a delayed link's late messages catching up with fresh ones) end "No Control
// Messages" at once: it does not wait for a quiet 10 ms that never comes.
TEST_F(McpControlLoop, ControlsFasterThanEvery10MsEndNoControlMessages) {
    start(vehicle_, vehicleMcp_);
    startVehicleComputer();
    const auto silent = [](const Command& c) {
        return c.body["telemetry"]["fault_reason"].get<std::string>().find("No Control Messages,") != std::string::npos;
    };
    ASSERT_TRUE(until([&] {
        const std::vector<Command> recent = commandsFrom(mono_ns() - 200'000'000);
        return !recent.empty() && silent(recent.back());
    }, 30s));
    // Another thread sends, so that reading the computer's log here leaves no pause.
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        mcp::ControlMessage control;
        control.operator_timestamp = 1000;
        const std::string channel = hub_->peerName[0] + ":" + std::string(mcp::kControlChannel);
        while (sending.load()) {
            control.operator_timestamp += 2;
            const std::vector<uint8_t> bytes = mcp::encode_control_message(control);
            hub_->carry(0, channel, bytes.data(), static_cast<int32_t>(bytes.size()));
            std::this_thread::sleep_for(2ms);
        }
    });
    std::optional<int64_t> endedAt;
    for (const auto end = Clock::now() + 5s; Clock::now() < end && !endedAt;) {
        std::this_thread::sleep_for(20ms);
        const std::vector<Command> recent = commandsFrom(mono_ns() - 100'000'000);
        if (!recent.empty() && !silent(recent.back())) endedAt = mono_ns();
    }
    sending.store(false);
    sender.join();
    EXPECT_TRUE(endedAt.has_value()) << commands().back().body.dump();
    EXPECT_EQ(vehicle_.crashes(), 0);
}

TEST_F(McpControlLoop, AStationWhoseControlsTheVehicleDoesNotTakeIsToldSoTruthfully) {
    startDriving();
    if (HasFatalFailure()) return;
    const std::string taken = "The vehicle takes another station's commands, not this one's";
    const auto panelSays = [&](const std::string& start) { return line(operator_, *operatorMcp_, start).has_value(); };
    EXPECT_FALSE(panelSays(taken));

    mcp::ControlMessage other;
    other.fault = 1;
    other.operator_timestamp = 100'000'000;  // a station started more than a day before
    const std::string channel = hub_->peerName[0] + ":" + std::string(mcp::kControlChannel);
    const auto otherSends = [&] {
        other.operator_timestamp += 10;
        const std::vector<uint8_t> bytes = mcp::encode_control_message(other);
        hub_->carry(0, channel, bytes.data(), static_cast<int32_t>(bytes.size()));
    };
    // The vehicle passes the other station's controls on: neutral, for its fault.
    const auto otherTaken = [&] {
        const std::vector<Command> recent = commandsFrom(mono_ns() - 200'000'000);
        return !recent.empty() && recent.back().body["telemetry"]["fault_reason"].get<std::string>().find(
                                      "Operator Station Has Error,") != std::string::npos;
    };
    bool told = false;
    for (const auto end = Clock::now() + 20s; Clock::now() < end && !(told && otherTaken());) {
        otherSends();
        frames(10ms);
        told = panelSays(taken);
    }
    ASSERT_TRUE(told && otherTaken()) << commands().back().body.dump();
    // For as long as it lasts: the panel says so and never calls this station faulty.
    for (int i = 0; i < 50; ++i) {
        otherSends();
        frames(10ms);
        EXPECT_TRUE(panelSays(taken));
        EXPECT_FALSE(panelSays("    Operator Station Has Error"));
    }
    // The other station leaves: after a second without its controls the vehicle takes this one's.
    ASSERT_TRUE(until([&] {
        return drivesNow() && !panelSays(taken);
    }, 20s));
    EXPECT_EQ(vehicle_.crashes() + operator_.crashes(), 0);
}

// A station restarted alone (its clock from 0 again) is sent back its former run's last control
// until the vehicle takes its own (a second after that run's last): no other station sends, and
// the panel says nothing of one.
TEST_F(McpControlLoop, AStationRestartedAloneIsNotToldOfAnotherStation) {
    startDriving();
    if (HasFatalFailure()) return;
    frames(2s);  // the former run's clock well past where the new one starts
    const std::string taken = "The vehicle takes another station's commands, not this one's";
    stop(operator_, operatorMcp_);
    start(operator_, operatorMcp_);
    const int64_t restartedAt = mono_ns();
    int told = 0;
    for (const auto end = Clock::now() + 2s; Clock::now() < end;) {
        frames(10ms);
        if (line(operator_, *operatorMcp_, taken)) ++told;
    }
    EXPECT_EQ(told, 0) << "frames that told of another station";
    EXPECT_TRUE(until([&] { return drivesNow(restartedAt); }, 10s)) << "the vehicle takes the restarted station's";
    EXPECT_EQ(vehicle_.crashes() + operator_.crashes(), 0);
}

TEST_F(McpControlLoop, PingMeasuresTheRoundTripOfTheLink) {
    hub_->delayMs = 50;
    hub_->recordPassages = true;
    start(vehicle_, vehicleMcp_);
    start(operator_, operatorMcp_);
    // Until a figure is published (on a loaded machine the first echo may take a while).
    mcp::VehicleMcpShared shared;
    ASSERT_TRUE(until([&] {
        const auto bytes = operator_.query("vehicle_mcp");
        if (!bytes) return false;
        shared = mcp::vehicle_mcp_shared_from_cbor(*bytes).value_or(mcp::VehicleMcpShared{});
        const auto rover = shared.vehicle_feedback.find("rover");
        return rover != shared.vehicle_feedback.end() && rover->second.ping_latency_ms != ~uint64_t{0};
    }, 10s));
    const uint64_t ping = shared.vehicle_feedback.at("rover").ping_latency_ms;
    // Never below the link's own 50 ms each way; and the round trip of one ping and its echo as
    // the link carried them: from when the pinger could last have read its clock before the
    // ping left to when it could first read it after the echo came, with this machine's late
    // wake-ups of the responder and the pinger in it, but no more.
    EXPECT_GE(ping, 100u);
    std::string carried;
    bool explained = false;
    for (const ComHub::Passage& echo : hub_->passages(std::string(mcp::kPongChannel))) {
        if (echo.deliveredNs == 0) continue;
        for (const ComHub::Passage& sent : hub_->passages(std::string(mcp::kPingChannel))) {
            if (sent.bytes != echo.bytes) continue;
            const int64_t back = echo.receiverBackNs != 0 ? echo.receiverBackNs : mono_ns();
            const double shortest = static_cast<double>(echo.deliveredNs - sent.carriedNs) / 1e6;
            const double longest = static_cast<double>(back - sent.senderFreeNs) / 1e6;
            carried += " " + std::to_string(shortest) + "-" + std::to_string(longest);
            // (Whole milliseconds on both ends.)
            explained = explained || (static_cast<double>(ping) >= shortest - 1 && static_cast<double>(ping) <= longest + 1);
        }
    }
    EXPECT_TRUE(explained) << ping << " ms; the link carried pings and echoes in (ms):" << carried;
    // Without a vehicle computer a valid control is answered with "Vehicle Not Responding".
    ASSERT_TRUE(until([&] {
        const auto faults = published().vehicle_feedback["rover"].receiver_fault;
        return std::find(faults.begin(), faults.end(), "Vehicle Not Responding") != faults.end();
    }, 10s));
}

TEST_F(McpControlLoop, RejectedArgumentsAreLoggedAndTheDefaultsUsed) {
    vehicle_.publish("tcp_port", "-1", 2);
    vehicle_.publish("latency_limit", "5e3", 3);
    operator_.publish("mcp_player_tcp_port", "4001 ", 5);
    start(vehicle_, vehicleMcp_);
    start(operator_, operatorMcp_);
    EXPECT_TRUE(logged(vehicle_, "Error: Supplied argument \u00b4-1\u00b4 for \u00b4tcp_port\u00b4 is not of type u16."))
        << vehicle_.logText();
    EXPECT_TRUE(logged(vehicle_, "Error: Supplied argument \u00b45e3\u00b4 for \u00b4latency_limit\u00b4 is not of type u32."));
    EXPECT_TRUE(logged(operator_,
                       "Error: Supplied argument '4001 ' for 'mcp_player_tcp_port' is not of type u16. Using default."));
    EXPECT_EQ(vehicle_.crashes() + operator_.crashes(), 0);
}

TEST_F(McpControlLoop, LostCamerasAreNamedInTheFeedback) {
    FakeEntity group, fresh, stale, unnamed, stray;
    group.id[0] = 1, group.typeName = "Output Alignment";
    for (FakeEntity* e : {&fresh, &stale, &unnamed, &stray}) e->typeName = "2D Video", e->parent = group.id;
    fresh.id[0] = 2, fresh.name = "front", fresh.lastValidTimestamp = 1000, fresh.currentTimestamp = 1000 + 500000000;
    stale.id[0] = 3, stale.name = "rear", stale.lastValidTimestamp = 1000, stale.currentTimestamp = 1000 + 600000000;
    unnamed.id[0] = 4, unnamed.lastValidTimestamp = 1, unnamed.currentTimestamp = 700000000;
    stray.id[0] = 5, stray.parent.reset(), stray.currentTimestamp = 900000000;  // not in the group
    vehicle_.entities = {stray, group, fresh, stale, unnamed};
    start(vehicle_, vehicleMcp_);
    frames(30ms);
    const auto bytes = hub_->lastMessage(0, hub_->peerName[0] + ":FEEDBACK_MESSAGE_ID");
    ASSERT_TRUE(bytes.has_value());
    const auto feedback = mcp::decode_feedback_message(*bytes);
    ASSERT_TRUE(feedback.has_value());
    EXPECT_EQ(feedback->missing_cameras, (std::vector<std::string>{"rear", "Unknown camera"}));
    EXPECT_NE(feedback->receiver_faults & 2u, 0u) << "Camera Lost";
    EXPECT_TRUE(shows(vehicle_, *vehicleMcp_, "    Camera Lost"));
    EXPECT_TRUE(shows(vehicle_, *vehicleMcp_, "    Controller Disabled") ||
                shows(vehicle_, *vehicleMcp_, "Controller Commands:"));
}

TEST_F(McpControlLoop, ForeignAndBrokenMessagesAreLoggedAndDropped) {
    start(vehicle_, vehicleMcp_);
    start(operator_, operatorMcp_);
    frames(50ms);
    // To the vehicle: a control message with another magic, and bytes that are no message.
    mcp::ControlMessage control;
    control.magic = 0x45FF;
    control.fault = 1;
    const std::vector<uint8_t> foreign = mcp::encode_control_message(control);
    const uint8_t junk[] = {0xA1, 0x01, 0x02};
    hub_->carry(0, hub_->peerName[0] + ":CONTROL_COMMAND_ID", foreign.data(), static_cast<int32_t>(foreign.size()));
    hub_->carry(0, hub_->peerName[0] + ":CONTROL_COMMAND_ID", junk, sizeof junk);
    EXPECT_TRUE(until([&] {
        return logged(vehicle_, "Error: Wrong control message magic, message discarded") &&
               logged(vehicle_, "Failed to deserialize control message");
    }));
    // To the operator: a feedback message with another magic is logged and ignored.
    stop(vehicle_, vehicleMcp_);
    mcp::FeedbackMessage feedback;
    feedback.magic = 0xB20E;
    feedback.receiver_faults = 0x100;
    const std::vector<uint8_t> wrong = mcp::encode_feedback_message(feedback);
    hub_->carry(1, "FEEDBACK_MESSAGE_ID", wrong.data(), static_cast<int32_t>(wrong.size()));
    EXPECT_TRUE(until([&] { return logged(operator_, "Incorrect FeedbackMessage magic"); }));
    const auto faults = published().vehicle_feedback["rover"].receiver_fault;
    EXPECT_EQ(std::find(faults.begin(), faults.end(), "Internal Error (1)"), faults.end());
    // Bytes that are no feedback raise "No Feedback Data" at once, in the frame they arrive
    // (well before the second without feedback); like every message, they are that frame's only.
    hub_->carry(1, "FEEDBACK_MESSAGE_ID", junk, sizeof junk);
    operator_.update(*operatorMcp_);
    const auto s = published().vehicle_feedback["rover"].sender_fault;
    EXPECT_NE(std::find(s.begin(), s.end(), "No Feedback Data"), s.end());
    EXPECT_EQ(vehicle_.crashes() + operator_.crashes(), 0);
}

// ---- The operator's local TCP port ------------------------------------------------------------

class McpOperatorPort : public McpControlLoop {
protected:
    void startOperator(const std::optional<std::string>& allowRemote = std::nullopt) {
        const std::string port = std::to_string(port_);
        operator_.publish("mcp_player_tcp_port", port.c_str(), port.size());
        if (allowRemote) operator_.publish("mcp_tcp_allow_remote", allowRemote->c_str(), allowRemote->size());
        start(operator_, operatorMcp_);
        // Listening once a connection is accepted (the probe leaves at once).
        ASSERT_TRUE(until([&] { return TcpClient("127.0.0.1", port_).connected(); }, 2s));
    }
    // A ClientMcpShared for "rover" whose user data is {"n": n} (padded to `size` bytes when asked).
    static std::string client_data(int n, size_t size = 0) {
        std::string body = R"({"active_vehicle":null,"client_user_data":{"rover":{"user_data":{"n":)" +
                           std::to_string(n) + R"(,"pad":""}}}})";
        if (size > body.size()) body.insert(body.find(R"(""}}}})") + 1, std::string(size - body.size(), 'x'));
        return body;
    }
    bool showsN(int n) { return shows(operator_, *operatorMcp_, "    n : " + std::to_string(n)); }
};

TEST_F(McpOperatorPort, ReadsFramesUpTo16384BytesSkipsLargerOnesAndStaysInStep) {
    startOperator();
    TcpClient client("127.0.0.1", port_);
    ASSERT_TRUE(client.connected());
    // The client gets the operator's records without asking.
    frames(30ms);
    const auto first = client.readFrame(3000);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(nlohmann::json::parse(*first).contains("vehicle_feedback")) << *first;

    const std::string largest = client_data(1, 16384);
    ASSERT_EQ(largest.size(), 16384u);
    ASSERT_TRUE(client.sendFrame(largest));
    EXPECT_TRUE(until([&] { return showsN(1); }));

    // 16385 bytes are skipped with the warning; the frame right behind them is read.
    ASSERT_TRUE(client.sendRaw(TcpClient::frame(client_data(9, 16385)) + TcpClient::frame(client_data(2))));
    EXPECT_TRUE(until([&] { return showsN(2); }));
    EXPECT_TRUE(logged(operator_, "MCP TCP message size 16385 exceeds maximum 16384, skipping"));

    // A frame that is no record: a warning, the connection stays.
    ASSERT_TRUE(client.sendFrame(R"({"client_user_data":{}} x)"));
    EXPECT_TRUE(until([&] { return logged(operator_, "Failed to parse client data: "); }));

    // Two frames in one segment: the second is in force; a length split over two segments.
    ASSERT_TRUE(client.sendRaw(TcpClient::frame(client_data(3)) + TcpClient::frame(client_data(4))));
    EXPECT_TRUE(until([&] { return showsN(4); }));
    const std::string split = TcpClient::frame(client_data(5));
    ASSERT_TRUE(client.sendRaw(split.substr(0, 2)));
    frames(30ms);
    ASSERT_TRUE(client.sendRaw(split.substr(2)));
    EXPECT_TRUE(until([&] { return showsN(5); }));
    EXPECT_EQ(operator_.crashes(), 0);
}

TEST_F(McpOperatorPort, InputStatesFollowTheGamepadAndTheClientData) {
    auto lastControl = [&] {
        const auto bytes = hub_->lastMessage(1, "CONTROL_COMMAND_ID");
        return bytes ? mcp::decode_control_message(*bytes) : std::nullopt;
    };
    auto senderFaults = [&] { return published().vehicle_feedback["rover"].sender_fault; };
    auto has = [](const std::vector<std::string>& v, const char* s) { return std::find(v.begin(), v.end(), s) != v.end(); };
    startOperator();
    // No gamepad: "Input Lost", fault 1 and no controller; nothing published as last input.
    frames(50ms);
    ASSERT_TRUE(lastControl().has_value());
    EXPECT_EQ(lastControl()->fault, 1);
    EXPECT_FALSE(lastControl()->controller_input.has_value());
    EXPECT_TRUE(has(senderFaults(), "Input Lost"));
    EXPECT_FALSE(published().last_input.has_value());
    // The one vehicle is driven by the gamepad.
    operator_.gamepads[0] = scripted_gamepad();
    EXPECT_TRUE(until([&] { return lastControl() && lastControl()->controller_input.has_value(); }));
    EXPECT_TRUE(lastControl()->controller_input->buttons.a);
    EXPECT_FALSE(has(senderFaults(), "Input Lost"));
    // The client disables the gamepad: no controller, and "Input Lost" stays clear; the setting
    // sticks when later records leave it out.
    TcpClient client("127.0.0.1", port_);
    ASSERT_TRUE(client.sendFrame(R"({"active_vehicle":"rover","client_user_data":{"rover":{"user_data":1,"mcp_disable_gamepad":true}}})"));
    EXPECT_TRUE(until([&] { return lastControl() && !lastControl()->controller_input && lastControl()->client_user_data; }));
    ASSERT_TRUE(client.sendFrame(R"({"active_vehicle":"rover","client_user_data":{"rover":{"user_data":2}}})"));
    EXPECT_TRUE(until([&] { return lastControl() && lastControl()->client_user_data && lastControl()->client_user_data->user_data == 2; }));
    EXPECT_FALSE(lastControl()->controller_input.has_value());
    EXPECT_FALSE(has(senderFaults(), "Input Lost"));
    // A client that names another vehicle takes control away.
    ASSERT_TRUE(client.sendFrame(R"({"active_vehicle":"boat","client_user_data":{}})"));
    EXPECT_TRUE(until([&] { return has(senderFaults(), "Vehicle Control Disabled"); }));
    // A second source of client data stops all client data for the run.
    const std::vector<uint8_t> size = {1, 0, 0, 0};
    operator_.publish("client_mcp_size", size.data(), size.size());
    EXPECT_TRUE(until([&] {
        return logged(operator_, "Client data received from Plugin while locked to TCP. Only one source is allowed.");
    }));
    EXPECT_TRUE(shows(operator_, *operatorMcp_, "All client data stopped. Restart required."));
    EXPECT_EQ(operator_.crashes(), 0);
}

TEST_F(McpOperatorPort, APortInUseIsLoggedAndTheOperatorRunsOn) {
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    const std::string port = std::to_string(port_);
    operator_.publish("mcp_player_tcp_port", port.c_str(), port.size());
    start(operator_, operatorMcp_);
    EXPECT_TRUE(until([&] { return logged(operator_, "Failed to bind player TCP server on port " + port); }));
    frames(50ms);
    EXPECT_TRUE(published().vehicle_feedback.count("rover"));
    EXPECT_EQ(operator_.crashes(), 0);
    close(taken);
}

TEST_F(McpOperatorPort, ASecondClientWaitsForTheFirstToLeave) {
    startOperator();
    auto a = std::make_unique<TcpClient>("127.0.0.1", port_);
    ASSERT_TRUE(a->connected());
    ASSERT_TRUE(a->sendFrame(client_data(1)));
    ASSERT_TRUE(until([&] { return showsN(1); }));
    TcpClient b("127.0.0.1", port_);  // queued by the operating system
    ASSERT_TRUE(b.connected());
    ASSERT_TRUE(b.sendFrame(client_data(7)));
    frames(300ms);
    EXPECT_TRUE(showsN(1)) << "the waiting client is not read";
    a.reset();
    EXPECT_TRUE(until([&] { return showsN(7); }));
}

TEST_F(McpOperatorPort, LoopbackOnlyUnlessRemoteAccessIsAllowed) {
    struct Case {
        std::optional<std::string> allowRemote;
        bool remoteAccepted;
    };
    for (const Case& c : {Case{std::nullopt, false}, Case{std::string("false"), false}, Case{std::string("1"), true},
                          Case{std::string(""), true}}) {
        port_ = free_tcp_port();
        startOperator(c.allowRemote);
        frames(20ms);
        TcpClient local("127.0.0.1", port_);
        EXPECT_TRUE(local.connected());
        TcpClient other("127.0.0.2", port_);
        EXPECT_EQ(other.connected(), c.remoteAccepted) << c.allowRemote.value_or("(absent)");
        stop(operator_, operatorMcp_);
        operator_.sharedData().erase("mcp_tcp_allow_remote");
    }
}

TEST_F(McpOperatorPort, RandomBytesCostTheConnectionOnlyAndReleaseIsPromptWithAClient) {
    startOperator();
    EXPECT_TRUE(noise_closes(port_, 39)) << "the server closes after the end of stream";
    TcpClient next("127.0.0.1", port_);
    ASSERT_TRUE(next.sendFrame(client_data(8)));
    EXPECT_TRUE(until([&] { return showsN(8); }));
    EXPECT_EQ(operator_.crashes(), 0);
    const auto before = Clock::now();
    stop(operator_, operatorMcp_);
    EXPECT_LT(Clock::now() - before, 100ms) << "release with a client connected";
}

TEST_F(McpOperatorPort, ClientDataReachesTheVehicleComputerAndTooLargeDataIsLeftOutNotTheControl) {
    start(vehicle_, vehicleMcp_);
    startVehicleComputer();
    operator_.gamepads[0] = scripted_gamepad();
    port_ = free_tcp_port();
    startOperator();
    TcpClient client("127.0.0.1", port_);
    ASSERT_TRUE(client.sendFrame(client_data(6)));
    EXPECT_TRUE(until([&] {
        const auto all = commands();
        return !all.empty() && all.back().body["client_user_data"] == nlohmann::json({{"n", 6}, {"pad", ""}});
    })) << (commands().empty() ? "" : commands().back().body.dump());
    // 5000 bytes of client data do not fit the vehicle's 4096-byte receive buffer.
    ASSERT_TRUE(client.sendFrame(client_data(7, 5000)));
    frames(300ms);
    const auto late = since(commands(), mono_ns() - 100'000'000);
    ASSERT_FALSE(late.empty());
    EXPECT_TRUE(late.back().body["client_user_data"].is_null()) << late.back().body.dump();
    const std::string log = operator_.logText();
    const std::string line = "Client user data for rover makes the control message";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << "logged once";
    const auto faults = published().vehicle_feedback["rover"].receiver_fault;
    EXPECT_EQ(std::find(faults.begin(), faults.end(), "No Control Messages"), faults.end());
}

// ---- The vehicle computer port ----------------------------------------------------------------

TEST_F(McpControlLoop, TheVehicleComputerPortSkipsLargeFramesClosesOnEmptyOnesAndServesOneAtATime) {
    start(vehicle_, vehicleMcp_);
    startVehicleComputer();
    vc_->writeLine("user");
    ASSERT_TRUE(until([&] { return commands().size() >= 5; }));
    EXPECT_TRUE(until([&] { return shows(vehicle_, *vehicleMcp_, "    Latitud: 59.5000000000"); }));
    EXPECT_TRUE(shows(vehicle_, *vehicleMcp_, "        speed : 3"));
    // Without control the commands carry the neutral controller and no client data.
    const nlohmann::json c = commands().back().body;
    EXPECT_EQ(c["controller"]["axes"]["left_trigger"], -1.0);
    EXPECT_TRUE(c["client_user_data"].is_null());

    vc_->writeLine("big");
    const size_t before = commands().size();
    EXPECT_TRUE(until([&] { return commands().size() > before + 5; })) << "the link stays up";
    EXPECT_TRUE(logged(vehicle_, "MCP TCP message size 16385 exceeds maximum 16384, skipping"));

    // A second vehicle computer waits for the first.
    const std::string secondLog = log_ + ".2";
    std::remove(secondLog.c_str());
    ChildProcess second(MIRN_FAKE_VEHICLE_COMPUTER, {std::to_string(port_), secondLog});
    frames(300ms);
    EXPECT_TRUE(commands(secondLog).empty());

    vc_->writeLine("empty");  // closes the first connection
    EXPECT_TRUE(until([&] { return logged(vehicle_, "Vehicle TCP client connection error: Json("); }));
    EXPECT_TRUE(until([&] { return commands(secondLog).size() >= 3; })) << "the second one is served next";
    EXPECT_EQ(vehicle_.crashes(), 0);
}

TEST_F(McpControlLoop, RandomBytesToTheVehicleComputerPortCostTheConnectionOnly) {
    start(vehicle_, vehicleMcp_);
    frames(20ms);
    EXPECT_TRUE(noise_closes(port_, 40)) << "the link closes after the end of stream";
    startVehicleComputer();
    EXPECT_TRUE(until([&] { return commands().size() >= 3; }));
    EXPECT_EQ(vehicle_.crashes(), 0);
}

// ---- A vehicle computer on another machine -----------------------------------------------------
// The vehicle side in a network namespace of its own, the stand-in vehicle computer in another,
// joined by the test's delay line (TUN devices and a relay thread): the link's kernel sees the
// computer's end of the connection only as a remote peer, whose kernel acknowledges what its
// program has not read.

class McpRemoteVehicleComputer : public McpControlLoop {
protected:
    void SetUp() override {
        McpControlLoop::SetUp();
        if (HasFatalFailure()) return;
        std::string whyNot;
        std::thread([&] {
            if (::unshare(CLONE_NEWNET) != 0) {
                whyNot = std::string("no network namespace: ") + std::strerror(errno);
                return;
            }
            network_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            line_ = DelayLine::create(whyNot);
        }).join();
        if (!line_) GTEST_SKIP() << "no delay line to a namespace of its own: " << whyNot;
        vehicle_.publish("mcp_tcp_allow_remote", "true", 4);
    }
    void TearDown() override {
        McpControlLoop::TearDown();
        relay_.reset();
        line_.reset();
        if (network_ >= 0) ::close(network_);
    }
    // Runs `body` on a thread in the vehicle side's namespace (the threads and processes it
    // starts stay there).
    void inVehicleNetwork(const std::function<void()>& body) {
        std::thread([&] {
            ASSERT_EQ(::setns(network_, CLONE_NEWNET), 0) << std::strerror(errno);
            body();
        }).join();
    }
    // The vehicle side, then the stand-in computer in a namespace of its own behind the line,
    // then the operator; until the computer reads driving commands.
    // With `throughRelay` the computer connects to a port forward on the vehicle's host, which
    // passes its connection on to the link's port there.
    void startAll(int64_t oneWayUs, const std::vector<std::string>& computerLines = {}, bool throughRelay = false) {
        line_->setDelayUs(oneWayUs);
        operator_.gamepads[0] = scripted_gamepad();
        inVehicleNetwork([&] {
            start(vehicle_, vehicleMcp_);
            int computerPort = port_;
            if (throughRelay) {
                // (A new namespace's loopback is down; this host's own addresses need it.)
                ASSERT_EQ(std::system("ip link set lo up"), 0);
                relay_ = std::make_unique<TcpRelay>("127.0.0.1", static_cast<uint16_t>(port_));
                ASSERT_TRUE(relay_->listening());
                computerPort = relay_->port();
            }
            vc_ = std::make_unique<ChildProcess>(
                "/usr/bin/unshare",
                std::vector<std::string>{"-n", MIRN_FAKE_VEHICLE_COMPUTER, std::to_string(computerPort), log_,
                                         line_->nearAddress()},
                std::string(), ChildProcess::Options{true});
            ASSERT_TRUE(vc_->started());
            std::string error;
            ASSERT_TRUE(line_->attach(vc_->pid(), error)) << error;
        });
        ASSERT_FALSE(HasFatalFailure());
        // A computer of its own: the load of this machine does not make it late (where the system
        // allows real-time priority), as the delay line's relay.
        vc_->writeLine("punctual");
        for (const std::string& l : computerLines) vc_->writeLine(l);
        start(operator_, operatorMcp_);
        ASSERT_TRUE(until([&] { return drivesNow(); }, 30s))
            << (commands().empty() ? "no command" : commands().back().body.dump());
    }
    static int64_t ack_ms(const Command& c) { return c.body["ack_time"].get<int64_t>(); }

    int network_ = -1;
    std::unique_ptr<DelayLine> line_;
    std::unique_ptr<TcpRelay> relay_;
};

// What the computer read in a window: commands per second (all, and in the worst whole second,
// by its own read clock), the longest time between two reads, and the mean and longest step of
// the link's own clock between two commands (the writer's stamps, so that this machine's late
// wake-ups of the computer are not counted as the link's).
struct ReadRate {
    double perSecond = 0;
    size_t worstSecond = 0;
    double longestGapMs = 0;
    double meanStepMs = 0;
    int64_t longestStepMs = 0;
};
ReadRate read_rate(const std::vector<Command>& read) {
    ReadRate r;
    if (read.size() < 2) return r;
    const double spanS = static_cast<double>(read.back().atNs - read.front().atNs) / 1e9;
    r.perSecond = static_cast<double>(read.size() - 1) / spanS;
    r.worstSecond = SIZE_MAX;
    for (int64_t from = read.front().atNs; from + 1'000'000'000 <= read.back().atNs; from += 1'000'000'000) {
        const size_t n = static_cast<size_t>(std::count_if(read.begin(), read.end(), [&](const Command& c) {
            return c.atNs >= from && c.atNs < from + 1'000'000'000;
        }));
        r.worstSecond = std::min(r.worstSecond, n);
    }
    if (r.worstSecond == SIZE_MAX) r.worstSecond = read.size();
    for (size_t i = 1; i < read.size(); ++i) {
        r.longestGapMs = std::max(r.longestGapMs, static_cast<double>(read[i].atNs - read[i - 1].atNs) / 1e6);
        r.longestStepMs = std::max(r.longestStepMs, read[i].body["ack_time"].get<int64_t>() -
                                                        read[i - 1].body["ack_time"].get<int64_t>());
    }
    r.meanStepMs = static_cast<double>(read.back().body["ack_time"].get<int64_t>() -
                                       read.front().body["ack_time"].get<int64_t>()) /
                   static_cast<double>(read.size() - 1);
    return r;
}

// A twin of the command writer's clock: a thread of this process woken on a 10 ms grid that does
// nothing else, counting the periods this machine's scheduling made it miss. On an idle machine
// it wakes every period; a busy one costs it some, and the writer as many.
class GridTwin {
public:
    GridTwin()
        : thread_([this] {
              auto due = Clock::now();
              while (!stop_.load()) {
                  due += 10ms;
                  std::this_thread::sleep_until(due);
                  const auto late = Clock::now() - due;
                  const int64_t missed = late / 10ms;
                  due += missed * 10ms;  // a late wake-up skips the periods it missed
                  periods_.fetch_add(1 + missed);
                  wakes_.fetch_add(1);
              }
          }) {}
    ~GridTwin() {
        stop_.store(true);
        thread_.join();
    }
    // Periods a wake-up (1 on an idle machine).
    double periodsPerWake() const {
        return wakes_.load() == 0 ? 1 : static_cast<double>(periods_.load()) / static_cast<double>(wakes_.load());
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> periods_{0}, wakes_{0};
    std::thread thread_;
};

TEST_F(McpRemoteVehicleComputer, GetsACommandEvery10MsAtAnyDelayAndAnswerPattern) {
    startAll(200);
    struct Case {
        int64_t oneWayUs;
        double loss;
        const char* answers;  // the computer's answer pattern
    };
    const Case cases[] = {
        {200, 0, "delay 0"},   {200, 0, "delay 50"},   {2000, 0, "delay 50"},  {20000, 0, "delay 50"},
        {60000, 0, "delay 50"}, {60000, 0, "report 20"}, {20000, 0, "report 50"}, {2000, 0.01, "delay 50"},
        {2000, 0.01, "report 20"},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.oneWayUs / 1000.0) + " ms one way, " +
                                 std::to_string(static_cast<int>(c.loss * 100)) + " % loss, " + c.answers;
        SCOPED_TRACE(name);
        line_->setDelayUs(c.oneWayUs);
        line_->setLoss(c.loss);
        vc_->writeLine(std::string(c.answers).rfind("delay", 0) == 0 ? "report 0" : "delay 0");
        vc_->writeLine(c.answers);
        frames(2s);  // the link has learnt the new echo time (within a second)
        lateness_.clear();
        line_->resetLateness();
        const int64_t from = mono_ns();
        double periodsPerWake = 1;
        {
            const GridTwin twin;
            frames(2s);
            periodsPerWake = twin.periodsPerWake();
        }
        const int64_t windowEnd = mono_ns();
        const std::vector<Command> read = commandsFrom(from, windowEnd);
        const ReadRate r = read_rate(read);
        const DelayLine::Lateness relay = line_->lateness();
        std::printf("[ rate ] %s: %.0f commands/s, worst second %zu, longest gap %.0f ms (link clock: mean %.1f, "
                    "longest %lld ms; wake-ups late by %.1f, at worst %.0f ms; %.2f periods a wake-up on a 10 ms grid; relay%s late by "
                    "%.2f, at worst %.1f ms)\n",
                    name.c_str(), r.perSecond, r.worstSecond, r.longestGapMs, r.meanStepMs,
                    static_cast<long long>(r.longestStepMs), meanLateness(), worstLateness(), periodsPerWake,
                    line_->realTime() ? "" : " (not real-time)", relay.meanMs, relay.worstMs);
        ASSERT_GE(read.size(), 20u);
        // About every 10 ms on the link's clock, but for the periods this machine's scheduling
        // took from a thread on a 10 ms grid (the writer keeps one; its twin counted them). The
        // link's own holds at 60 ms one way (up to one echo time now and then, cause not known)
        // may cost a tenth; a writer that drifts by its wake-ups, or waits for each echo, is
        // far slower (17 ms and more).
        EXPECT_LE(r.meanStepMs, 12 * periodsPerWake);
        // No command is held back for longer than the link's own echo time and the margin: a
        // lost segment waits for its retransmission on top; the relay's and the writer's late
        // wake-ups stretch the echoes.
        const double echoMs = 2 * static_cast<double>(c.oneWayUs) / 1000 + 50;
        EXPECT_LE(static_cast<double>(r.longestStepMs),
                  echoMs + 100 + (c.loss > 0 ? 400 : 0) + 2 * relay.worstMs + 2 * worstLateness());
        EXPECT_TRUE(driving(read.back())) << read.back().body.dump();
    }
    EXPECT_EQ(vehicle_.crashes() + operator_.crashes(), 0);
}

// A round trip that grows from 2 to 120 ms (60 ms one way; the computer answers 50 ms later), for
// the 12 s after it, on a vehicle's host whose congestion control by default is BBR (where its
// kernel has it): 10 s after BBR last saw the shorter round trip it holds the window to 4
// segments for 200 ms and a round trip more, and the link's writer, which holds while the
// window is full, sent the computer none for 110 ms then. The link takes reno, whose window only
// slow start and loss move: about every 10 ms, as in the rate table.
TEST_F(McpRemoteVehicleComputer, AHostWhoseCongestionControlProbesTheRoundTripHoldsNoCommand) {
    std::string congestion;
    inVehicleNetwork([&] {
        { std::ofstream("/proc/sys/net/ipv4/tcp_congestion_control") << "bbr"; }
        std::getline(std::ifstream("/proc/sys/net/ipv4/tcp_congestion_control"), congestion);
    });
    startAll(2000, {"delay 50"});
    frames(1s);
    line_->setDelayUs(60000);
    frames(1s);  // the link has learnt the new echo time
    lateness_.clear();
    line_->resetLateness();
    const int64_t from = mono_ns();
    frames(12s);
    const ReadRate r = read_rate(commandsFrom(from, mono_ns()));
    const DelayLine::Lateness relay = line_->lateness();
    std::printf("[ probe ] host's default %s: %.0f commands/s, worst second %zu, longest gap %.0f ms (link clock: "
                "longest %lld ms; wake-ups late by at worst %.0f ms, relay by %.1f ms)\n",
                congestion.c_str(), r.perSecond, r.worstSecond, r.longestGapMs, static_cast<long long>(r.longestStepMs),
                worstLateness(), relay.worstMs);
    EXPECT_GE(r.worstSecond, 95u);
    // A pass or two of the writer's 10 ms grid and this machine's late wake-ups, never a round trip.
    EXPECT_LE(static_cast<double>(r.longestStepMs), 30 + 2 * relay.worstMs + 2 * worstLateness());
    EXPECT_EQ(vehicle_.crashes() + operator_.crashes(), 0);
}

// A computer that stalls for 3 s, and one that reads slowly, on another machine 20 ms and 2 ms
// away: of the stall's time it reads only what was sent before the stall could be seen from the
// echoes, then the newest; the slow reader reads commands no older than that bound, and drives.
TEST_F(McpRemoteVehicleComputer, AComputerThatStallsOrReadsSlowlyReadsNoOldCommands) {
    startAll(20000);
    frames(1s);
    const Stall stall = stallTheComputer();
    if (HasFatalFailure()) return;
    const std::vector<Command>& after = stall.after;
    const std::vector<double>& ages = stall.ages;
    // The driving ones written in the stall's first half: those sent before the stall showed.
    std::vector<const Command*> stale;
    for (size_t i = 0; i < after.size(); ++i)
        if (ages[i] > 3000.0 / 2 && driving(after[i])) stale.push_back(&after[i]);
    size_t backlog = 0;  // what it read first, written before it went on
    while (backlog < after.size() && ages[backlog] >= 300) ++backlog;
    std::printf("[ stall ] %zu commands read late after %lld ms, %zu of them driving\n", backlog,
                static_cast<long long>(stall.stoppedMs), stale.size());
    // What it finds waiting was all written within the bound of the stall's start: the echo time
    // (40 ms and the computer's own answer) and the margin, with this machine's wake-ups on top.
    if (!stale.empty()) {
        EXPECT_LE(ack_ms(*stale.back()) - ack_ms(*stale.front()), 40 + 100 + 300 + 2 * worstLateness());
        // They come first.
        EXPECT_EQ(stale.back(), &after[stale.size() - 1]);
    }
    // After them, what the link sent while the stall lasted (one at least every bound): neutral,
    // marked as faults.
    for (size_t i = stale.size(); i < backlog; ++i) {
        EXPECT_FALSE(driving(after[i])) << after[i].body.dump();
        EXPECT_TRUE(after[i].body["telemetry"]["fault"].get<bool>()) << after[i].body.dump();
    }
    // Then fresh ones.
    size_t fresh = 0;
    for (size_t i = backlog; i < after.size() && i < backlog + 8; ++i) fresh += ages[i] < 300 ? 1 : 0;
    EXPECT_GE(fresh, 3u) << "of the first 8 read after the late ones";

    // A slow reader 2 ms away: one command per 50 ms.
    line_->setDelayUs(2000);
    frames(1s);
    const double promptOffsetMs = read_offset_ms(commands());
    vc_->writeLine("slow 50");
    // What was out when it slowed down (the bound's worth at the rate of one that kept up) it
    // reads first, one per 50 ms.
    frames(2s);
    lateness_.clear();
    const int64_t slowFrom = mono_ns();
    frames(3s);
    const std::vector<Command> slow = commandsFrom(slowFrom, mono_ns());
    ASSERT_GE(slow.size(), 20u);
    const std::vector<double> slowAges = read_ages(promptOffsetMs, slow);
    const size_t drove =
        static_cast<size_t>(std::count_if(slow.begin(), slow.end(), [](const Command& c) { return driving(c); }));
    std::printf("[ slow ] %zu read, median age %.0f ms, oldest %.0f ms, %zu driving\n", slow.size(), median(slowAges),
                *std::max_element(slowAges.begin(), slowAges.end()), drove);
    // Every one within the bound: the link's round trip (4 ms), the 50 ms a command that arrives
    // just after a read waits for the next one, and the margin of 100 ms (two of its 50 ms answer
    // intervals are no more), but for this machine's wake-ups.
    EXPECT_LE(*std::max_element(slowAges.begin(), slowAges.end()), 4 + 50 + 100 + 2 * worstLateness());
    EXPECT_GE(drove * 2, slow.size()) << "it drives";
    EXPECT_EQ(vehicle_.crashes() + operator_.crashes(), 0);
}

// A computer 20 ms away that reads on without answering for 3 s, then answers again; then one
// that answers only every 5th command it reads. The link judges both by their echoes: neither is
// ever left without commands, the silent one ends its silence on neutral, and both get the full
// rate while they answer.
TEST_F(McpRemoteVehicleComputer, AComputerThatAnswersRarelyOrNotAtAllIsNeverLeftWithoutCommands) {
    startAll(20000);
    frames(1s);
    lateness_.clear();
    line_->resetLateness();
    vc_->writeLine("silent");
    const int64_t silentAt = mono_ns();
    frames(3s);
    const int64_t answersAt = mono_ns();
    const std::vector<Command> silent = commandsFrom(silentAt, answersAt);
    vc_->writeLine("answer");
    ASSERT_GE(silent.size(), 10u) << "commands read while it did not answer";
    // Between two reads, and from the last one to the end of the silence.
    double longestGapMs = static_cast<double>(answersAt - silent.back().atNs) / 1e6;
    for (size_t i = 1; i < silent.size(); ++i)
        longestGapMs = std::max(longestGapMs, static_cast<double>(silent[i].atNs - silent[i - 1].atNs) / 1e6);
    // One at least every bound: its echo time (40 ms), the margin (100 ms), a pass of the
    // writer's 10 ms grid, with the relay's and this machine's late wake-ups on top.
    const double slackMs = 2 * line_->lateness().worstMs + 2 * worstLateness();
    std::printf("[ silent ] %zu read in 3 s, longest gap %.0f ms, last %s\n", silent.size(), longestGapMs,
                silent.back().body["telemetry"].dump().c_str());
    EXPECT_LE(longestGapMs, 40 + 100 + 10 + 10 + slackMs);
    // What it read once the silence showed (the bound and the link past its start) is neutral.
    for (const Command& c : silent)
        if (c.atNs > silentAt + 400'000'000) {
            EXPECT_FALSE(driving(c)) << c.body.dump();
        }
    EXPECT_FALSE(driving(silent.back()));
    EXPECT_TRUE(silent.back().body["telemetry"]["fault"].get<bool>());
    // It answers again: the full rate from its first answer on (the next command it reads, within
    // the bound, and its answer a round trip later), and it drives once the loop closed again.
    frames(400ms);
    const int64_t againFrom = mono_ns();
    frames(1100ms);
    const ReadRate again = read_rate(commandsFrom(againFrom, mono_ns()));
    EXPECT_GE(again.worstSecond, 95u) << "commands a second once it answers again";
    EXPECT_TRUE(until([&] { return drivesNow(answersAt); }, 5s));

    // Every 5th command answered, from the start of a connection of its own.
    vc_->writeLine("every 5");
    vc_->writeLine("redial");
    frames(1s);
    const int64_t everyFrom = mono_ns();
    frames(2s);
    const std::vector<Command> every = commandsFrom(everyFrom, mono_ns());
    const ReadRate r = read_rate(every);
    std::printf("[ every 5th ] %.0f commands/s, worst second %zu, longest gap %.0f ms\n", r.perSecond, r.worstSecond,
                r.longestGapMs);
    EXPECT_GE(r.worstSecond, 95u);
    ASSERT_FALSE(every.empty());
    EXPECT_TRUE(driving(every.back())) << every.back().body.dump();
    EXPECT_EQ(vehicle_.crashes() + operator_.crashes(), 0);
}

// A computer 20 ms away behind a port forward on the vehicle's host: the link's kernel sees the
// relay, a prompt reader on this machine, not the computer. The echoes still show what the
// computer read: when it stalls for 3 s it finds only what was sent before the echoes showed the
// stall driving, the rest neutral and marked as faults, then fresh ones.
TEST_F(McpRemoteVehicleComputer, AComputerBehindARelayOnTheVehiclesHostIsJudgedByItsEchoes) {
    startAll(20000, {}, true);
    frames(1s);
    const Stall stall = stallTheComputer();
    if (HasFatalFailure()) return;
    const std::vector<Command>& after = stall.after;
    const std::vector<double>& ages = stall.ages;
    std::vector<size_t> staleDriving;
    size_t backlog = 0;
    while (backlog < after.size() && ages[backlog] >= 300) ++backlog;
    for (size_t i = 0; i < backlog; ++i)
        if (driving(after[i])) staleDriving.push_back(i);
    std::printf("[ relay ] %zu commands read late after %lld ms, %zu of them driving\n", backlog,
                static_cast<long long>(stall.stoppedMs), staleDriving.size());
    // Not a queue of all that came meanwhile (over 300): the bound's worth, then one at least
    // every bound (140 ms: about 20 in 3 s), with room for this machine's late wake-ups.
    EXPECT_LE(backlog, 80u);
    if (!staleDriving.empty()) {
        // The bound's worth (echo time, margin, this machine's wake-ups), and first.
        EXPECT_LE(ack_ms(after[staleDriving.back()]) - ack_ms(after[staleDriving.front()]),
                  40 + 100 + 300 + 2 * worstLateness());
        EXPECT_EQ(staleDriving.back(), staleDriving.size() - 1);
    }
    size_t fresh = 0;
    for (size_t i = backlog; i < after.size() && i < backlog + 8; ++i) fresh += ages[i] < 300 ? 1 : 0;
    EXPECT_GE(fresh, 3u) << "of the first 8 read after the late ones";
    EXPECT_TRUE(until([&] { return drivesNow(); }, 5s));
    EXPECT_EQ(vehicle_.crashes() + operator_.crashes(), 0);
}

// The commands of the newest connection among `read` (the ack clock starts again with each).
std::vector<Command> newest_connection(const std::vector<Command>& read) {
    size_t from = 0;
    for (size_t i = 1; i < read.size(); ++i)
        if (read[i].body["ack_time"].get<int64_t>() < read[i - 1].body["ack_time"].get<int64_t>()) from = i;
    return std::vector<Command>(read.begin() + static_cast<std::ptrdiff_t>(from), read.end());
}

// Outages of the link of half a second and of two seconds, 2 and 20 ms away. What was on its way
// when it broke stays in the link's kernel, which would deliver it after its back-off: no driving
// command the computer reads after an outage is older than the latency limit (500 ms). The
// computer connects again when its connection ends or stays silent for 5 s (longer than the outages and the back-off after them).
TEST_F(McpRemoteVehicleComputer, AfterAnOutageTheComputerReadsNoOldDrivingCommand) {
    startAll(2000, {"reconnect 5000"});
    struct Case {
        int64_t oneWayUs;
        std::chrono::milliseconds outage;
    };
    for (const Case c : {Case{2000, 500ms}, Case{2000, 2000ms}, Case{20000, 500ms}, Case{20000, 2000ms}}) {
        const std::string name = std::to_string(c.oneWayUs / 1000) + " ms one way, outage of " +
                                 std::to_string(c.outage.count()) + " ms";
        SCOPED_TRACE(name);
        line_->setDelayUs(c.oneWayUs);
        frames(1s);
        ASSERT_TRUE(until([&] { return drivesNow(); }, 15s));
        frames(500ms);
        const std::vector<Command> before = newest_connection(commands());
        const double offsetMs = read_offset_ms(before);
        const int64_t newestBefore = ack_ms(before.back());
        line_->setLoss(1.0);
        frames(c.outage);
        line_->setLoss(0);
        const int64_t endedAt = mono_ns();
        ASSERT_TRUE(until([&] { return drivesNow(endedAt); }, 15s)) << "it drives again";
        // Those of the connection the outage broke that came after it.
        std::vector<Command> late;
        for (const Command& cmd : commandsFrom(endedAt)) {
            if (ack_ms(cmd) <= newestBefore) break;  // a new connection's clock
            late.push_back(cmd);
        }
        const std::vector<double> ages = read_ages(offsetMs, late);
        size_t oldDriving = 0;
        double oldest = 0;
        for (size_t i = 0; i < late.size(); ++i) {
            oldest = std::max(oldest, ages[i]);
            if (driving(late[i]) && ages[i] > 500) ++oldDriving;
        }
        std::printf("[ outage ] %s: %zu of the broken connection's commands read after it, oldest %.0f ms, %zu "
                    "driving and older than 500 ms\n",
                    name.c_str(), late.size(), oldest, oldDriving);
        EXPECT_EQ(oldDriving, 0u);
    }
    EXPECT_EQ(vehicle_.crashes() + operator_.crashes(), 0);
}

// A round trip that changes, 20 to 150 ms one way and back: the link learns it within a second,
// and from then on the computer gets the full rate and drives without a break (the loop latency
// stays well within the limit, so nothing calls for neutral).
TEST_F(McpRemoteVehicleComputer, ARoundTripThatChangesIsLearntWithinASecond) {
    startAll(20000);
    frames(2s);
    for (const int64_t oneWayUs : {150000, 20000}) {
        const std::string name = "to " + std::to_string(oneWayUs / 1000) + " ms one way";
        SCOPED_TRACE(name);
        line_->setDelayUs(oneWayUs);
        frames(1s);
        lateness_.clear();
        line_->resetLateness();
        const int64_t from = mono_ns();
        frames(3s);
        const std::vector<Command> read = commandsFrom(from, mono_ns());
        const ReadRate r = read_rate(read);
        const DelayLine::Lateness relay = line_->lateness();
        const Changes changes = driving_changes(read, driving);
        int maxLatency = 0;
        for (const Command& c : read) maxLatency = std::max(maxLatency, c.body["telemetry"]["latency"].get<int>());
        std::printf("[ jump ] %s: from 1 s after it %.0f commands/s, worst second %zu, longest gap %.0f ms (link "
                    "clock: longest %lld ms; wake-ups late by at worst %.0f ms, relay by %.1f ms), %d changes between "
                    "driving and neutral, loop latency at most %d ms\n",
                    name.c_str(), r.perSecond, r.worstSecond, r.longestGapMs, static_cast<long long>(r.longestStepMs),
                    worstLateness(), relay.worstMs, changes.count, maxLatency);
        EXPECT_LE(maxLatency, 500) << "the loop latency itself would call for neutral";
        EXPECT_GE(r.worstSecond, 95u);
        // Once learnt, nothing holds the computer for a part of the round trip: a congestion window
        // that stays shut to it (BBR's, sized by the old round trip) held 55-74 ms once a round trip.
        // The window that grows after the jump may still hold a pass or two more than the writer's
        // 10 ms grid (34 ms seen beside a second test run).
        EXPECT_LE(static_cast<double>(r.longestStepMs), 45 + 2 * relay.worstMs + 2 * worstLateness());
        EXPECT_EQ(changes.count, 0);
    }
    EXPECT_EQ(vehicle_.crashes() + operator_.crashes(), 0);
}

// Near the latency limit, 190 ms one way with 0 to 20 ms of jitter: the computer reads no driving
// command more than 500 ms after it was written (the echoes say when it reads; what would come
// later goes neutral and marked as a fault), in each of three windows.
TEST_F(McpRemoteVehicleComputer, NearTheLatencyLimitNoDrivingCommandIsReadLate) {
    startAll(2000);
    frames(1s);
    // The computer's read clock against the link's, 2 ms away.
    const double offsetMs = read_offset_ms(commands()) - 2;
    line_->setDelayUs(190000);
    line_->setJitterUs(20000);
    frames(2s);
    for (int window = 0; window < 3; ++window) {
        SCOPED_TRACE("window " + std::to_string(window));
        const int64_t from = mono_ns();
        frames(3s);
        const std::vector<Command> read = newest_connection(commandsFrom(from, mono_ns()));
        ASSERT_GE(read.size(), 20u);
        const std::vector<double> ages = read_ages(offsetMs, read);
        size_t late = 0, drove = 0;
        double oldestDriving = 0;
        for (size_t i = 0; i < read.size(); ++i) {
            if (!driving(read[i])) continue;
            ++drove;
            oldestDriving = std::max(oldestDriving, ages[i]);
            if (ages[i] > 500) ++late;
        }
        std::printf("[ near the limit ] %zu read, %zu driving, oldest driving %.0f ms, %zu read later than 500 ms\n",
                    read.size(), drove, oldestDriving, late);
        EXPECT_EQ(late, 0u);
    }
    EXPECT_EQ(vehicle_.crashes() + operator_.crashes(), 0);
}

}  // namespace
}  // namespace Mirn::Test

namespace Mirn::Test {
namespace {

// ---- Vehicles named by the Halvo plug-in; client data from and state to the web view ----------
// The test plays both plug-ins on the operator's host: it writes "halvo_name_to_uuid_mapping"
// and holds the web view's end of "user_message_mirn_to_webview", delivering
// "mcp_client_user_data" to the mcp instance.

using VehicleMap = std::map<std::string, std::string>;

class McpHalvoWebview : public McpControlLoop {
protected:
    void TearDown() override {
        McpControlLoop::TearDown();
        mapping_ = {};
        webview_ = {};
    }
    void SetUp() override {
        McpControlLoop::SetUp();
        hub_->onlyPeerLinks = true;  // the ghost's messages must not reach the vehicle
    }
    void playHalvoAndWebview() {
        operator_.withUpdate([&](MirnPluginUpdateParams* p) {
            const Sdk::HostNamedData host = Sdk::HostNamedData::of(*p);
            mapping_ = Sdk::NamedSharedData<VehicleMap>::New::create(host, "halvo_name_to_uuid_mapping");
            webview_ = std::move(Sdk::NamedMpmcChannel<Sdk::WebviewMessageRecord>::New::create(
                                     host, Sdk::kWebviewOutChannel, Sdk::kWebviewOutCapacity)
                                     .receiver);
        });
        ASSERT_TRUE(mapping_);
        ASSERT_TRUE(webview_);
    }
    void map(VehicleMap vehicles) { *mapping_.lock() = std::move(vehicles); }
    bool deliver(const std::string& name, std::optional<nlohmann::json> data) {
        char self[kUuidTextLength + 1];
        uuid_text_write(operatorMcp_->id.data(), self);
        bool queued = false;
        operator_.withUpdate([&](MirnPluginUpdateParams* p) {
            queued = Sdk::deliver_webview_user_message(Sdk::HostNamedData::of(*p), self,
                                                       Sdk::WebviewUserMessage{name, std::move(data)});
        });
        return queued;
    }
    // The newest state the web view received (all waiting messages taken).
    std::optional<nlohmann::json> webviewState() {
        std::optional<nlohmann::json> last;
        while (auto record = webview_.receive()) {
            Sdk::WebviewUserMessage message = Sdk::from_record(std::move(*record));
            EXPECT_EQ(message.name, "mcp_vehicle_user_data");
            if (message.data) last = std::move(message.data);
        }
        return last;
    }
    std::optional<mcp::ControlMessage> lastControl() {
        const auto bytes = hub_->lastMessage(1, "CONTROL_COMMAND_ID");
        return bytes ? mcp::decode_control_message(*bytes) : std::nullopt;
    }
    bool disabled(const std::string& vehicle) {
        const auto faults = published().vehicle_feedback[vehicle].sender_fault;
        return std::find(faults.begin(), faults.end(), "Vehicle Control Disabled") != faults.end();
    }

    Sdk::NamedSharedData<VehicleMap> mapping_;
    Sdk::ChannelReceiver<Sdk::WebviewMessageRecord> webview_;
};

const std::string kGhost = "00000000-0000-4000-8000-00000000dead";  // a vehicle nobody answers for

TEST_F(McpHalvoWebview, TheMappingNamesTheVehiclesAndTheWebviewPicksTheDrivenOne) {
    operator_.gamepads[0] = scripted_gamepad();
    start(vehicle_, vehicleMcp_);
    startVehicleComputer();
    start(operator_, operatorMcp_);
    playHalvoAndWebview();
    frames(30ms);
    ASSERT_EQ(published().vehicle_feedback.count("rover"), 1u) << "the scene's streamer until Halvo names vehicles";

    // Two vehicles by name: the scene's streamer goes; with no vehicle chosen neither is driven.
    map({{"truck", hub_->peerName[0]}, {"ghost", kGhost}});
    ASSERT_TRUE(until([&] { return published().vehicle_feedback.size() == 2 && disabled("truck") && disabled("ghost"); }));
    EXPECT_EQ(published().vehicle_feedback.count("rover"), 0u);
    EXPECT_FALSE(lastControl()->controller_input.has_value());

    // The web view chooses the truck and gives it user data, returning the time record it saw in
    // the truck's state (with client data the loop closes through the client): the gamepad
    // reaches the truck's vehicle computer with the data; the ghost stays disabled.
    auto echo = [&] {
        const auto state = webviewState();
        if (!state) return;
        const nlohmann::json& truck = (*state)["vehicle_feedback"]["truck"];
        nlohmann::json client = nlohmann::json::parse(
            R"({"active_vehicle":"truck","client_user_data":{"truck":{"user_data":{"k":1}}}})");
        client["client_user_data"]["truck"]["ack_time_returned"] = truck["ack_time"];
        client["client_user_data"]["truck"]["ack_time_mac_returned"] = truck["ack_time_mac"];
        EXPECT_TRUE(deliver("mcp_client_user_data", client));
    };
    // The command with the gamepad may reach the vehicle computer before the first one that
    // carries the web view's data: both are waited for.
    ASSERT_TRUE(until([&] {
        echo();
        return !commands().empty() && commands().back().body["controller"] == kGamepadJson && lastControl() &&
               lastControl()->client_user_data.has_value();
    })) << (commands().empty() ? "no command" : commands().back().body.dump());
    EXPECT_EQ(lastControl()->client_user_data->user_data, nlohmann::json::parse(R"({"k":1})"));
    EXPECT_FALSE(disabled("truck"));
    EXPECT_TRUE(disabled("ghost"));

    // The web view gets every vehicle's state as JSON, names in byte order, f32 widened.
    frames(30ms);
    const auto state = webviewState();
    ASSERT_TRUE(state.has_value());
    ASSERT_TRUE((*state)["vehicle_feedback"].is_object());
    std::vector<std::string> names;
    for (const auto& [name, value] : (*state)["vehicle_feedback"].items()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"ghost", "truck"}));
    EXPECT_EQ((*state)["last_input"]["axes"]["right_trigger"], 0.75);
    EXPECT_TRUE((*state)["vehicle_feedback"]["ghost"]["sender_fault"].is_array());

    // Choosing the ghost takes control from the truck.
    ASSERT_TRUE(deliver("mcp_client_user_data",
                        nlohmann::json::parse(R"({"active_vehicle":"ghost","client_user_data":{}})")));
    EXPECT_TRUE(until([&] { return disabled("truck") && !disabled("ghost"); }));

    // The truck's name on another entity: a fresh sender, its feedback history gone.
    ASSERT_LT(published().vehicle_feedback["truck"].ms_since_last_vehicle_data, 10000u);
    map({{"truck", kGhost}});
    EXPECT_TRUE(until([&] {
        const auto shared = published();
        return shared.vehicle_feedback.size() == 1 && shared.vehicle_feedback.at("truck").ms_since_last_vehicle_data >= 10000;
    }));
    // A renamed vehicle under the same entity gets a sender of its own; an emptied mapping
    // drives no vehicle at all, not even the scene's streamer.
    map({{"lorry", hub_->peerName[0]}});
    EXPECT_TRUE(until([&] { return published().vehicle_feedback.size() == 1 && published().vehicle_feedback.count("lorry"); }));
    map({});
    EXPECT_TRUE(until([&] { return published().vehicle_feedback.empty(); }));
    frames(50ms);
    EXPECT_TRUE(published().vehicle_feedback.empty());
    EXPECT_EQ(operator_.crashes() + vehicle_.crashes(), 0);
}

TEST_F(McpHalvoWebview, WebviewRecordsThatDoNotReadAreLoggedAndASecondSourceStopsClientData) {
    start(operator_, operatorMcp_);
    playHalvoAndWebview();
    // A message of another name is not this plug-in's; one whose data does not read is logged
    // and counts as an entry without data.
    EXPECT_FALSE(deliver("other_message", nlohmann::json(1)));
    ASSERT_TRUE(deliver("mcp_client_user_data", nlohmann::json::parse(R"({"active_vehicle":"rover"})")));
    EXPECT_TRUE(until([&] { return logged(operator_, "Error: Could not create struct from json "); }));
    EXPECT_TRUE(logged(operator_, "client_user_data"));
    // Three records in one frame: only the first is in force.
    for (int n : {1, 2, 3})
        ASSERT_TRUE(deliver("mcp_client_user_data",
                            nlohmann::json::parse(R"({"active_vehicle":null,"client_user_data":{"rover":{"user_data":{"n":)" +
                                                  std::to_string(n) + "}}}}")));
    frames(20ms);
    EXPECT_TRUE(shows(operator_, *operatorMcp_, "    n : 1"));
    // Client data from the plug-in source while locked to the web view stops client data.
    const std::vector<uint8_t> size = {1, 0, 0, 0};
    operator_.publish("client_mcp_size", size.data(), size.size());
    EXPECT_TRUE(until([&] {
        return logged(operator_, "Client data received from Plugin while locked to Webview. Only one source is allowed.");
    }));
    EXPECT_TRUE(shows(operator_, *operatorMcp_, "All client data stopped. Restart required."));
    EXPECT_EQ(operator_.crashes(), 0);
}

}  // namespace
}  // namespace Mirn::Test
