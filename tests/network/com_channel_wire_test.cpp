// The com-channel wire format byte by byte (records, statistics records, LZ4 packets with bit
// 0x100, fragments), the receive side's sequence rules across a peer restart, and what the
// receiver does with malformed and hostile datagrams.

#include <gtest/gtest.h>

#include <random>

#include "compression/compression.h"
#include "network/com_channel_receiver.h"
#include "network/com_channel_sender.h"
#include "network/com_channel_wire.h"
#include "utils/plain/crc32.h"

namespace Mirn {
namespace {

using namespace ComChannelWire;
using Bytes = std::vector<uint8_t>;

// The same seed gives the same bytes, so a test can rebuild the expected message instead of
// keeping it. Random bytes do not shrink under LZ4, which keeps datagram sizes predictable.
Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
    return b;
}

// Copies each body, so the result outlives the datagram it came from.
struct Collect final : ComChannelDelivery {
    std::vector<ReceivedMessage> got;
    void deliver(uint32_t id, const uint8_t* data, int32_t size, const Uuid& link) override {
        got.push_back({id, Bytes(data, data + size), link});
    }
};

// A sender whose one link records every datagram, and a receiver for them.
struct Wire {
    // Members are initialised in the order declared, so the shared data must stand before the
    // sender that is built on it. The same holds for the three members in front of the receiver.
    LinkSharedData shared;
    ComChannelSender sender{shared};
    std::vector<Bytes> datagrams;
    std::vector<ComChannelLinkEntry> links;
    MessageQueues queues;

    LinkSharedData peerShared;
    Collect delivered;
    Uuid peerLink = Uuid::generate();
    ComChannelReceiver receiver{peerShared, delivered, peerLink};

