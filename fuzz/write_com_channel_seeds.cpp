// Writes the seed files of the com-channel receiver fuzz target into a folder: what the send
// side makes of small, compressible, fragmented and LZ4-fragmented messages with statistics
// records, in order, shuffled and with a restarted sender.

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fuzz/com_channel_fuzz_input.h"
#include "fuzz/seed_file.h"
#include "network/com_channel_sender.h"
#include "utils/plain/crc32.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs one send cycle of a new sender over the messages and returns what it passed to its single
// link, in send order. Shared state is built anew on each call, so nothing but the arguments
// carries over: packetSize limits the packets and sequence sets where the numbering starts.
std::vector<Bytes> sent(const std::vector<std::pair<const char*, Bytes>>& messages, int32_t packetSize, uint16_t sequence) {
    Mirn::LinkSharedData shared;
    shared.limits.maxPacketSize = packetSize;
    shared.txSequence = sequence;
    Mirn::ComChannelSender sender(shared);
    std::vector<Bytes> out;
    std::vector<Mirn::ComChannelLinkEntry> links(1);
    // Copies the bytes out during the call, so the result does not depend on the sender's buffer.
    links[0].port.send = [&](const uint8_t* d, int32_t n) { out.emplace_back(d, d + n); };
    Mirn::MessageQueues queues;
    for (const auto& [id, body] : messages) {
        // One queue per message, even when an id repeats: two messages to "A" become two queues
        // with equal name and idCrc.
        queues.push_back(std::make_unique<Mirn::MessageQueue>());
        queues.back()->name = id;
        queues.back()->idCrc = Mirn::crc32(id);
        Mirn::ComChannelMessage m;
        m.body = body;
        queues.back()->messages.push_back(m);
    }
    sender.sendCycle(queues, links, 1.0);
    return out;
}

bool write(const std::string& folder, const std::string& name, const std::vector<Bytes>& bodies) {
    Bytes run;
    for (const Bytes& b : bodies) Mirn::FuzzInput::append_body(run, b);
    return Mirn::FuzzInput::write_seed_file(folder, name, run);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // The fixed seed makes the noise the same on each run. The shuffle below draws from the same
    // generator, so a changed noise size also changes the order there.
    std::mt19937 rng(5);
    Bytes noise(3000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    const Bytes text(5000, 'a');
    // 0xFFFF is the largest 16-bit number, so the next increment wraps to 0.
    const std::vector<Bytes> small = sent({{"A", {1, 2, 3}}, {"B", Bytes(200, 0)}, {"C", {}}}, 1400, 0xFFFF);
    const std::vector<Bytes> fragments = sent({{"BIG", noise}}, 256, 10);
    const std::vector<Bytes> lz4 = sent({{"TEXT", text}}, 256, 20);
    bool ok = write(folder, "records", small);
    ok &= write(folder, "fragments", fragments);
    ok &= write(folder, "lz4_fragments", lz4);
    std::vector<Bytes> mixed = small;
    mixed.insert(mixed.end(), fragments.begin(), fragments.end());
    mixed.insert(mixed.end(), lz4.begin(), lz4.end());
    std::shuffle(mixed.begin(), mixed.end(), rng);
    ok &= write(folder, "shuffled", mixed);
    // Two separate senders use the same id, so the joined run jumps from numbering around 500 to
    // numbering around the wrap.
    std::vector<Bytes> restart = sent({{"A", {9}}}, 1400, 500);
    const std::vector<Bytes> again = sent({{"A", {8}}, {"A", {7}}}, 1400, 0xFFFF);
    restart.insert(restart.end(), again.begin(), again.end());
    ok &= write(folder, "restart", restart);
    return ok ? 0 : 1;
}
