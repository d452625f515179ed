// The GVCP control channel and the register synchronisation: against a camera played inside the
// test (exact requests, stale and foreign answers) and against the simulated camera process
// (privilege, description, stream set-up, frames, monitor mode, BUSY, ACCESS_DENIED, losses).
// Every camera binds port 3956 on an address of its own (127.0.0.x), so tests never share a port.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

#include "generated_settings/panorama_video_settings.h"
#include "gige_test_support.h"
#include "support/test_support.h"
#include "modules/genicam/genicam_values.h"
#include "modules/genicam/genicam_xml.h"
#include "modules/video_capture/gig_e_command_channel.h"
#include "modules/video_capture/gig_e_stream.h"
#include "network/gvcp_wire.h"
#include "network/threaded_udp_interface.h"
#include "utils/ipv4.h"

namespace Mirn {
namespace {

using Bytes = std::vector<uint8_t>;
using State = GigECommandChannel::ChannelState;
using TestUtil::Driver;
using TestUtil::StreamSink;
using TestUtil::wait_until;

// ---- A camera inside the test ----------------------------------------------------------------

struct FakeCamera {
    std::mutex mutex;
    UdpPort* port = nullptr;
    std::string firstUrl;
    std::vector<uint16_t> readmemCounts;  // of description reads (address >= 0x8000)
    std::string description;  // served from 0x8000 when set; else (address * 5) & 0xFF
    std::vector<uint16_t> commands;
    bool staleCcp = false;  // answer the CCP write with an older id
    UdpPort* foreign = nullptr;  // when set, CCP answers come from this port instead