    explicit Wire(int32_t packetSize = 1400) {
        shared.limits.maxPacketSize = packetSize;
        peerShared.limits.maxInvalidPacketsInARow = 25;
        ComChannelLinkEntry entry;
        // The callback captures this, so a Wire must not be copied or moved once built.
        entry.port.send = [this](const uint8_t* d, int32_t n) { datagrams.emplace_back(d, d + n); };
        entry.link = Uuid::generate();
        links.push_back(entry);
        sender.setLastStatsTime(1e12);  // no statistics record unless a test asks for one
    }
    // Messages with the same name go into one queue, as a second queue of that name would split
    // the id. The queue's hash is used for the message too, so the two agree.
    void add(const char* id, Bytes body) {
        MessageQueue* q = nullptr;
        for (auto& existing : queues) {
            if (existing->name == id) q = existing.get();
        }
        if (!q) {
            queues.push_back(std::make_unique<MessageQueue>());
            q = queues.back().get();
            q->name = id;
            q->idCrc = crc32(id);
        }
        ComChannelMessage m;
        m.idHash = q->idCrc;
        m.body = std::move(body);
        q->messages.push_back(std::move(m));
    }
    void send() {
        // The cycle always runs at time 1.0, so the last statistics time alone decides whether a
        // statistics record is due.
        sender.sendCycle(queues, links, 1.0);
        // The queues are rebuilt for the next send, but the sequence goes on, because it lives in
        // shared.
        queues.clear();
    }
    // Feeds the datagrams in list order. A test imitates the network by swapping, erasing or
    // repeating entries before this call.
    void receiveAll() {
        for (const Bytes& d : datagrams) receiver.handleDatagram(d.data(), static_cast<int32_t>(d.size()));
        datagrams.clear();
    }
};

// Builds a plain packet of one record without the sender, so a test can choose any sequence
// number. The header takes 10 bytes: 2040 bytes of payload make 2050.
Bytes record(uint32_t id, uint16_t sequence, const Bytes& payload) {
    Bytes out(kRecordHeaderSize + payload.size());
    write_message_record(out.data(), id, sequence, payload.data(), static_cast<int32_t>(payload.size()));
    return out;
}

TEST(ComChannelWire, Crc32CheckValue) { EXPECT_EQ(crc32("123456789"), 0xCBF43926u); }

TEST(ComChannelWire, MessageRecordLayout) {
    Wire w;
    // The name is the CRC check string, so the id in the record must be 0xCBF43926, stored low
    // byte first.
    w.add("123456789", {'a', 'b', 'c'});
    w.send();
    ASSERT_EQ(w.datagrams.size(), 1u);
    // Too short to gain from LZ4: sent as is. The first record after a reset carries 0xFFFF.
    const Bytes expected = {0x1A, 0xA8, 0x26, 0x39, 0xF4, 0xCB, 0xFF, 0xFF, 0x03, 0x00, 'a', 'b', 'c'};
    EXPECT_EQ(w.datagrams[0], expected);
    // The record took 0xFFFF and the counter then wrapped to 0.
    EXPECT_EQ(w.shared.txSequence.load(), 0);
    w.receiveAll();  // a fresh receiver refuses 0xFFFF (not newer than 0xFFFF)
    EXPECT_TRUE(w.delivered.got.empty());
}

TEST(ComChannelWire, StatisticsRecordLayoutAndRemoteValues) {
    Wire w;
    // Every byte of this value differs, so a wrong byte order cannot pass unnoticed.
    w.shared.txPackets = 0x0102030405060708ull;
    w.shared.rxPackets = 42;
    // Both rates are exact in binary, which allows comparing them with EXPECT_EQ after the trip.
    w.shared.txRate = 1.5;
    w.shared.rxRate = -2.25;
    w.shared.txSequence = 7;
    // Makes the statistics record due, since the cycle runs at 1.0.
    w.sender.setLastStatsTime(0.0);
    w.send();
    ASSERT_EQ(w.datagrams.size(), 1u);
    const Bytes& d = w.datagrams[0];
    // The zero-rich record compresses: its first word carries bit 0x100.
    ASSERT_EQ(read_u16(d.data()), 0xA91B);
    // The first word stays outside the compressed block, so the announced length is two bytes
    // short of the record.
    EXPECT_EQ(read_u32(d.data() + 2), static_cast<uint32_t>(kStatsRecordSize - 2));
    PodVec<uint8_t> plain{};
    ASSERT_EQ(mirn_rs::compression::decompress(d.data(), static_cast<int32_t>(d.size()), 2, &plain), 0);
    ASSERT_EQ(plain.len, kStatsRecordSize);
    const Bytes expected = {0x1B, 0xA9, 0, 0, 0, 0, 7, 0, 36, 0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 42, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0, 0, 0, 0, 0, 0x02, 0xC0};
    EXPECT_EQ(Bytes(plain.data, plain.data + plain.len), expected);
    // The decompressed buffer belongs to the caller and has to be freed here.
    pod_vec_free(&plain);

    w.receiveAll();
    // The sender's own counters arrive as the remote values of the peer, while the peer's
    // rxPackets counts the datagram it just received.
    EXPECT_EQ(w.peerShared.remoteTxPackets.load(), 0x0102030405060708ull);
    EXPECT_EQ(w.peerShared.remoteRxPackets.load(), 42u);
    EXPECT_EQ(w.peerShared.remoteTxRate.load(), 1.5);
    EXPECT_EQ(w.peerShared.remoteRxRate.load(), -2.25);
    EXPECT_GT(w.peerShared.remoteStatsTime.load(), 0.0);
    EXPECT_EQ(w.peerShared.rxPackets.load(), 1u);
}

TEST(ComChannelWire, CompressedPacketKeepsItsFirstWordWithBit0x100) {
    Wire w;
    // Starts at 0 because a fresh receiver refuses the default 0xFFFF and nothing would be
    // delivered.
    w.shared.txSequence = 0;
    w.add("Z", Bytes(500, 0));
    w.send();
    ASSERT_EQ(w.datagrams.size(), 1u);
    const Bytes& d = w.datagrams[0];
    EXPECT_EQ(read_u16(d.data()), 0xA91A);
    EXPECT_EQ(read_u32(d.data() + 2), 510u - 2u);  // the rest of the uncompressed packet
    EXPECT_LT(d.size(), 510u);
    w.receiveAll();
    ASSERT_EQ(w.delivered.got.size(), 1u);
    EXPECT_EQ(w.delivered.got[0].data, Bytes(500, 0));
    EXPECT_EQ(w.delivered.got[0].idCrc, crc32("Z"));
    EXPECT_EQ(w.delivered.got[0].link, w.peerLink);
}

TEST(ComChannelWire, RecordsShareAPacketOnlyWhenTheyFit) {
    struct Case {
        size_t payload;
        std::vector<size_t> datagrams;
    };
    // Each record adds 10 header bytes. With 700 the pair needs 2 * 710 = 1420, over the 1400
    // limit, so two datagrams go out; with 690 it is 2 * 700 = 1400, which just fits.
    for (const Case& c : std::vector<Case>{{700, {710, 710}}, {690, {1400}}}) {
        Wire w;
        w.add("A", random_bytes(c.payload, 1));
        w.add("B", random_bytes(c.payload, 2));
        w.send();
        std::vector<size_t> sizes;
        for (const Bytes& d : w.datagrams) sizes.push_back(d.size());
        EXPECT_EQ(sizes, c.datagrams) << c.payload;
    }
}

TEST(ComChannelWire, LargeMessageTravelsAsFragments) {
    Wire w;
    w.shared.txSequence = 0x1234;
    const Bytes message = random_bytes(3000, 3);
    w.add("BIG", message);
    w.send();
    ASSERT_EQ(w.datagrams.size(), 3u);
    const uint32_t offsets[] = {0, 1384, 2768};
    // Each piece carries the packet size less its 16 header bytes: 1400 - 16 = 1384, and 3000 - 2
    // * 1384 = 232 is left for the last.
    const size_t sizes[] = {1384, 1384, 232};
    for (size_t i = 0; i < 3; ++i) {
        const Bytes& d = w.datagrams[i];
        ASSERT_EQ(d.size(), sizes[i] + 16) << i;
        EXPECT_EQ(read_u16(d.data()), 0xA81F);
        EXPECT_EQ(read_u32(d.data() + 2), crc32("BIG"));
        EXPECT_EQ(read_u16(d.data() + 6), 0x1234);  // one sequence for the whole message
        EXPECT_EQ(read_u32(d.data() + 8), 3000u);
        EXPECT_EQ(read_u32(d.data() + 12), offsets[i]);
        EXPECT_TRUE(std::equal(d.begin() + 16, d.end(), message.begin() + offsets[i]));
    }
    // Three fragments use up one sequence number, not three.
    EXPECT_EQ(w.shared.txSequence.load(), 0x1235);
    // Arriving in any order they make the message once; repeats deliver nothing more.
    std::swap(w.datagrams[0], w.datagrams[2]);
    w.datagrams.push_back(w.datagrams[1]);
    w.receiveAll();
    ASSERT_EQ(w.delivered.got.size(), 1u);
    EXPECT_EQ(w.delivered.got[0].data, message);
}

TEST(ComChannelWire, CompressibleLargeMessageTravelsAsLz4Fragments) {
    // The small packet size forces several fragments even after compression; at 1400 bytes this
    // message might fit into one.
    Wire w(256);
    w.shared.txSequence = 1;
    Bytes message(20000);
    // Runs of 100 equal bytes compress well.
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i / 100);
    w.add("TEXT", message);
    w.send();
    ASSERT_GE(w.datagrams.size(), 2u);
    for (const Bytes& d : w.datagrams) {
        // The fragment type 0xA81F with bit 0x100 set.
        EXPECT_EQ(read_u16(d.data()), 0xA91F);
        EXPECT_LE(d.size(), 256u);
    }
    w.receiveAll();
    ASSERT_EQ(w.delivered.got.size(), 1u);
    EXPECT_EQ(w.delivered.got[0].data, message);
}

