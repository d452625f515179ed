// Writes the seed files of the LLTP fuzz targets into a folder: plain and FEC packets, runs of
// datagrams for the depayloader (whole frames, lost packets, a restarted sender, a stranger),
// and feedback and statistics messages.

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/lltp_fuzz_input.h"
#include "fuzz/seed_files.h"
#include "transport/fec_datagrams.h"
#include "transport/feedback_and_stats.h"
#include "transport/lltp_packet.h"

using namespace Mirn::Transport;

namespace {

std::vector<uint8_t> plain(uint16_t frame, uint16_t count, uint16_t index, size_t payload) {
    std::vector<uint8_t> p(8 + payload, static_cast<uint8_t>(index * 31 + 7));
    write_lltp_header(LltpHeader{1, frame, count, index, std::nullopt}, p.data());
    return p;
}

bool write(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    return Mirn::FuzzSeeds::write_seed_file(folder, name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = write(folder, "packet_plain", plain(kLltpFirstFrameNumber, 3, 1, 40));
    std::vector<uint8_t> fecFrame(300);
    for (size_t i = 0; i < fecFrame.size(); ++i) fecFrame[i] = static_cast<uint8_t>(i * 13);
    const auto fecPackets = TestSupport::fec_datagrams(fecFrame, 64, 3, 7, 2);
    ok &= write(folder, "packet_fec", fecPackets[0]);

    std::vector<uint8_t> run;
    for (uint16_t f = 65534; f != 2; ++f) {
        for (uint16_t i = 0; i < 3; ++i) {
            if (f == 0 && i == 1) continue;
            Mirn::FuzzInput::append_datagram(run, static_cast<uint8_t>(i % 2), plain(f, 3, i, 40));
        }
    }
    Mirn::FuzzInput::append_datagram(run, 7, plain(3, 1, 0, 40));
    ok &= write(folder, "depay_plain_run", run);
    run.clear();
    for (size_t i = 0; i < fecPackets.size(); ++i) {
        if (i != 1) Mirn::FuzzInput::append_datagram(run, 0, fecPackets[i]);
    }
    for (int i = 0; i < 6; ++i) Mirn::FuzzInput::append_datagram(run, 2, plain(1, 1, 0, 16));
    ok &= write(folder, "depay_fec_and_stale", run);

    std::vector<uint8_t> message(kFeedbackBufferSize);
    const std::vector<LinkFeedback> links = {{0.5f, 10.0f, 2.0f, 1000, 0}, {0.0f, 0.0f, 0.0f, 0, 3}};
    auto n = encode_feedback(FeedbackRecord{0.8f, 0.3f, -1, 300, 12345, 99}, links, message);
    ok &= n && write(folder, "feedback", std::vector<uint8_t>(message.begin(), message.begin() + *n));
    n = encode_streamer_statistics(StreamerStatisticsRecord{1.0f, 20.0f, 30.0f, 77, 1, 0.5f}, message);
    ok &= n && write(folder, "streamer_statistics", std::vector<uint8_t>(message.begin(), message.begin() + *n));
    ok &= write(folder, "group", {0x4B, 0x08, 0x01, 0x4C, 0x0D, 0, 0, 0x80, 0x3F});
    return ok ? 0 : 1;
}
