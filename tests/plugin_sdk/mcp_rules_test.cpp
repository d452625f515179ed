// The control pipeline's rules at their edges, without clocks or hosts: the argument tables of
// both roles, the time limits (500/501 ms, exactly 1 s), the control queue's capacity, the echo
// arithmetic of the ping and the texts the vehicle computer and the panels get.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "plugins/mcp/mcp_shared/messages.h"
#include "plugins/mcp/plugin/src/operator/sender.h"
#include "plugins/mcp/plugin/src/utils/args.h"
#include "plugins/mcp/plugin/src/utils/echo_gauge.h"
#include "plugins/mcp/plugin/src/utils/latency.h"
#include "plugins/mcp/plugin/src/utils/timing.h"
#include "plugins/mcp/plugin/src/vehicle/receiver.h"

namespace Mirn::Mcp {
namespace {

using namespace std::chrono_literals;

// A second of a computer 40 ms away that echoes each command, one every 10 ms; `now` ends past it.
void a_second_of_a_prompt_computer(EchoGauge& gauge, uint64_t& now) {
    for (; now < 1000; now += 10) {
        if (now >= 40) gauge.echoed(now - 40, now);
        gauge.sent(now);
    }
}

// The writer's judgement of a remote computer by its echoes, on the ack clock (ms): a command
// every 10 ms, echoed 40 ms later while the computer keeps up.
TEST(McpRules, TheEchoGaugeHoldsBackOnlyWhileTheComputerLagsItsEchoTimeByTheMargin) {
    EchoGauge gauge;
    EXPECT_FALSE(gauge.knows());
    uint64_t now = 0;
    for (; now < 1000; now += 10) {
        if (now >= 40) gauge.echoed(now - 40, now);
        ASSERT_TRUE(!gauge.knows() || gauge.maySend(now)) << now;
        gauge.sent(now);
    }
    EXPECT_EQ(gauge.boundMs(), 40u + EchoGauge::kMarginMs);
    // A time never sent says nothing.
    gauge.echoed(5, now);
    EXPECT_EQ(gauge.unechoed(), 4u);
    // It stalls: sends go on until the oldest unechoed command is older than the bound (it kept
    // up before, so it showed no read time that would hold it sooner).
    const uint64_t stalledAt = now;
    while (gauge.maySend(now)) gauge.sent(now), now += 10;
    const uint64_t oldestUnread = stalledAt - 40;
    EXPECT_EQ(gauge.readTimeMs(), 0u);
    EXPECT_GT(now - oldestUnread, gauge.boundMs());
    EXPECT_LE(now - oldestUnread, gauge.boundMs() + 10);
    // It goes on and echoes the newest it read: the writer goes on at once.
    gauge.echoed(now - 10, now);
    EXPECT_TRUE(gauge.maySend(now));
    EXPECT_EQ(gauge.unechoed(), 0u);
}

// A computer 40 ms away that reads a command every 10 ms stalls for 3 s, then reads what waited
// and goes on as before: the stall is no read time of its, and the writer may keep several
// commands out again at once (counted as one, it would hold the link to one command per echo).
TEST(McpRules, TheEchoGaugeTakesAStallOfTheComputerForNoReadTime) {
    EchoGauge gauge;
    uint64_t now = 0;
    a_second_of_a_prompt_computer(gauge, now);
    EXPECT_EQ(gauge.readTimeMs(), 0u);
    const uint64_t lastRead = now - 50;
    while (gauge.maySend(now)) gauge.sent(now), now += 10;
    now = lastRead + 3000;
    // What waited: each one answered as it is read, at once.
    for (uint64_t t = lastRead + 10; gauge.unechoed() > 0; t += 10) gauge.echoed(t, now);
    EXPECT_LE(gauge.readTimeMs(), 10u);
    const uint64_t goesOn = now;
    for (; now < goesOn + 200; now += 10) {
        if (now >= goesOn + 40) gauge.echoed(now - 40, now);
        EXPECT_TRUE(gauge.maySend(now)) << now - goesOn << " ms after it went on";
        gauge.sent(now);
    }
    EXPECT_LE(gauge.readTimeMs(), 10u);
}

// A computer 40 ms away stops answering for 3 s and reads on: the writer, on its 10 ms grid, is
// never held for longer than the bound, and once the computer answers the first of those
// commands it may send on every pass again.
TEST(McpRules, TheEchoGaugeLetsNoHoldOutlastTheBoundAndGoesOnAtOnceAfterASilence) {
    EchoGauge gauge;
    uint64_t now = 0;
    a_second_of_a_prompt_computer(gauge, now);
    const uint64_t bound = gauge.boundMs();
    uint64_t lastSent = now - 10, longestGap = 0;
    for (const uint64_t silentUntil = now + 3000; now < silentUntil; now += 10) {
        if (gauge.maySend(now) || gauge.keepAliveDue(now)) {
            longestGap = std::max(longestGap, now - lastSent);
            gauge.sent(now);
            lastSent = now;
        }
    }
    EXPECT_LE(longestGap, bound + 10);
    EXPECT_GE(longestGap, bound) << "held while it was silent";
    // It answers the next command it reads, which came 20 ms before.
    gauge.sent(now);
    gauge.echoed(now, now + 40);
    now += 40;
    for (const uint64_t from = now; now < from + 300; now += 10) {
        if (now >= from + 40) gauge.echoed(now - 40, now);
        EXPECT_TRUE(gauge.maySend(now)) << now - from << " ms after its first answer";
        gauge.sent(now);
    }
}

TEST(McpRules, PortAndLimitArgumentsAreDecimalWithAnOptionalPlus) {
    struct Case {
        const char* text;
        std::optional<uint16_t> u16;
        std::optional<uint32_t> u32;
    };
    const Case cases[] = {
        {"4001", 4001, 4001},         {"+4001", 4001, 4001}, {"0", 0, 0},
        {"65535", 65535, 65535},      {"65536", {}, 65536},  {"70000", {}, 70000},
        {"4294967295", {}, 4294967295u}, {"4294967296", {}, {}}, {"", {}, {}},
        {"+", {}, {}},                {"-", {}, {}},         {"-1", {}, {}},
        {"4001 ", {}, {}},            {" 4001", {}, {}},     {"4000x", {}, {}},
        {"++1", {}, {}},              {"0x10", {}, {}},      {"99999999999999999999999", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_u16_arg(c.text), c.u16) << '"' << c.text << '"';
        EXPECT_EQ(parse_u32_arg(c.text), c.u32) << '"' << c.text << '"';
    }
}

TEST(McpRules, RemoteAccessIsOffForFalseZeroNoAndAbsence) {
    EXPECT_FALSE(allow_remote(std::nullopt));
    for (const char* off : {"false", "0", "no"}) EXPECT_FALSE(allow_remote(std::string(off))) << off;
    for (const char* on : {"", "true", "1", "yes", "False"}) EXPECT_TRUE(allow_remote(std::string(on))) << on;
}

TEST(McpRules, TimeLimitsAtTheirEdges) {
    EXPECT_FALSE(streamer_slow(500ms));
    EXPECT_TRUE(streamer_slow(500ms + 1ns));
    EXPECT_TRUE(streamer_slow(501ms));
    EXPECT_FALSE(over_one_second(1000000000ns));
    EXPECT_TRUE(over_one_second(1000000001ns));
    EXPECT_TRUE(send_throttled(9999999ns));
    EXPECT_FALSE(send_throttled(10ms));
    EXPECT_TRUE(send_throttled(5ms));
    EXPECT_FALSE(camera_missing(1000, 1000 + 500000000));
    EXPECT_TRUE(camera_missing(1000, 1000 + 500000001));
    EXPECT_TRUE(camera_missing(0, 600000000));
    EXPECT_FALSE(ping_due(200ms));
    EXPECT_TRUE(ping_due(200ms + 1ns));
    EXPECT_EQ(whole_ms(1999999ns), 1u);
}

// The writer's pass without a control is due on its 10 ms grid however late it woke, and 10 ms
// after a pass that took one.
TEST(McpRules, TheCommandWritersPassesAreDueOnItsOwnGrid) {
    struct Case {
        Nanos due, now;
        bool tookControl;
        Nanos next;
    };
    const Case cases[] = {
        {10ms, 13ms, false, 20ms}, {10ms, 10ms, false, 20ms}, {10ms, 19ms, false, 20ms},
        {10ms, 25ms, false, 30ms}, {10ms, 30ms, false, 40ms}, {10ms, 4ms, false, 10ms},
        {10ms, 13ms, true, 23ms},  {10ms, 4ms, true, 14ms},
    };
    for (const Case& c : cases)
        EXPECT_EQ(next_command_due(c.due, c.now, c.tookControl), c.next)
            << c.due.count() << " " << c.now.count() << " " << c.tookControl;
}

TEST(McpRules, EchoLatencyIsTheAgeAndZeroForAValueFromTheFuture) {
    EXPECT_EQ(echo_latency(1042, 1000), 42u);
    EXPECT_EQ(echo_latency(1000, 1000), 0u);
    EXPECT_EQ(echo_latency(10, 5000), 0u);
}

TEST(McpRules, TheControlQueueKeepsFourAndDropsTheFifthAndWakesTheLinkPerRecord) {
    ControlQueue queue;
    int wakes = 0;
    queue.setWake([&] { ++wakes; });
    for (uint64_t i = 1; i <= 5; ++i) {
        ForwardedControl c;
        c.operator_timestamp = i;
        EXPECT_EQ(queue.put(std::move(c)), i <= 4) << i;
    }
    EXPECT_EQ(wakes, 4);
    for (uint64_t i = 1; i <= 4; ++i) EXPECT_EQ(queue.tryTake()->operator_timestamp, i);
    EXPECT_FALSE(queue.tryTake().has_value());
}

TEST(McpRules, FaultTextsForTheVehicleComputerAndThePanels) {
    using mcp::ReceiverFault;
    EXPECT_EQ(receiver_fault_reason(0), "");
    EXPECT_EQ(receiver_fault_reason(2 | 32), "Camera Lost,High Latency,");
    EXPECT_EQ(receiver_fault_reason(mcp::fault_bit(ReceiverFault::CameraLost) |
                                    mcp::fault_bit(ReceiverFault::NoControlMessages)),
              "Camera Lost,No Control Messages,");
    mcp::Controller c = neutral_controller();
    c.buttons.a = true;
    c.axes.left_x = -0.25f;
    const std::string text = controller_debug_text(c);
    EXPECT_EQ(text.substr(0, 33), "Controller {\n    buttons: Buttons");
    EXPECT_NE(text.find("\n        a: true,\n        b: false,"), std::string::npos) << text;
    EXPECT_NE(text.find("\n        left_x: -0.25,\n        left_y: 0.0,"), std::string::npos) << text;
    EXPECT_NE(text.find("\n        right_trigger: -1.0,\n    },\n}"), std::string::npos) << text;
}

}  // namespace
}  // namespace Mirn::Mcp
