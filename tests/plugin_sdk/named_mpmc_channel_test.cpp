// The named channel's ring under contention and at its edges, in this process (the two-image
// behaviour is in shared_data_test.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "named_data_host.h"
#include "plugin_sdk/named_mpmc_channel.h"

using namespace Mirn::Sdk;
using namespace Mirn::Sdk::test;

// Sizes that are not powers of two are included, because a ring that rounded its capacity up would
// accept the extra send. Seven rounds carry the positions round the ring several times.
TEST(NamedMpmcChannel, EveryCapacityFillsToExactlyItAndKeepsOrderOverManyLaps) {
    for (size_t capacity : {1, 2, 3, 5, 8, 13}) {
        SCOPED_TRACE(capacity);
        auto ends = NamedMpmcChannel<std::string>::New::createUnnamed(capacity);
        ASSERT_TRUE(ends);
        // Both counters run on over the rounds, so the expected text also shows a message left
        // over from an earlier lap.
        int sent = 0, received = 0;
        for (int round = 0; round < 7; ++round) {
            // Fill (the last send is refused with its message), then take part of it out.
            for (size_t i = 0; i < capacity; ++i) EXPECT_FALSE(ends.sender.send(std::to_string(sent++)));
            auto refused = ends.sender.send("over");
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->reason, SendError::Full);
            EXPECT_STREQ(send_error_text(refused->reason), "sending on a full channel");
            EXPECT_EQ(refused->message, "over");
            // Even rounds take the full capacity, odd ones about half: with 5 that is 3, and the
            // loop below takes the other 2. A round therefore ends with an empty ring.
            const size_t take = round % 2 == 0 ? capacity : (capacity + 1) / 2;
            for (size_t i = 0; i < take; ++i) EXPECT_EQ(ends.receiver.receive(), std::to_string(received++));
            while (received < sent) EXPECT_EQ(ends.receiver.receive(), std::to_string(received++));
        }
        // Starts as the value not expected, so the check proves that receive wrote it.
        ReceiveError why = ReceiveError::Disconnected;
        EXPECT_FALSE(ends.receiver.receive(&why));
        EXPECT_EQ(why, ReceiveError::Empty);
    }
}

TEST(NamedMpmcChannel, ManySendersAndReceiversDeliverEachMessageOnceInEachSendersOrder) {
    named_data_clear();
    constexpr int kSenders = 3, kReceivers = 3, kPerSender = 20000;
    // Eight places for 60000 messages keep the ring full or empty much of the time, so both retry
    // paths run.
    auto ends = NamedMpmcChannel<uint64_t>::New::create(named_data_host(), "contention", 8);
    ASSERT_TRUE(ends);
    std::vector<std::vector<uint64_t>> got(kReceivers);
    std::atomic<int> sendersDone{0};
    std::vector<std::thread> threads;
    for (int s = 0; s < kSenders; ++s) {
        // The thread gets its own copy of the sender, and the channel counts as connected while
        // one of them lives.
        threads.emplace_back([&, s, sender = ends.sender] () mutable {
            for (uint64_t i = 0; i < kPerSender; ++i) {
                // The sender goes in the upper 32 bits and its running number in the lower: sender
                // 2, message 5 is 0x200000005.
                const uint64_t message = (uint64_t(s) << 32) | i;
                while (sender.send(message)) std::this_thread::yield();
            }
            sender = {};
            sendersDone.fetch_add(1);
        });
    }
    // The test's own sender must go too. If it stayed, the receivers would never see Disconnected
    // and the joins below would hang.
    ends.sender = {};
    for (int r = 0; r < kReceivers; ++r) {
        threads.emplace_back([&, r, receiver = ends.receiver] () mutable {
            ReceiveError why = ReceiveError::Empty;
            for (;;) {
                if (auto message = receiver.receive(&why)) {
                    // A thread writes only its own list, and the lists are read after the joins,
                    // so they need no lock.
                    got[r].push_back(*message);
                } else if (why == ReceiveError::Disconnected) {
                    break;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(sendersDone.load(), kSenders);
    std::vector<int> count(kSenders * kPerSender, 0);
    for (const auto& list : got) {
        // Order is checked within one receiver's list, since the lists of different receivers have
        // no common order. The start at -1 lets message 0 pass.
        std::vector<int64_t> last(kSenders, -1);
        for (uint64_t message : list) {
            const int s = int(message >> 32);
            const int64_t i = int64_t(message & 0xffffffffu);
            ASSERT_LT(s, kSenders);
            EXPECT_GT(i, last[s]) << "one receiver saw a sender's messages out of order";
            last[s] = i;
            // Sender 2, message 5 counts at 2 * 20000 + 5 = 40005.
            ++count[s * kPerSender + i];
        }
    }
    // A 0 here is a lost message, a 2 one delivered twice.
    for (int c : count) ASSERT_EQ(c, 1);
    named_data_clear();
}
