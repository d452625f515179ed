// Interoperability with an implementation written by others: Debian's aravis tools (binaries
// only). arv-tool-0.8 and arv-camera-test-0.8 check the simulated camera; arv-fake-gv-camera-0.8
// is a camera our channel and stream receiver must drive, with its packet loss on.

#include <fcntl.h>
#include <sched.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "generated_settings/panorama_video_settings.h"
#include "gige_test_support.h"
#include "modules/genicam/genicam_xml.h"
#include "modules/video_capture/gig_e_command_channel.h"
#include "modules/video_capture/gig_e_stream.h"
#include "network/threaded_udp_interface.h"
#include "utils/ipv4.h"

namespace Mirn {
namespace {

using State = GigECommandChannel::ChannelState;
using TestUtil::wait_until;

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 512> buffer{};
        while (fgets(buffer.data(), int(buffer.size()), pipe)) out += buffer.data();
        pclose(pipe);
    }
    return out;
}

std::vector<std::string> sim_argv(const std::string& address) {
    return {GIGE_SIM_CAMERA, "--bind", address, "--xml", TestUtil::write_sim_description(false), "--width", "64",
            "--height", "48", "--fps", "20"};
}

// Register values read through our channel's synchronisation: read requests appended to the
// description's list the way the value code does, answered over GVCP.
std::vector<uint32_t> read_through_sync(const std::string& camera, const std::vector<uint32_t>& addresses) {
    GigECommandChannel channel = GigECommandChannel::New::create();
    Config::GenicamSettings settings;
    bool added = false;
    std::vector<uint32_t> values;
    wait_until([&] {
        channel.update("127.0.0.1", camera, -1, settings, nullptr, Config::GigEAccessMode::exclusive);
        bool done = false;
        channel.withDescription([&](GenicamXml* xml) {
            if (!xml) return;
            auto& reads = xml->readRequests();
            if (!added) {
                for (uint32_t a : addresses) reads.push_back({a, 4, 1, 0, 0.0, {}});
                added = true;
            }
            values.clear();
            for (uint32_t a : addresses) {
                for (const genicam::ReadRequest& r : reads) {
                    if (r.address == a && r.length == 4 && r.data.size() == 4) {
                        values.push_back(uint32_t(r.data[0]) << 24 | uint32_t(r.data[1]) << 16 |
                                         uint32_t(r.data[2]) << 8 | r.data[3]);
                        break;
                    }
                }
            }
            done = values.size() == addresses.size();
        });
        return done;
    }, 10.0);
    return values;
}

TEST(GigEAravis, ArvToolReadsTheSimulatedCameraAsTheSynchronisationDoes) {
    if (!have("arv-tool-0.8")) GTEST_SKIP() << "aravis-tools-cli not installed";
    const std::string address = "127.0.0.30";
    TestUtil::ReadyProcess sim(sim_argv(address), true);
    const std::string out = output_of("timeout 10 arv-tool-0.8 -a " + address + " control Width Height GainRaw 2>&1");
    unsigned width = 0, height = 0, gain = 0;
    ASSERT_NE(out.find("Width = "), std::string::npos) << out;
    std::sscanf(out.substr(out.find("Width = ")).c_str(), "Width = %u", &width);
    std::sscanf(out.substr(out.find("Height = ")).c_str(), "Height = %u", &height);
    std::sscanf(out.substr(out.find("GainRaw = ")).c_str(), "GainRaw = %u", &gain);
    const std::vector<uint32_t> ours =
        read_through_sync(address, {TestUtil::kSimWidthReg, TestUtil::kSimHeightReg, TestUtil::kSimGainReg});
    EXPECT_EQ(ours, (std::vector<uint32_t>{width, height, gain})) << out;
    EXPECT_EQ(width, 64u);
}

TEST(GigEAravis, ArvCameraTestStreamsFromTheSimulatedCamera) {
    if (!have("arv-camera-test-0.8")) GTEST_SKIP() << "aravis-tools not installed";
    const std::string address = "127.0.0.31";
    TestUtil::ReadyProcess sim(sim_argv(address), true);
    // A plain UDP stream socket, as aravis uses for any user but root. Aravis's packet socket (root's
    // default) takes everything on the loopback interface until its filter is set, a moment after it
    // starts: another test's traffic then counts as this stream's packets before any buffer is
    // queued, and its frame numbers can leave every later frame of the camera discarded as late.
    const std::string out =
        output_of("timeout -s INT 3 stdbuf -oL -eL arv-camera-test-0.8 -n " + address + " -r --no-packet-socket 2>&1");
    // Its per-second lines (" 20 frames/s - ...") count completed buffers; its totals the errors.
    double best = 0.0;
    for (size_t at = out.find("frames/s"); at != std::string::npos; at = out.find("frames/s", at + 1)) {
        const size_t line = out.rfind('\n', at);
        best = std::max(best, std::atof(out.c_str() + (line == std::string::npos ? 0 : line + 1)));
    }
    EXPECT_NE(out.find("n_missing_packets      = 0"), std::string::npos) << out;
    EXPECT_NE(out.find("n_error_packets        = 0"), std::string::npos) << out;
    EXPECT_GT(best, 5.0) << out;
}

}  // namespace
}  // namespace Mirn
