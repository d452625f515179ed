/*
 * Runs the channel manager and its statistics without a socket: the tests put arrivals in with
 * deliver and collect what would be sent with takeOutgoing. A frame goes deliver, update, reads
 * and sends, submitFrame. The update makes arrivals readable; submitFrame releases them and hands
 * the frame's own messages to the outgoing side. The boundary functions take the manager as an
 * untyped handle and work on the same queues, while the threaded interface passes messages on with
 * its own flush and does not wait for submitFrame.
 */
#include "network/com_channel_access.h"
#include "network/com_channel_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "generated_settings/project_settings.h"
#include "utils/plain/crc32.h"

namespace Mirn {
namespace {

// Copies the characters without a terminating zero, so "text" becomes a body of four bytes.
std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Tests that work out an expected id with crc32() would agree with a wrong checksum too, so these
// constants pin it down independently.
TEST(Crc32, StandardCheckValues) {
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32(""), 0u);
    EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

Config::ComChannelManagerSettings settings() { return Config::ComChannelManagerSettings(); }

TEST(ComChannels, ReceivedMessagesByIdAndLink) {
    ComChannelManager manager = ComChannelManager::New::create();
    const Uuid a = Uuid::generate(), b = Uuid::generate();
    manager.deliver({a, crc32("CLIPBOARD_MESSAGE_ID"), 0, bytes("from a")});
    manager.deliver({b, crc32("CLIPBOARD_MESSAGE_ID"), 0, bytes("from b")});
    // Same link as the first message but another id, so the counts below show that id and link
    // both filter.
    manager.deliver({a, crc32("OTHER"), 0, bytes("other")});
    // Nothing is visible before the frame's update delivers the arrivals.
    EXPECT_EQ(manager.getMessageCount(Uuid{}, "CLIPBOARD_MESSAGE_ID"), 0);
    manager.update(settings());
    EXPECT_EQ(manager.getMessageCount(Uuid{}, "CLIPBOARD_MESSAGE_ID"), 2);  // nil: every link
    EXPECT_EQ(manager.getMessageCount(b, "CLIPBOARD_MESSAGE_ID"), 1);
    EXPECT_EQ(manager.getMessageCount(a, "UNKNOWN"), 0);
    // The index counts within the filtered messages: "from b" arrived second, yet it is number 0
    // for link b.
    Slice<const uint8_t> m = manager.getMessage(0, b, "CLIPBOARD_MESSAGE_ID");
    EXPECT_EQ(std::string(m.begin(), m.end()), "from b");
    // Two messages match, so 0 and 1 are valid and 2 is the first index past the end. An index out
    // of range gives an empty slice, not an error.
    EXPECT_TRUE(manager.getMessage(2, Uuid{}, "CLIPBOARD_MESSAGE_ID").empty());
    EXPECT_TRUE(manager.getMessage(-1, Uuid{}, "CLIPBOARD_MESSAGE_ID").empty());

    // The module side: copies in the service's order, or nothing at all.
    void* handle = &manager;
    // A missing link (nullopt) matches every link here, as the nil id does in getMessageCount.
    auto all = mirn_rs_shared_types::com_channel_receive_messages(handle, std::nullopt, "CLIPBOARD_MESSAGE_ID");
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0], bytes("from a"));
    EXPECT_EQ((*all)[1], bytes("from b"));
    EXPECT_FALSE(mirn_rs_shared_types::com_channel_receive_messages(handle, a, "NONE"));
    // Reading removes nothing; the end of the frame releases them, and received messages are
    // never sent on.
    EXPECT_EQ(manager.getMessageCount(Uuid{}, "CLIPBOARD_MESSAGE_ID"), 2);
    manager.submitFrame();
    EXPECT_EQ(manager.getMessageCount(Uuid{}, "CLIPBOARD_MESSAGE_ID"), 0);
    // A second update must not bring the released messages back.
    manager.update(settings());
    EXPECT_EQ(manager.getMessageCount(Uuid{}, "CLIPBOARD_MESSAGE_ID"), 0);
    EXPECT_TRUE(manager.takeOutgoing().empty());
}