TEST(ComChannelWire, LostFragmentNeverDeliversADamagedMessage) {
    Wire w;
    w.shared.txSequence = 1;
    w.add("BIG", random_bytes(3000, 4));
    w.send();
    // Removes the middle one of three fragments, so the first message can never be completed.
    w.datagrams.erase(w.datagrams.begin() + 1);
    w.add("BIG", random_bytes(2000, 5));
    w.send();
    w.receiveAll();
    // The unfinished message must neither be delivered nor hold up the next one of the same id.
    ASSERT_EQ(w.delivered.got.size(), 1u);
    EXPECT_EQ(w.delivered.got[0].data, random_bytes(2000, 5));
}

TEST(ComChannelWire, FreshReceiverTakesTheRestartedSendersSecondRecord) {
    LinkSharedData shared;
    Collect got;
    ComChannelReceiver r(shared, got, Uuid{});
    // The sequence number is also the body, which shows which records got through. 0xFFFF is not
    // newer than the starting point, 0 and 1 are, and the last two are a repeat and an older one.
    for (uint16_t sequence : {0xFFFF, 0x0000, 0x0001, 0x0001, 0x0000}) {
        const Bytes d = record(9, sequence, {static_cast<uint8_t>(sequence)});
        r.handleDatagram(d.data(), static_cast<int32_t>(d.size()));
    }
    ASSERT_EQ(got.got.size(), 2u);  // 0 and 1; the repeats are refused
    EXPECT_EQ(got.got[0].data, Bytes{0});
    EXPECT_EQ(got.got[1].data, Bytes{1});
}

