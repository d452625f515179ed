// The SDK's com channels outside the callback phases, in this test's own image of the SDK: the
// time-out arithmetic, what reaches the host's table and how its answers come back, and real
// messages between two fake hosts joined by the hub (time-outs, delay, loss, wrong lengths).

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <variant>

#include "plugin_sdk/async_com_channel.h"
#include "plugin_sdk/globals.h"
#include "plugin_sdk/panic.h"
#include "plugin_sdk/support/fake_host.h"

namespace Mirn::Test {
namespace {

using Sdk::AsyncComChannelApi;
using Sdk::ComMessage;
using Sdk::ComTimeout;

TEST(AsyncComChannel, TimeoutsBecomeWholeMillisecondsIn32BitArithmetic) {
    struct Row {
        uint64_t seconds;
        uint32_t nanoseconds;
        int32_t ms;
    };
    for (const Row& row : {Row{0, 10000000, 10}, Row{1, 999999999, 1999}, Row{0, 999999, 0},
                           Row{4294968, 0, 704}, Row{0, 0, 0}, Row{2, 500000, 2000}})
        EXPECT_EQ(Sdk::com_timeout_ms(ComTimeout{row.seconds, row.nanoseconds}), row.ms) << row.seconds;
}

TEST(AsyncComChannel, WithoutATableReceivesAnswerMinusThreeAtOnceAndSendsDoNothing) {
    Sdk::set_global_functions(nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(std::get<int32_t>(AsyncComChannelApi::receive("PING", ComTimeout{5, 0})), -3);
    uint8_t buffer[16];
    EXPECT_EQ(std::get<int32_t>(AsyncComChannelApi::receive_var_size({"A"}, buffer, 16, ComTimeout{5, 0})), -3);
    AsyncComChannelApi::send("PING", ComMessage{});
    AsyncComChannelApi::flush();
    // A table without the receive entries answers the same.
    MirnPluginGlobalFunctions_s empty{};
    Sdk::set_global_functions(&empty);
    EXPECT_EQ(std::get<int32_t>(AsyncComChannelApi::receive("PING", ComTimeout{5, 0})), -3);
    EXPECT_EQ(std::get<int32_t>(AsyncComChannelApi::receive_var_size({"A"}, buffer, 16, ComTimeout{5, 0})), -3);
    AsyncComChannelApi::send("PING", ComMessage{});
    AsyncComChannelApi::flush();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    Sdk::set_global_functions(nullptr);
}

// A host table whose receive answers a scripted result and keeps what it was handed.
struct Scripted {
    static inline int32_t result = 0;
    static inline std::string name;
    static inline int32_t expected = 0, capacity = 0, timeout = 0, count = 0;
    static inline std::string sent;
    static inline int32_t sentLength = 0;
    static int32_t receive(const MirnPluginComChannel* entries, int32_t n, void* out, int32_t cap, int32_t ms) {
        name = entries[0].address;
        expected = entries[0].expected_size;
        count = n;
        capacity = cap;
        timeout = ms;
        std::memset(out, 0x5A, 8);
        return result;
    }
    static void send(const char* address, const void*, int32_t length) {
        sent = address;
        sentLength = length;
    }
};

TEST(AsyncComChannel, HostResultsArePassedOnOrFoldedAndNamesReachTheHostUnchanged) {
    MirnPluginGlobalFunctions_s table{};
    table.com_channel_receive = &Scripted::receive;
    table.com_channel_send = &Scripted::send;
    Sdk::set_global_functions(&table);
    struct Row {
        int32_t host;
        int32_t result;  // 0: the message
    };
    for (const Row& row : {Row{0, 0}, Row{-1, -1}, Row{-2, -2}, Row{-3, -3}, Row{-4, -4}, Row{-5, -3}, Row{-100, -3}}) {
        Scripted::result = row.host;
        const auto r = AsyncComChannelApi::receive(" PING \x01", ComTimeout{0, 10000000});
        if (row.result == 0) {
            ASSERT_TRUE(std::holds_alternative<ComMessage>(r));
            EXPECT_EQ(std::get<ComMessage>(r)[7], 0x5A);
        } else {
            EXPECT_EQ(std::get<int32_t>(r), row.result) << row.host;
        }
        EXPECT_EQ(Scripted::name, " PING \x01");  // nothing trimmed, one zero behind
        EXPECT_EQ(Scripted::expected, 8);
        EXPECT_EQ(Scripted::capacity, 8);
        EXPECT_EQ(Scripted::count, 1);
        EXPECT_EQ(Scripted::timeout, 10);
    }
    // A positive answer cannot come from a correct host for one entry; a zero byte in a name
    // cannot be handed over: both are faults of the calling thread.
    Scripted::result = 1;
    EXPECT_THROW(
        {
            try {
                AsyncComChannelApi::receive("PING", ComTimeout{});
            } catch (const Sdk::PluginPanic& e) {
                EXPECT_EQ(e.text(), "Internal error");
                throw;
            }
        },
        Sdk::PluginPanic);
    EXPECT_THROW(AsyncComChannelApi::receive(std::string_view("PI\0NG", 5), ComTimeout{}), Sdk::PluginPanic);
    AsyncComChannelApi::send("  link:PONG", ComMessage{});
    EXPECT_EQ(Scripted::sent, "  link:PONG");
    EXPECT_EQ(Scripted::sentLength, 8);
    Sdk::set_global_functions(nullptr);
}

// Two hosts joined by the hub; the SDK in this image uses the vehicle side's table.
class ComHubTest : public testing::Test {
protected:
    void SetUp() override { Sdk::set_global_functions(&vehicle_.globals()); }
    void TearDown() override { Sdk::set_global_functions(nullptr); }
    // The operator side sends from its own thread and flushes.
    void operatorSends(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::thread([&] {
            operator_.globals().com_channel_send(name.c_str(), bytes.data(), static_cast<int32_t>(bytes.size()));
            operator_.globals().com_channel_flush();
        }).join();
    }
    // Makes this thread's receive queue on the vehicle side (the host makes it on the first receive).
    void openQueue() { (void)AsyncComChannelApi::receive("NONE", ComTimeout{}); }

    FakeHost operator_{0};
    FakeHost vehicle_{1};
    ComHub hub_{operator_, vehicle_};
};

TEST_F(ComHubTest, AnEightByteMessageArrivesByteForByteOnItsBareOrLinkName) {
    openQueue();
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    operatorSends("PING_MESSAGE_ID", bytes);
    auto r = AsyncComChannelApi::receive("PING_MESSAGE_ID", ComTimeout{1, 0});
    ASSERT_TRUE(std::holds_alternative<ComMessage>(r)) << std::get<int32_t>(r);
    EXPECT_EQ(std::vector<uint8_t>(std::get<ComMessage>(r).begin(), std::get<ComMessage>(r).end()), bytes);

    operatorSends("some-link:PING_MESSAGE_ID", bytes);
    r = AsyncComChannelApi::receive(hub_.peerName[1] + ":PING_MESSAGE_ID", ComTimeout{1, 0});
    EXPECT_TRUE(std::holds_alternative<ComMessage>(r));
    // A name for another link does not take it (and the message is used up while waiting).
    operatorSends("PING_MESSAGE_ID", bytes);
    r = AsyncComChannelApi::receive("00000000-0000-4000-8000-000000000999:PING_MESSAGE_ID", ComTimeout{0, 50000000});
    EXPECT_EQ(std::get<int32_t>(r), -1);
}

TEST_F(ComHubTest, WrongLengthsAreUsedUpAndTimeOutsAndDelayAreReal) {
    openQueue();
    for (size_t length : {7u, 9u}) {
        operatorSends("PING_MESSAGE_ID", std::vector<uint8_t>(length, 1));
        EXPECT_EQ(std::get<int32_t>(AsyncComChannelApi::receive("PING_MESSAGE_ID", ComTimeout{1, 0})), -4);
        EXPECT_EQ(std::get<int32_t>(AsyncComChannelApi::receive("PING_MESSAGE_ID", ComTimeout{0, 0})), -1);
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(std::get<int32_t>(AsyncComChannelApi::receive("PING_MESSAGE_ID", ComTimeout{0, 30000000})), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));

    hub_.delayMs = 60;
    start = std::chrono::steady_clock::now();
    operatorSends("PING_MESSAGE_ID", std::vector<uint8_t>(8, 2));
    EXPECT_EQ(std::get<int32_t>(AsyncComChannelApi::receive("PING_MESSAGE_ID", ComTimeout{0, 0})), -1);
    const auto r = AsyncComChannelApi::receive("PING_MESSAGE_ID", ComTimeout{2, 0});
    EXPECT_TRUE(std::holds_alternative<ComMessage>(r));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(59));

    hub_.delayMs = 0;
    hub_.loseEvery = 1;
    operatorSends("PING_MESSAGE_ID", std::vector<uint8_t>(8, 3));
    EXPECT_EQ(std::get<int32_t>(AsyncComChannelApi::receive("PING_MESSAGE_ID", ComTimeout{0, 20000000})), -1);
}

TEST_F(ComHubTest, MessagesOfAnySizeArriveWithTheirNamesPosition) {
    openQueue();
    uint8_t buffer[32];
    operatorSends("FEEDBACK_MESSAGE_ID", std::vector<uint8_t>(20, 7));
    auto r = AsyncComChannelApi::receive_var_size({"CONTROL_COMMAND_ID", "FEEDBACK_MESSAGE_ID"}, buffer, 32,
                                                  ComTimeout{1, 0});
    ASSERT_TRUE(std::holds_alternative<Sdk::ComReceived>(r)) << std::get<int32_t>(r);
    EXPECT_EQ(std::get<Sdk::ComReceived>(r).index, 1);
    EXPECT_EQ(std::get<Sdk::ComReceived>(r).length, 20);
    EXPECT_EQ(buffer[19], 7);
    operatorSends("FEEDBACK_MESSAGE_ID", std::vector<uint8_t>(40, 7));
    r = AsyncComChannelApi::receive_var_size({"FEEDBACK_MESSAGE_ID"}, buffer, 32, ComTimeout{1, 0});
    EXPECT_EQ(std::get<int32_t>(r), -2);
}

}  // namespace
}  // namespace Mirn::Test