TEST(ComChannels, SentMessagesReachTheSendSideAtEndOfFrame) {
    ComChannelManager manager = ComChannelManager::New::create();
    const Uuid link = Uuid::generate();
    // The module's message lands in the same frame queue as the manager's own sends, which is why
    // the counts below see it.
    mirn_rs_shared_types::com_channel_send_message(&manager, link, "CLIPBOARD_MESSAGE_ID", bytes("text"));
    EXPECT_FALSE(manager.sendMessage(Uuid{}, "", Slice<const uint8_t>()));       // ignored
    EXPECT_FALSE(manager.sendMessage(Uuid{}, nullptr, Slice<const uint8_t>()));  // ignored
    // An outgoing message is counted for the rest of its frame, with the nil link or its own.
    EXPECT_EQ(manager.getMessageCount(Uuid{}, "CLIPBOARD_MESSAGE_ID"), 1);
    EXPECT_EQ(manager.getMessageCount(link, "CLIPBOARD_MESSAGE_ID"), 1);
    // Counted already, but not yet handed over: that takes submitFrame.
    EXPECT_TRUE(manager.takeOutgoing().empty());
    manager.submitFrame();
    EXPECT_EQ(manager.getMessageCount(Uuid{}, "CLIPBOARD_MESSAGE_ID"), 0);
    auto out = manager.takeOutgoing();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].link, link);
    EXPECT_EQ(out[0].idHash, crc32("CLIPBOARD_MESSAGE_ID"));
    EXPECT_EQ(out[0].body, bytes("text"));
    // Taking the outgoing messages empties the list, so a second call must not send them twice.
    EXPECT_TRUE(manager.takeOutgoing().empty());
    manager.sendMessage(link, "X", Slice<const uint8_t>());
    // The reset comes between sending and submitting, so the pending message is dropped and
    // submitFrame has nothing to hand over.
    manager.reset();
    manager.submitFrame();
    EXPECT_TRUE(manager.takeOutgoing().empty());
}

TEST(ComChannels, OversizedMessagesAreRefusedWhenSent) {
    ComChannelManager manager = ComChannelManager::New::create();
    // One body exactly at the limit and one a single byte over it, so an off-by-one in the size
    // check shows up.
    std::vector<uint8_t> largest(ComChannelManager::maxMessageSize(), 7), over(65536, 7);
    EXPECT_EQ(ComChannelManager::maxMessageSize(), 65535);
    EXPECT_TRUE(manager.sendMessage(Uuid{}, "BIG", Slice<const uint8_t>(largest)));
    EXPECT_FALSE(manager.sendMessage(Uuid{}, "BIG", Slice<const uint8_t>(over)));
    EXPECT_FALSE(manager.threadedApi()->sendMessage(Uuid{}, "BIG", Slice<const uint8_t>(over)));
    // A refused message leaves no trace: of the three attempts the accepted one is counted.
    EXPECT_EQ(manager.getMessageCount(Uuid{}, "BIG"), 1);
}

// With no link to drain it, the outgoing list would grow by a message per frame. It stops at
// kMaxSendBacklog, so the 50 extra messages are lost; which ones is not checked here.
TEST(ComChannels, SendBacklogWithoutLinksIsBounded) {
    ComChannelManager manager = ComChannelManager::New::create();
    const std::vector<uint8_t> body = bytes("x");
    for (int frame = 0; frame < ComChannelManager::kMaxSendBacklog + 50; ++frame) {
        manager.sendMessage(Uuid{}, "TICK", Slice<const uint8_t>(body));
        manager.submitFrame();
    }
    EXPECT_EQ(manager.takeOutgoing().size(), static_cast<size_t>(ComChannelManager::kMaxSendBacklog));
    // Room again once the backlog drained.
    manager.sendMessage(Uuid{}, "TICK", Slice<const uint8_t>(body));
    manager.submitFrame();
    EXPECT_EQ(manager.takeOutgoing().size(), 1u);
}

TEST(ComChannels, ThreadedFlushesFasterThanTheRateAreDiscarded) {
    ComChannelManager manager = ComChannelManager::New::create();
    Config::ComChannelManagerSettings s = settings();
    s.max_async_send_rate_hz = 2;  // one flush per 500 ms
    manager.update(s);
    // Filled by the worker and read after join(), so it needs no lock.
    std::vector<size_t> sent;
    std::thread worker([&] {
        ComChannelManagerThreadedApi* api = manager.threadedApi();
        const std::vector<uint8_t> body = bytes("x");
        for (int i = 0; i < 3; ++i) {
            api->sendMessage(Uuid{}, "ASYNC", Slice<const uint8_t>(body));
            api->flushMessages();  // the first at once, the second too soon
            sent.push_back(manager.takeOutgoing().size());
            // The 600 ms pause is longer than the 500 ms interval, so the third flush is allowed
            // again.
            if (i == 1) std::this_thread::sleep_for(std::chrono::milliseconds(600));
        }
    });
    worker.join();
    // The last value is 1 and not 2: the message of the refused flush is discarded and does not
    // wait for the next one.
    EXPECT_EQ(sent, (std::vector<size_t>{1, 0, 1}));
    // Without the limit every flush goes.
    s.limit_send_rate = false;
    // The changed limit takes effect through update; editing the local settings alone does nothing
    // to the manager.
    manager.update(s);
    std::thread unlimited([&] {
        ComChannelManagerThreadedApi* api = manager.threadedApi();
        const std::vector<uint8_t> body = bytes("y");
        for (int i = 0; i < 3; ++i) {
            api->sendMessage(Uuid{}, "ASYNC", Slice<const uint8_t>(body));
            api->flushMessages();
        }
    });
    unlimited.join();
    EXPECT_EQ(manager.takeOutgoing().size(), 3u);
}