TEST(ComChannelWire, PeerRestartResynchronisesAfterTheRefusalLimit) {
    LinkSharedData shared;
    shared.limits.maxInvalidPacketsInARow = 25;
    Collect got;
    ComChannelReceiver r(shared, got, Uuid{});
    // Returns whether this record was delivered, so each step below can state its outcome.
    auto feed = [&](uint32_t id, uint16_t sequence) {
        const Bytes d = record(id, sequence, {1});
        const size_t before = got.got.size();
        r.handleDatagram(d.data(), static_cast<int32_t>(d.size()));
        return got.got.size() > before;
    };
    // Spreads 0 to 500 over the ids 1 to 3, so each id has a recent sequence of its own before the
    // restart.
    for (uint16_t s = 0; s <= 500; ++s) ASSERT_TRUE(feed(1 + s % 3, s));
    // The peer restarts: 0xFFFF, 0, 1, ... are all older than 500. 25 are refused, the 26th is
    // taken whatever its sequence and every id continues from it.
    uint16_t s = 0xFFFF;
    // The counter wraps from 0xFFFF to 0, so the 25 refused records end with 23 and the next one
    // is 24.
    for (int i = 0; i < 25; ++i, ++s) EXPECT_FALSE(feed(1, s)) << i;
    EXPECT_TRUE(feed(1, s));  // sequence 24
    // Id 2 has sent nothing since the restart, yet 24 is refused for it: the accepted record moved
    // the reference of all ids to 24, and an equal sequence is not newer.
    EXPECT_FALSE(feed(2, 24));
    EXPECT_FALSE(feed(3, 10));
    // The first sequence past the new reference is taken, although id 2 had reached 499 before.
    EXPECT_TRUE(feed(2, 25));
    EXPECT_TRUE(feed(3, 26));
}

TEST(ComChannelWire, NewIdLateInTheCounterCycleIsAccepted) {
    LinkSharedData shared;
    Collect got;
    ComChannelReceiver r(shared, got, Uuid{});
    // Moves the link's sequence forward in small steps up to 49994, each newer than the one
    // before.
    for (uint32_t s = 0; s < 50000; s += 7) {
        const Bytes d = record(1, static_cast<uint16_t>(s), {1});
        r.handleDatagram(d.data(), static_cast<int32_t>(d.size()));
    }
    // Sequence numbers wrap, and 50001 is more than half the 16-bit range past the start value
    // 0xFFFF. Measured from that start it would look old, so a new id must not be judged by it.
    const Bytes late = record(2, 50001, {2});
    r.handleDatagram(late.data(), static_cast<int32_t>(late.size()));
    ASSERT_FALSE(got.got.empty());
    EXPECT_EQ(got.got.back().idCrc, 2u);
}