    explicit FakeCamera(const char* address) {
        UdpPortOptions options;
        options.receiveTimeoutMs = 10;
        udp_open_port(&port, gvcp::kPort, &FakeCamera::onCommand, this, parse_ipv4(address), options);
    }
    ~FakeCamera() {
        udp_close_port(port);
        udp_close_port(foreign);
    }
    static bool onCommand(void* user, const uint8_t* d, int32_t n, const char* from, int32_t fromPort) {
        auto* self = static_cast<FakeCamera*>(user);
        if (n < 8) return false;
        const uint16_t cmd = uint16_t(d[2] << 8 | d[3]), id = uint16_t(d[6] << 8 | d[7]);
        std::lock_guard lock(self->mutex);
        self->commands.push_back(cmd);
        Bytes a;
        auto header = [&](uint16_t code, uint16_t length, uint16_t ackId) {
            a.assign(8 + length, 0);
            a[2] = uint8_t(code >> 8), a[3] = uint8_t(code), a[4] = uint8_t(length >> 8), a[5] = uint8_t(length);
            a[6] = uint8_t(ackId >> 8), a[7] = uint8_t(ackId);
        };
        UdpPort* via = self->port;
        if (cmd == 0x0082) {
            const bool ccp = d[10] == 0x0A && d[11] == 0x00;
            header(0x0083, 4, ccp && self->staleCcp ? uint16_t(id - 1) : id);
            if (ccp && self->foreign) via = self->foreign;
        } else if (cmd == 0x0080) {
            header(0x0081, 4, id);
        } else if (cmd == 0x0084) {
            const uint32_t address = uint32_t(d[8]) << 24 | uint32_t(d[9]) << 16 | uint32_t(d[10]) << 8 | d[11];
            const uint16_t count = uint16_t(d[14] << 8 | d[15]);
            header(0x0085, uint16_t(4 + count), id);
            std::copy(d + 8, d + 12, a.begin() + 8);
            for (uint16_t i = 0; i < count; ++i) {
                const uint32_t at = address + i;
                if (address == 0x200) a[12 + i] = i < self->firstUrl.size() ? uint8_t(self->firstUrl[i]) : 0;
                else if (!self->description.empty() && at >= 0x8000)
                    a[12 + i] = at - 0x8000 < self->description.size() ? uint8_t(self->description[at - 0x8000]) : 0;
                else a[12 + i] = uint8_t((at * 5) & 0xFF);
            }
            if (address >= 0x8000) self->readmemCounts.push_back(count);
        } else {
            return false;
        }
        udp_send(via, from, fromPort, a.data(), int32_t(a.size()));
        return false;
    }
};

TEST(GigEChannel, DescriptionIsFetchedInChunksOfAtMost512Bytes) {
    FakeCamera camera("127.0.0.3");
    ASSERT_TRUE(camera.port);
    camera.firstUrl = "Local:camera.zip;8000;1A2B";
    Driver driver("127.0.0.3");
    ASSERT_TRUE(driver.runUntil([&] { return !driver.channel.descriptionBytes().empty(); }, 10.0));
    std::string expected(0x1A2B, '\0');
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = char(((0x8000 + i) * 5) & 0xFF);
    EXPECT_EQ(driver.channel.descriptionBytes(), expected);  // 43 bytes of the padded last chunk kept
    std::lock_guard lock(camera.mutex);
    std::vector<uint16_t> chunks(13, 512);
    chunks.push_back(44);
    EXPECT_EQ(camera.readmemCounts, chunks);
    // Not a description (random bytes): nothing loaded, so no stream is ever set up.
    EXPECT_EQ(driver.channel.state(), State::Configuring);
}

// A channel that replaces one to the same camera (a restart after a stall) takes over the
// description the other fetched: it goes on from control without reading it again, which would
// cost a pass of the station's frame loop per 512 bytes.
TEST(GigEChannel, AReplacingChannelTakesTheDescriptionAndReadsItNoMore) {
    FakeCamera camera("127.0.0.8");
    ASSERT_TRUE(camera.port);
    camera.description = TestUtil::read_text(TestUtil::write_sim_description(false));
    ASSERT_GT(camera.description.size(), 1024u);
    char url[64];
    std::snprintf(url, sizeof url, "Local:camera.xml;8000;%zX", camera.description.size());
    camera.firstUrl = url;
    Driver first("127.0.0.8");
    ASSERT_TRUE(first.runUntil([&] { return !first.channel.descriptionBytes().empty(); }, 10.0));
    {
        std::lock_guard lock(camera.mutex);
        EXPECT_GE(camera.readmemCounts.size(), camera.description.size() / 512);
        camera.readmemCounts.clear();
    }
    Driver next("127.0.0.8");
    ASSERT_TRUE(next.channel.takeDescriptionOf(first.channel));
    first.channel = GigECommandChannel();
    // Control first (the port's thread takes the camera's answers), then a while in which a read
    // of the description would have begun.
    ASSERT_TRUE(next.runUntil([&] { return next.channel.state() == State::Configuring; }, 10.0))
        << "state " << static_cast<int>(next.channel.state());
    next.runUntil([] { return false; }, 0.5);
    EXPECT_EQ(next.channel.state(), State::Configuring);
    EXPECT_EQ(next.channel.descriptionBytes(), camera.description.substr(0, next.channel.descriptionBytes().size()));
    bool loaded = false;
    next.channel.withDescription([&](GenicamXml* xml) { loaded = xml != nullptr && *xml; });
    EXPECT_TRUE(loaded);
    std::lock_guard lock(camera.mutex);
    EXPECT_TRUE(camera.readmemCounts.empty()) << camera.readmemCounts.size() << " description reads";
    // Nothing to take from a channel without a loaded description.
    Driver empty("127.0.0.8");
    EXPECT_FALSE(empty.channel.takeDescriptionOf(GigECommandChannel::New::create()));
}

TEST(GigEChannel, StaleAndForeignAcknowledgesChangeNothing) {
    TestUtil::SafeLog log;
    for (int variant = 0; variant < 2; ++variant) {
        FakeCamera camera(variant == 0 ? "127.0.0.4" : "127.0.0.5");
        ASSERT_TRUE(camera.port);
        if (variant == 0) {
            camera.staleCcp = true;
        } else {
            UdpPortOptions options;
            ASSERT_TRUE(udp_open_port(&camera.foreign, 0, nullptr, nullptr, parse_ipv4("127.0.0.6"), options));
        }
        Driver driver(variant == 0 ? "127.0.0.4" : "127.0.0.5");
        driver.runUntil([] { return false; }, 1.2);
        EXPECT_EQ(driver.channel.state(), State::RequestingControl) << variant;
        std::lock_guard lock(camera.mutex);
        // The privilege request went out again every 0.5 s: 3 times in 1.2 s (2 on a machine so
        // loaded that an update came late), never more.
        const auto sent = std::count(camera.commands.begin(), camera.commands.end(), 0x0082);
        EXPECT_GE(sent, 2) << variant;
        EXPECT_LE(sent, 3) << variant;
    }
}

TEST(GigEChannel, EmptyCameraAddressClosesAndStartsOver) {
    FakeCamera camera("127.0.0.7");
    camera.firstUrl = "File:/nowhere.xml";
    Driver driver("127.0.0.7");
    ASSERT_TRUE(driver.runUntil([&] { return driver.channel.state() == State::Configuring; }, 5.0));
    driver.camera.clear();
    driver.update();
    EXPECT_EQ(driver.channel.state(), State::Idle);
    driver.camera = "127.0.0.7";
    driver.update();
    // The request for control is out; the port's thread may already have taken the camera's
    // answer (it does not wait for the next update).
    const State restarted = driver.channel.state();
    EXPECT_TRUE(restarted == State::RequestingControl || restarted == State::Configuring) << static_cast<int>(restarted);
    EXPECT_TRUE(driver.runUntil([&] { return driver.channel.state() == State::Configuring; }, 5.0));
}

// ---- Against the simulated camera ------------------------------------------------------------

std::string sim_binary() { return GIGE_SIM_CAMERA; }

// One READREG from a port of the test's own; the value, or 0xFFFFFFFF without an answer.
uint32_t read_register(const std::string& camera, uint32_t address) {
    struct Answer {
        std::mutex mutex;
        Bytes bytes;
        static bool take(void* user, const uint8_t* d, int32_t n, const char*, int32_t) {
            auto* a = static_cast<Answer*>(user);
            std::lock_guard lock(a->mutex);
            a->bytes.assign(d, d + n);
            return false;
        }
    } answer;
    UdpPort* port = nullptr;
    UdpPortOptions options;
    options.receiveTimeoutMs = 10;
    if (!udp_open_port(&port, 0, &Answer::take, &answer, parse_ipv4("127.0.0.1"), options)) return 0xFFFFFFFF;
    const Bytes command = {0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x77, 0x77, uint8_t(address >> 24),
                           uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
    uint32_t value = 0xFFFFFFFF;
    for (int attempt = 0; attempt < 20 && value == 0xFFFFFFFF; ++attempt) {
        udp_send(port, camera.c_str(), 3956, command.data(), int32_t(command.size()));
        wait_until([&] {
            std::lock_guard lock(answer.mutex);
            if (answer.bytes.size() == 12) value = gvcp::read_u32(answer.bytes.data() + 8);
            return value != 0xFFFFFFFF;
        }, 0.2);
    }
    udp_close_port(port);
    return value;
}

struct Sim {
    std::unique_ptr<TestUtil::ReadyProcess> process;
    Sim(const std::string& address, std::vector<std::string> extra, bool zipped = false) {
        std::vector<std::string> argv = {sim_binary(), "--bind", address, "--xml",
                                         TestUtil::write_sim_description(zipped)};
        if (zipped) argv.push_back("--zip");
        argv.insert(argv.end(), extra.begin(), extra.end());
        process = std::make_unique<TestUtil::ReadyProcess>(argv, true);
    }
};

TEST(GigEChannelSim, ExclusiveChannelStreamsByteExactFrames) {
    for (bool zipped : {false, true}) {
        const std::string address = zipped ? "127.0.0.11" : "127.0.0.10";
        Sim sim(address, {"--width", "320", "--height", "240", "--fps", "30"}, zipped);
        StreamSink sink(address, 320, 240);
        Driver driver(address);
        driver.streamPort = sink.localPort;
        driver.settings.stream_packet_size = 1400;
        ASSERT_TRUE(driver.runUntil([&] { return driver.channel.state() == State::Streaming; }, 10.0)) << zipped;
        EXPECT_EQ(driver.channel.descriptionBytes().size() > 0, true);
        ASSERT_TRUE(driver.runUntil([&] { return sink.log->frameCount() >= 5; }, 10.0));
        TestUtil::expect_sim_frames(sink.log->frames(), 320 * 240);
        // Read through the synchronisation: the first call asks for the register, later ones see it.
        EXPECT_TRUE(driver.runUntil([&] { return std::abs(driver.channel.deviceTemperature() - 42.0f) < 0.01f; }, 5.0));
        // Stop: AcquisitionStop is written and acknowledged; the channel goes back to Configuring.
        driver.streamPort = -1;
        ASSERT_TRUE(driver.runUntil([&] { return driver.channel.state() == State::Configuring; }, 5.0));
    }
}

// A camera that takes its destination when acquisition starts, still acquiring towards the
// port of a channel that is gone: a new channel that only writes its own port gets no frame; one
// told that the camera may still be acquiring stops it first and starts it after, and its
// receiver gets the frames. Both read the camera's PayloadSize before they start it.
TEST(GigEChannelSim, AReplacingChannelStopsAcquisitionBeforeItsPort) {
    const std::string address = "127.0.0.13";
    Sim sim(address, {"--latch-destination", "--heartbeat-ms", "300"});
    {
        StreamSink first(address, 64, 48);
        Driver driver(address);
        driver.streamPort = first.localPort;
        ASSERT_TRUE(driver.runUntil([&] { return first.log->frameCount() >= 2; }, 10.0));
        EXPECT_EQ(driver.channel.payloadSize(), 64 * 48);
    }  // the channel and its receiver go; the camera goes on acquiring
    for (bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the last channel's privilege lapses
        StreamSink sink(address, 64, 48);
        Driver driver(address);
        if (stopFirst) driver.channel.stopAcquisitionBeforeStart();
        driver.streamPort = sink.localPort;
        EXPECT_EQ(driver.channel.payloadSize(), 0);
        ASSERT_TRUE(driver.runUntil([&] { return driver.channel.state() == State::Streaming; }, 10.0));
        EXPECT_EQ(driver.channel.payloadSize(), 64 * 48);
        EXPECT_EQ(driver.runUntil([&] { return sink.log->frameCount() >= 2; }, 3.0), stopFirst);
    }
}

TEST(GigEChannelSim, SettingsAreWrittenAndReadThroughTheSynchronisation) {
    const std::string address = "127.0.0.12";
    Sim sim(address, {});
    Driver driver(address);
    Config::GenicamIntegerConfig gain;
    gain.name = "GainRaw";
    gain.value_a = 9;
    driver.settings.integer_configs.push_back(gain);
    Config::GenicamIntegerConfig exposure;
    exposure.name = "ExposureTimeRaw";
    exposure.value_a = 0x5000;
    exposure.value_b = 1;  // 64-bit: goes out as one WRITEMEM of 8 bytes
    driver.settings.integer_configs.push_back(exposure);
    ASSERT_TRUE(driver.runUntil(
        [&] {
            bool written = false;
            driver.channel.withDescription([&](GenicamXml* xml) {
                if (!xml) return;
                for (const genicam::WriteRequest& w : xml->writeRequests()) written |= w.acked_stamp > 0 && w.address == TestUtil::kSimExposureReg;
            });
            return written;
        },
        10.0));
    // Read back over GVCP by hand, as another host may: the camera holds the values.
    EXPECT_EQ(read_register(address, TestUtil::kSimGainReg), 9u);
    EXPECT_EQ(read_register(address, TestUtil::kSimExposureReg), 1u);
    EXPECT_EQ(read_register(address, TestUtil::kSimExposureReg + 4), 0x5000u);
}

TEST(GigEChannelSim, MonitorChannelFollowsAnotherHostsStream) {
    const std::string address = "127.0.0.14";
    Sim sim(address, {"--fps", "30"});
    StreamSink sink(address, 64, 48);
    Driver owner(address);
    owner.streamPort = sink.localPort;
    ASSERT_TRUE(owner.runUntil([&] { return owner.channel.state() == State::Streaming; }, 10.0));
    Driver monitor(address);
    monitor.mode = Config::GigEAccessMode::monitor;
    ASSERT_TRUE(wait_until([&] {
        owner.update();
        monitor.update();
        return monitor.channel.state() == State::Streaming;
    }, 10.0));
    std::string ip;
    uint16_t port = 0;
    ASSERT_TRUE(monitor.channel.streamDestination(ip, port));
    EXPECT_EQ(ip, "127.0.0.1");
    EXPECT_EQ(port, sink.localPort);
    // A second exclusive host is refused while the owner keeps its heartbeat.
    Driver intruder(address);
    ASSERT_TRUE(wait_until([&] {
        owner.update();
        intruder.update();
        return intruder.channel.state() == State::AccessDenied;
    }, 5.0));
}

TEST(GigEChannelSim, BusyIsRetriedAndDenialIsFinal) {
    {
        const std::string address = "127.0.0.15";
        Sim sim(address, {"--busy", "2"});
        Driver driver(address);
        driver.runUntil([] { return false; }, 0.7);
        EXPECT_EQ(driver.channel.state(), State::RequestingControl);  // two BUSY answers so far
        ASSERT_TRUE(driver.runUntil([&] { return driver.channel.state() == State::Configuring; }, 5.0));
    }
    {
        const std::string address = "127.0.0.16";
        Sim sim(address, {"--deny"});
        Driver driver(address);
        ASSERT_TRUE(driver.runUntil([&] { return driver.channel.state() == State::AccessDenied; }, 5.0));
        driver.runUntil([] { return false; }, 0.6);
        EXPECT_EQ(driver.channel.state(), State::AccessDenied);
    }
}

TEST(GigEChannelSim, LostCommandsAreSentAgainUntilStreaming) {
    std::string reference;
    for (int percent : {0, 1, 5, 20}) {
        const std::string address = "127.0.0." + std::to_string(20 + percent);
        Sim sim(address, {"--drop-gvcp", std::to_string(percent)});
        StreamSink sink(address, 64, 48);
        Driver driver(address);
        driver.streamPort = sink.localPort;
        ASSERT_TRUE(driver.runUntil([&] { return driver.channel.state() == State::Streaming; }, 30.0)) << percent;
        if (percent == 0) reference = driver.channel.descriptionBytes();
        EXPECT_EQ(driver.channel.descriptionBytes(), reference) << percent;
    }
    EXPECT_EQ(reference, TestUtil::read_text(TestUtil::write_sim_description(false)));
}

TEST(GigEChannelSim, StaleAcknowledgesFromTheCameraChangeNothing) {
    const std::string address = "127.0.0.17";
    Sim sim(address, {"--stale", "40"});
    StreamSink sink(address, 64, 48);
    Driver driver(address);
    driver.streamPort = sink.localPort;
    ASSERT_TRUE(driver.runUntil([&] { return driver.channel.state() == State::Streaming; }, 10.0));
    EXPECT_EQ(driver.channel.descriptionBytes(), TestUtil::read_text(TestUtil::write_sim_description(false)));
}

TEST(GigEChannelSim, BadUrlNeverStartsAStream) {
    TestUtil::SafeLog log;
    const std::string address = "127.0.0.18";
    Sim sim(address, {"--url", "File:/tmp/camera.xml;100000;200"});
    StreamSink sink(address, 64, 48);
    Driver driver(address);
    driver.streamPort = sink.localPort;
    ASSERT_TRUE(driver.runUntil([&] { return log.has("does not contain local"); }, 10.0)) << log.dump();
    driver.runUntil([] { return false; }, 0.5);  // and it stays there
    EXPECT_EQ(driver.channel.state(), State::Configuring);
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

// Each bad packet the camera slips into its second frame gives its message (if it reaches the
// receiver at all) and costs no frame: all four frames are assembled whole and arrive byte-exact.
TEST(GigEChannelSim, BadStreamPacketsLoseNoFrame) {
    struct Case {
        const char* fault;
        const char* message;  // empty: none expected
    };
    const Case cases[] = {
        {"short", "Packet too small for extended header (12 bytes)"},
        {"oversize", ""},  // above the port's 10000-byte buffer: never handed on
        {"wrongformat", "Unexpected GVSP packet format: 5"},
        {"shortleader", "Unexpectedly small leader packet size (28)"},
        {"oldblock", ""},
        {"duplicate", ""},
        {"reorder", ""},
        {"foreign", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        TestUtil::SafeLog log;
        const std::string address = "127.0.0." + std::to_string(40 + n++);
        Sim sim(address, {"--fps", "40", "--frames", "4", "--fault", c.fault, "--width", "64", "--height", "48"});
        StreamSink sink(address, 64, 48);
        Driver driver(address);
        driver.streamPort = sink.localPort;
        // All four frames are assembled whole (the last is complete, so it is issued at once); the
        // hand-over may skip one on a loaded machine (the newer frame wins), but what it hands over
        // is exact.
        ASSERT_TRUE(driver.runUntil([&] { return sink.shared.stats.lock()->issued >= 4; }, 10.0)) << c.fault;
        const GigEFrameStats stats = *sink.shared.stats.lock();
        EXPECT_EQ(stats.issued, 4) << c.fault;
        EXPECT_EQ(stats.incomplete, 0) << c.fault;
        EXPECT_EQ(stats.dropped, 0) << c.fault;
        ASSERT_TRUE(driver.runUntil([&] { return sink.log->frameCount() >= 1; }, 5.0)) << c.fault;
        TestUtil::expect_sim_frames(sink.log->frames(), 64 * 48);
        if (*c.message) { EXPECT_TRUE(log.has(c.message)) << c.fault << "\n" << log.dump(); }
    }
}

// Packets lost on the way: with the acceptable ratio 0.7 a frame missing one of its three
// packets (fill 0.67) is dropped when the next block starts; missing nothing, it is issued.
TEST(GigEChannelSim, LostStreamPacketsFollowTheAcceptableRatio) {
    const std::string address = "127.0.0.50";
    // 64 x 48 in packets of 1364 bytes: 3 packets per frame. Frame 1 loses packet 2.
    Sim sim(address, {"--fps", "40", "--frames", "4", "--drop", "1:2"});
    StreamSink sink(address, 64, 48);
    Driver driver(address);
    driver.streamPort = sink.localPort;
    // The receive thread counts frame 1 as dropped once a later one is done.
    ASSERT_TRUE(driver.runUntil([&] {
        const GigEFrameStats stats = *sink.shared.stats.lock();
        return stats.issued >= 2 && stats.dropped >= 1;
    }, 10.0)) << "issued " << sink.shared.stats.lock()->issued << ", dropped " << sink.shared.stats.lock()->dropped;
    driver.runUntil([] { return false; }, 0.2);  // nothing more is counted against the stream
    const GigEFrameStats stats = *sink.shared.stats.lock();
    EXPECT_EQ(stats.dropped, 1);
    EXPECT_GE(stats.issued, 2);
    EXPECT_EQ(stats.incomplete, 0);
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

// Requests the value code cannot get in one GVCP datagram: a 2000-byte read goes out as READMEM
// chunks of at most 512 bytes and arrives whole; a read above 32 bits of address and one longer
// than 65,535 bytes are refused once each and do not hold back the stream; a 2-byte write is
// never sent, keeps its message coming and does hold it back until it is withdrawn.
TEST(GigEChannelSim, RequestsBeyondOneDatagram) {
    TestUtil::SafeLog log;
    const std::string address = "127.0.0.51";
    Sim sim(address, {"--fps", "20"});
    StreamSink sink(address, 64, 48);
    Driver driver(address);
    driver.streamPort = sink.localPort;
    bool added = false;
    std::vector<uint8_t> big;
    ASSERT_TRUE(driver.runUntil(
        [&] {
            driver.channel.withDescription([&](GenicamXml* xml) {
                if (!xml) return;
                auto& reads = xml->readRequests();
                if (!added) {
                    reads.push_back({TestUtil::kSimBigBlock, 2000, 1, 0, 0.0, {}});
                    reads.push_back({0x100000000ull, 4, 1, 0, 0.0, {}});
                    reads.push_back({0x1000, 70000, 1, 0, 0.0, {}});
                    added = true;
                }
                for (const genicam::ReadRequest& r : reads) {  // the channel may add reads of its own after these
                    if (r.address == TestUtil::kSimBigBlock && r.length == 2000 && r.data.size() == 2000) big = r.data;
                }
            });
            return driver.channel.state() == State::Streaming && !big.empty();
        },
        10.0));
    for (size_t i = 0; i < big.size(); ++i) ASSERT_EQ(big[i], uint8_t((i * 3) & 0xFF)) << i;
    EXPECT_EQ(log.count("Register read out of GVCP's reach"), 2) << log.dump();

    // A write of 2 bytes: refused by size, repeatedly, and the stream is not started meanwhile.
    driver.streamPort = -1;
    ASSERT_TRUE(driver.runUntil([&] { return driver.channel.state() == State::Configuring; }, 5.0));
    driver.channel.withDescription([&](GenicamXml* xml) {
        genicam::WriteRequest write;
        write.address = 0x30040;
        write.data = {1, 2};
        xml->writeRequests().push_back(write);
    });
    driver.streamPort = sink.localPort;
    ASSERT_TRUE(driver.runUntil(
        [&] { return log.count("GigE: Unexpected write register size - only 4 and 8 supported") >= 2; }, 10.0))
        << log.dump();
    EXPECT_EQ(driver.channel.state(), State::Configuring);
}

}  // namespace
}  // namespace Mirn