TEST(ComChannels, IdCollisionKeepsTheFirstNameAndRefusesTheOther) {
    // "plumless" and "buckeroo" share the CRC-32 0x4DDB0C25.
    ASSERT_EQ(crc32("plumless"), crc32("buckeroo"));
    ComChannelManager manager = ComChannelManager::New::create();
    const std::vector<uint8_t> body = bytes("x");
    EXPECT_TRUE(manager.sendMessage(Uuid{}, "plumless", Slice<const uint8_t>(body)));
    // The first name used owns the hash. Accepting the second would mix two channels under one id
    // on the wire.
    EXPECT_FALSE(manager.sendMessage(Uuid{}, "buckeroo", Slice<const uint8_t>(body)));
    // Asking with the refused name gives 0, not the count of "plumless", although both hash to the
    // same value.
    EXPECT_EQ(manager.getMessageCount(Uuid{}, "buckeroo"), 0);
    EXPECT_EQ(manager.getMessageCount(Uuid{}, "plumless"), 1);
    // This check goes by the hash, so it is true for the colliding name as well; it cannot tell
    // two such names apart.
    EXPECT_TRUE(manager.threadedApi()->isMessageId(crc32("plumless"), "buckeroo"));
    EXPECT_FALSE(manager.threadedApi()->isMessageId(crc32("plumless"), "plumles"));
}

TEST(ComChannels, ReceivedIdIsNamedByItsFirstUse) {
    ComChannelManager manager = ComChannelManager::New::create();
    // An arrival carries just the hash. The name becomes known with the query below, which must
    // still find the message.
    manager.deliver({Uuid{}, crc32("LATE_NAME"), 0, bytes("x")});
    manager.update(settings());
    EXPECT_EQ(manager.getMessageCount(Uuid{}, "LATE_NAME"), 1);
}

TEST(ComChannels, ParseChannelAddress) {
    const std::string uuid = "0123abcd-0000-4000-8000-00000000ffee";
    struct Case {
        std::string text;
        bool ok;
        std::string id;
    };
    // A valid address has exactly one colon, and the id after it may be empty. The link is
    // accepted with dashes or as 32 plain hex digits.
    for (const Case& c : std::vector<Case>{{uuid + ":CLIPBOARD", true, "CLIPBOARD"},
                                           {uuid + ":", true, ""},
                                           {uuid, false, ""},
                                           {uuid + ":A:B", false, ""},
                                           {"nonsense:A", false, ""},
                                           {"00000000000000000000000000000000:ALL", true, "ALL"}}) {
        Uuid link;
        std::string id = "unchanged";
        EXPECT_EQ(ComChannelManager::parseChannelAddress(c.text.c_str(), &link, &id), c.ok) << c.text;
        // For a refused address the test asks nothing of the outputs, so callers should look at
        // them after a true result.
        if (c.ok) {
            EXPECT_EQ(id, c.id) << c.text;
        }
    }
}