TEST(ComChannelWire, OlderFragmentedMessageIsNotDeliveredAfterANewerRecord) {
    Wire w;
    w.shared.txSequence = 5;
    w.add("ID", random_bytes(3000, 6));  // fragments with sequence 5
    w.send();
    std::vector<Bytes> fragments = std::move(w.datagrams);
    // A vector that was moved from holds no promised content, so it is emptied before the next
    // send appends to it.
    w.datagrams.clear();
    w.add("ID", {1, 2, 3});  // a record with sequence 6
    w.send();
    // The record overtakes the last fragment.
    w.datagrams.insert(w.datagrams.begin(), fragments.begin(), fragments.end() - 1);
    w.datagrams.push_back(fragments.back());
    w.receiveAll();
    ASSERT_EQ(w.delivered.got.size(), 1u);
    EXPECT_EQ(w.delivered.got[0].data, (Bytes{1, 2, 3}));
}

TEST(ComChannelWire, HostileDatagramsAreDropped) {
    LinkSharedData shared;
    Collect got;
    ComChannelReceiver r(shared, got, Uuid{});
    auto feed = [&](const Bytes& d) { r.handleDatagram(d.data(), static_cast<int32_t>(d.size())); };

    Bytes big = record(1, 0, Bytes(2040, 1));  // 2050 bytes: over the receive buffer
    feed(big);
    Bytes lying(64, 0);  // a compressed packet announcing more than the largest message
    write_u16(lying.data(), 0xA91A);
    write_u32(lying.data() + 2, 70000);
    feed(lying);
    Bytes badLz4(64, 0xFF);  // announces a sane length but is no LZ4 block
    write_u16(badLz4.data(), 0xA91A);
    write_u32(badLz4.data() + 2, 100);
    feed(badLz4);
    Bytes hugeFragment(32, 0);  // a fragmented message beyond the largest message
    // The first fragment already announces a total of 70000, so it can be refused before any piece
    // is stored.
    write_fragment_header(hugeFragment.data(), false, 1, 0, 70000, 0);
    feed(hugeFragment);
    // One drop for each of the four datagrams above.
    EXPECT_EQ(r.droppedDatagrams(), 4u);

    // Overlapping fragments cannot complete a message with a hole in it.
    Bytes a(16 + 60, 1), b(16 + 40, 2), c(16 + 40, 3);
    // The pieces cover bytes 0-59, 10-49 and 60-99 of 100. The first two add up to 60 + 40 = 100
    // bytes, so a receiver that merely summed sizes would take the message as complete with 60-99
    // still empty.
    write_fragment_header(a.data(), false, 1, 3, 100, 0);
    write_fragment_header(b.data(), false, 1, 3, 100, 10);
    write_fragment_header(c.data(), false, 1, 3, 100, 60);
    feed(a);
    feed(b);
    EXPECT_TRUE(got.got.empty());
    feed(c);
    ASSERT_EQ(got.got.size(), 1u);
    EXPECT_EQ(got.got[0].data.size(), 100u);
    // Bytes 59 and 60 sit on either side of the seam between the first and the third piece.
    EXPECT_EQ(got.got[0].data[59], 1);
    EXPECT_EQ(got.got[0].data[60], 3);

    // A record whose length runs past the packet stops the walk; records before it count.
    Bytes packet = record(7, 10, {1});
    Bytes broken = record(7, 11, {1, 2, 3});
    // The length field at offset 8 now claims 50 bytes where 3 follow.
    write_u16(broken.data() + 8, 50);
    packet.insert(packet.end(), broken.begin(), broken.end());
    feed(packet);
    // One message from the fragments above and the intact record; the broken one adds nothing.
    ASSERT_EQ(got.got.size(), 2u);
    EXPECT_EQ(got.got[1].idCrc, 7u);
}

// A size outside 256 to 2047 moves to the nearer end, and one inside stays as it is.
TEST(ComChannelWire, PacketSizeIsClampedToTheEditorsRange) {
    EXPECT_EQ(clamp_packet_size(10), 256);
    EXPECT_EQ(clamp_packet_size(1400), 1400);
    EXPECT_EQ(clamp_packet_size(9000), 2047);
}

}  // namespace
}  // namespace Mirn