TEST(ComChannels, StatisticsSmoothRatesAndResetToTheirStart) {
    LinkSharedData shared;
    shared.resetStatistics();
    {
        // The inner braces release the lock before updateStatistics runs, which changes the
        // entries of this same map.
        auto map = shared.messageQueueStats.lock();
        (*map)[1].txWindowBytes = 1 << 20;
        (*map)[1].rxWindowBytes = 1 << 10;
    }
    shared.txBytes = 4096;
    // Lets some time pass, since a rate is an amount over the time elapsed.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    shared.updateStatistics();
    double avgTx, avgRx;
    {
        auto map = shared.messageQueueStats.lock();
        avgTx = (*map)[1].avgTxRate;
        avgRx = (*map)[1].avgRxRate;
        EXPECT_GT(avgTx, 0.0);
        EXPECT_GT(avgRx, 0.0);
        EXPECT_EQ((*map)[1].maxTxRate, avgTx);  // the peak follows the average up
        // The update consumes the window: its bytes went into the average and counting starts
        // again from zero.
        EXPECT_EQ((*map)[1].txWindowBytes, 0u);
        (*map)[1].txWindowBytes = 1 << 20;
    }
    const double rate = shared.txRate.load();
    EXPECT_GT(rate, 0.0);
    EXPECT_EQ(shared.txBytes.load(), 0u);
    // Sooner than 0.2 s later the per-id averages stay; the link rate moves.
    shared.txBytes = 4096;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    shared.updateStatistics();
    // An exact comparison of doubles is right here, because the value must be untouched and not
    // merely close.
    EXPECT_EQ(shared.messageQueueStats.lock()->at(1).avgTxRate, avgTx);
    EXPECT_NE(shared.txRate.load(), rate);

    shared.txSequence = 12;
    shared.txPackets = 3;
    shared.resetStatistics();
    EXPECT_TRUE(shared.messageQueueStats.lock()->empty());
    // The sequence restarts at 0xFFFF, not at zero; the record after that one wraps to 0.
    EXPECT_EQ(shared.txSequence.load(), 0xFFFF);
    EXPECT_EQ(shared.txPackets.load(), 0u);
}

// Bit rates take Kbps and step by 1000, byte counts step by 1024. Both stop at giga: 5000000000
// Kbps / 1000000 = 5000 Gbps, and 2^42 / 2^30 = 4096 GB.
TEST(ComChannels, StatisticsTextFormats) {
    EXPECT_EQ(format_bitrate(999.0), "999.00 Kbps");
    EXPECT_EQ(format_bitrate(1000.0), "1.00 Mbps");
    EXPECT_EQ(format_bitrate(5000000000.0), "5000.00 Gbps");
    EXPECT_EQ(format_bytes(1023), "1023.00 B");
    EXPECT_EQ(format_bytes(1024), "1.00 KB");
    EXPECT_EQ(format_bytes(uint64_t{1} << 42), "4096.00 GB");
}

TEST(ComChannels, BoundaryModuleThreadsSendAndReadWhileFramesRun) {
    ComChannelManager manager = ComChannelManager::New::create();
    std::atomic<bool> stop{false};
    std::atomic<int> damaged{0}, reads{0};
    const std::vector<uint8_t> clip(300, 'c');
    std::thread module([&] {
        while (!stop) {
            mirn_rs_shared_types::com_channel_send_message(&manager, std::nullopt, "CLIPBOARD_MESSAGE_ID", clip);
            auto got = mirn_rs_shared_types::com_channel_receive_messages(&manager, std::nullopt, "CLIPBOARD_MESSAGE_ID");
            // Finding nothing is normal: between submitFrame and the next update no received
            // message is visible.
            if (!got) continue;
            reads += 1;
            for (const auto& m : *got) {
                // Each body must equal the one sent, so a copy taken while the frame thread frees
                // or replaces the message would show here.
                if (m != clip) damaged += 1;
            }
        }
    });
    size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Runs at least 300 frames and then on until 50 reads and one send have happened, so a slow
    // start of the module thread does not fail the test. The deadline ends it in any case.
    for (int frame = 0; (frame < 300 || reads < 50 || sent == 0) && std::chrono::steady_clock::now() < deadline; ++frame) {
        manager.deliver({Uuid{}, crc32("CLIPBOARD_MESSAGE_ID"), 0, clip});
        manager.update(settings());
        manager.submitFrame();
        // Emptying the outgoing list each frame keeps the backlog limit out of this test.
        sent += manager.takeOutgoing().size();
    }
    stop = true;
    module.join();
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_GT(sent, 0u);
}

TEST(ComChannels, BoundaryChecksItsPointers) {
    uint8_t link[16] = {};
    // EXPECT_EXIT runs the call in a child process, so the trap ends the child and the test
    // program goes on.
    EXPECT_EXIT(com_channel_message_count(nullptr, link, "X"), testing::KilledBySignal(SIGTRAP),
                "assertion failed: !handle.is_null\\(\\)");
    ComChannelManager manager = ComChannelManager::New::create();
    EXPECT_EXIT(com_channel_message(&manager, link, "X", 0, nullptr), testing::KilledBySignal(SIGTRAP),
                "assertion failed: !out.is_null\\(\\)");
    // The explicit length 3 keeps the zero byte inside the name; built from the literal alone, the
    // view would end after "a".
    EXPECT_EXIT(mirn_rs_shared_types::com_channel_send_message(&manager, std::nullopt, std::string_view("a\0b", 3), {}),
                testing::KilledBySignal(SIGTRAP), "assertion failed");
}

}  // namespace
}  // namespace Mirn
