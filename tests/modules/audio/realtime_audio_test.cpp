// The real-time audio link: the datagrams' bytes, the order in which the receive side plays what
// arrives (stale, duplicate, reordered and lost datagrams, a restarted sender), a send path and a
// receive path talking over a real link on 127.0.0.1 (a 1 kHz sine through Opus custom mode
// comes out at 1 kHz; libsoundio's dummy devices carry a second run end to end), and the raw
// recording of received audio played back through a playback link.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <soundio/soundio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "modules/audio/audio_processor.h"
#include "modules/audio/audio_system.h"
#include "modules/audio/audio_backend.h"
#include "modules/audio/realtime_audio_datagram.h"
#include "modules/audio/realtime_audio_link.h"
#include "modules/audio/realtime_audio_paths.h"
#include "modules/audio/webrtc_audio_processing_wrapper.h"
#include "processing/raw_recorder/raw_file_format.h"
#include "processing/raw_recorder/raw_recorder_api.h"
#include "support/test_support.h"
#include "tests/config/log_capture.h"
#include "tests/modules/audio/opus_test_datagrams.h"
#include "tests/transport/link_records.h"
#include "tests/transport/raw_udp.h"
#include "transport/network_manager.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;

// ---- Datagrams ------------------------------------------------------------------------------

TEST(AudioDatagram, BytesOnTheWire) {
    // Both headers are a fixed 0x00 and a kind byte, then a 16-bit value with its low byte first:
    // 480 is 0x01E0 and goes out as E0 01, 64535 is 0xFC17 and goes out as 17 FC.
    uint8_t announce[4];
    write_period_announcement(announce, 480);
    EXPECT_EQ(std::vector<uint8_t>(announce, announce + 4), (std::vector<uint8_t>{0x00, 0xA1, 0xE0, 0x01}));
    uint8_t header[4];
    write_audio_datagram_header(header, 64535);
    EXPECT_EQ(std::vector<uint8_t>(header, header + 4), (std::vector<uint8_t>{0x00, 0xA2, 0x17, 0xFC}));

    // `value` is the period in frames for an announcement and the sequence number for audio;
    // `opusBytes` counts what follows the four header bytes, so seven bytes of audio datagram give
    // 3.
    struct Case {
        std::vector<uint8_t> bytes;
        bool valid;
        bool period;
        uint16_t value;
        int32_t opusBytes;
    };
    // Parsing judges length and kind alone. A period of 1024 frames is a valid datagram here
    // although the codec refuses that size, so whoever acts on a parsed announcement has to check
    // the period itself. Fewer than four bytes, or a kind byte such as 0xA3, give no view.
    const Case cases[] = {
        {{0x00, 0xA1, 0x00, 0x04}, true, true, 1024, 0},   {{0x00, 0xA2, 0xFF, 0xFF, 1, 2, 3}, true, false, 65535, 3},
        {{0x00, 0xA2, 0x00}, false, false, 0, 0},          {{0x00, 0xA1}, false, false, 0, 0},
        {{0x00, 0xA3, 0x00, 0x00, 1}, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto view = parse_audio_datagram(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(view.has_value(), c.valid) << c.bytes.size();
        if (!c.valid) continue;
        EXPECT_EQ(view->kind == AudioDatagramView::Kind::period, c.period);
        EXPECT_EQ(view->value, c.value);
        EXPECT_EQ(view->opusBytes, c.opusBytes);
    }
    // The index runs from 0 to 6 over this ascending list, and an index on either side of it gives
    // a false result. The list also holds 256, 512 and 1024, which the codec refuses, so a period
    // found here is not yet one that can be decoded.
    const int32_t frames[] = {120, 240, 256, 480, 512, 960, 1024};
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(audio_period_frames(i), frames[i]);
    EXPECT_FALSE(audio_period_frames(7));
    EXPECT_FALSE(audio_period_frames(-1));
}

TEST(AudioDatagram, SequenceOrderWrapsAndTiesAtHalfTheRange) {
    struct Case {
        uint16_t a, b;
        bool newer;
    };
    // Order is judged by distance modulo 65536. 0 follows 65535 at distance 1, so it is newer. 100
    // and 32868 lie exactly 32768 apart, half the range, and there each counts as newer than the
    // other. Equal numbers are not newer, which is what makes a duplicate stale.
    const Case cases[] = {{0, 65535, true}, {65535, 0, false},    {100, 32868, true}, {32868, 100, true},
                          {5, 5, false},    {64535, 64534, true}, {1, 2, false}};
    for (const Case& c : cases) EXPECT_EQ(audio_sequence_newer(c.a, c.b), c.newer) << c.a << " " << c.b;
}

// ---- Device records -------------------------------------------------------------------------

Config::RealtimeAudioDevice device(const char* name, const char* id) {
    Config::RealtimeAudioDevice d;
    d.description = name;
    d.short_desc = name;
    d.id = id;
    return d;
}

TEST(AudioDevices, NamesAreCutByBytesAndListsCompareByIdAlone) {
    // `raw` only borrows the character buffers of `name` and `id`, so both strings have to outlive
    // the conversion below.
    SoundIoDevice raw{};
    std::string name = "Mikrofon (USB Audio Devices) \xC3\xA9!";  // the cut falls inside the \xC3\xA9
    raw.name = name.data();
    std::string id = "{0.0.1.00000000}.{abc}";
    raw.id = id.data();
    const Config::RealtimeAudioDevice record = to_realtime_audio_device(&raw);
    EXPECT_EQ(record.description, name);
    // The short name is the first 30 bytes: 29 up to and including the space, then the first byte
    // of a two-byte UTF-8 character. The cut can therefore leave half a character at the end,
    // while `description` keeps the full name.
    EXPECT_EQ(record.short_desc, "Mikrofon (USB Audio Devices) \xC3");
    EXPECT_EQ(record.id, id);
    const Config::RealtimeAudioDevice none = no_audio_device();
    EXPECT_EQ(none.description, "None");
    EXPECT_EQ(none.short_desc, "None");
    EXPECT_EQ(none.id, "");

    // A renamed device still compares equal because its id is the same. The comparison goes
    // position by position, so the same two ids in another order count as a changed list.
    const std::vector<Config::RealtimeAudioDevice> known{device("A", "1"), device("B", "2")};
    EXPECT_TRUE(audio_device_ids_equal(known, {device("A renamed", "1"), device("B", "2")}));
    EXPECT_FALSE(audio_device_ids_equal(known, {device("B", "2"), device("A", "1")}));
    EXPECT_FALSE(audio_device_ids_equal(known, {device("A", "1")}));
    EXPECT_TRUE(audio_device_ids_equal({}, {}));
}

// ---- Receive order --------------------------------------------------------------------------

RealtimeAudioPacket packet_of(uint16_t sequence) {
    // The smallest audio packet that carries a payload: four header bytes and one byte after them.
    // The ordering tests read just the sequence number back and decode nothing, so the payload's
    // value does not matter.
    RealtimeAudioPacket p;
    write_audio_datagram_header(p.data.data(), sequence);
    p.data[4] = 0x55;
    p.length = 5;
    return p;
}

// One run of the sequencer: `last` is the number taken as already played before the first arrival,
// and `played` is the full output expected after the last arrival, in order.
struct OrderCase {
    const char* name;
    bool reorder;
    int32_t reorderPackets;
    int32_t maxInvalid;
    uint16_t last;
    std::vector<uint16_t> arrivals;
    std::vector<uint16_t> played;
};

// The station retries a missing sound back-end every 2 s. A failed try must leave the program's
// descriptors alone: ALSA's back-end closes descriptor 0 when it fails, which would take a link's
// socket that had landed on that number.
TEST(AudioDevices, FailedConnectionsLeaveTheProgramsDescriptorsOpen) {
    if (audio_dummy_backend_chosen()) GTEST_SKIP() << "the dummy back-end was chosen from outside";
    std::vector<int> sockets;
    for (int round = 0; round < 4; ++round) {
        // A new socket takes the lowest free descriptor. Had a failed try closed descriptor 0, the
        // next round's socket would land there and the try after it would close that socket, which
        // is why a socket is opened before each try and the tries are repeated.
        sockets.push_back(socket(AF_INET, SOCK_DGRAM, 0));
        SoundIo* soundio = soundio_create();
        ASSERT_NE(soundio, nullptr);
        const int error = audio_connect_backend(soundio);
        if (error == SoundIoErrorNone) soundio_disconnect(soundio);
        soundio_destroy(soundio);
    }
    // This check relies on descriptor 0 being open, either from the start or because the first
    // socket above took it.
    EXPECT_NE(fcntl(0, F_GETFD), -1) << "descriptor 0 was closed";
    for (int fd : sockets) {
        ASSERT_GE(fd, 0);
        EXPECT_NE(fcntl(fd, F_GETFD), -1) << "socket " << fd << " was closed";
        close(fd);
    }
}

TEST(AudioReceiveOrder, StaleDuplicateReorderedAndLostDatagrams) {
    // With reordering off, 64535 to 64537 are stale after 100 and use up the three allowed, so
    // 64538 is taken as a restarted sender and played. With reordering on and two allowed, 64537
    // is accepted but waits for the gap after 100, two more are dropped, 64540 waits, two more are
    // dropped, and 64543 is the third to wait. That fills the buffer, all three play, and 64544
    // onwards is a plain run.
    const OrderCase cases[] = {
        {"reorder off plays late 12 and drops 11", false, 5, 1000, 10, {12, 11}, {12}},
        {"reorder on waits for the gap", true, 5, 1000, 0, {1, 3, 2}, {1, 2, 3}},
        {"a lost datagram costs the buffer", true, 5, 1000, 0, {1, 3, 4, 5, 6, 7}, {1, 3, 4, 5, 6, 7}},
        {"wrap is a run", true, 5, 1000, 65533, {65535, 0, 65534, 1}, {65534, 65535, 0, 1}},
        {"a duplicate plays once", true, 5, 1000, 0, {2, 2, 1}, {1, 2}},
        {"reorder off duplicate is stale", false, 5, 1000, 0, {1, 1, 2}, {1, 2}},
        {"restarted sender after max invalid", false, 5, 3, 100, {64535, 64536, 64537, 64538, 64539}, {64538, 64539}},
        // Each accepted stale datagram waits; the buffer fills after `reorderPackets` acceptances.
        {"restarted sender, reorder on", true, 3, 2, 100,
         {64535, 64536, 64537, 64538, 64539, 64540, 64541, 64542, 64543, 64544, 64545, 64546},
         {64537, 64540, 64543, 64544, 64545, 64546}},
    };
    for (const OrderCase& c : cases) {
        // A new sequencer for each case keeps waiting packets and the count of stale ones from
        // leaking into the next case.
        AudioReceiveSequencer sequencer(c.reorderPackets);
        sequencer.setLastPlayed(c.last);
        AudioReceiveSequencer::Params params{c.reorder, c.reorderPackets, c.maxInvalid};
        std::vector<uint16_t> played;
        // `take` calls the player before it returns, zero, one or several times per arrival, so
        // `played` is complete once the loop ends.
        for (uint16_t s : c.arrivals) {
            sequencer.take(packet_of(s), params, [&](const RealtimeAudioPacket& p) { played.push_back(p.sequence()); });
        }
        EXPECT_EQ(played, c.played) << c.name;
    }
}

// The table above sees just the final order; here the output is checked between arrivals, to show
// when the waiting packets are let go.
TEST(AudioReceiveOrder, ALostDatagramHoldsTheRestUntilTheBufferIsFull) {
    AudioReceiveSequencer sequencer(5);
    sequencer.setLastPlayed(0);
    AudioReceiveSequencer::Params params{true, 5, 1000};
    std::vector<uint16_t> played;
    auto take = [&](uint16_t s) {
        sequencer.take(packet_of(s), params, [&](const RealtimeAudioPacket& p) { played.push_back(p.sequence()); });
    };
    // 1 directly follows the last played 0, so there is no gap and it plays within the call.
    take(1);
    EXPECT_EQ(played, std::vector<uint16_t>({1}));
    for (uint16_t s : {3, 4, 5, 6}) take(s);
    EXPECT_EQ(played.size(), 1u);  // 2 is missing: 3 to 6 wait
    take(7);                       // the fifth of them
    EXPECT_EQ(played, std::vector<uint16_t>({1, 3, 4, 5, 6, 7}));
}

// ---- Audio processor ------------------------------------------------------------------------

TEST(AudioProcessor, LevelsBecomeTheModulesConfiguration) {
    Config::AudioProcessorSettings off;
    off.echo_cancellation_level = Config::AudioProcessingEchoCancellationLevel::none;
    off.noise_suppression_level = Config::AudioProcessingNoiseSuppressionLevel::none;
    // A negative compression gain switches gain control off and is passed on as 0, not as -3. The
    // high-pass filter stays on even when every level is off.
    off.gain_control_compression_db = -3;
    const WebrtcAudioProcessingConfig a = audio_processing_config_of(off);
    EXPECT_EQ(a.echoCancellation, 0);
    EXPECT_EQ(a.noiseSuppression, 0);
    EXPECT_EQ(a.gainControl, 0);
    EXPECT_EQ(a.compressionGainDb, 0);
    EXPECT_EQ(a.highPassFilter, 1);
    Config::AudioProcessorSettings high;
    high.echo_cancellation_level = Config::AudioProcessingEchoCancellationLevel::high;
    high.noise_suppression_level = Config::AudioProcessingNoiseSuppressionLevel::very_high;
    high.gain_control_compression_db = 9;
    const WebrtcAudioProcessingConfig b = audio_processing_config_of(high);
    EXPECT_EQ(b.echoSuppressionLevel, 2);
    EXPECT_EQ(b.extendedFilter, 1);
    EXPECT_EQ(b.delayAgnostic, 1);
    EXPECT_EQ(b.noiseSuppressionLevel, 3);
    EXPECT_EQ(b.gainControlMode, 2);
    EXPECT_EQ(b.compressionGainDb, 9);
    EXPECT_EQ(b.limiter, 1);

    // A real module processes stereo frames of 480 frames in place.
    AudioProcessor processor(2, 2, high);
    // 960 samples are 480 interleaved stereo frames. The integer division `i / 2` gives both
    // channels of a frame the same phase; a step of 0.13 radians per frame at 48 kHz is a tone of
    // about 993 Hz.
    std::vector<float> frame(960);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = 0.3f * std::sin(static_cast<float>(i / 2) * 0.13f);
    // The render frame goes first because it is the reference for echo cancellation; the capture
    // frame after it is the one to be cleaned. The count passed is in samples over both channels,
    // not in frames.
    EXPECT_TRUE(processor.processRenderFrame(frame.data(), 960));
    EXPECT_TRUE(processor.processCaptureFrame(frame.data(), 960));
}

// ---- A link over 127.0.0.1 ------------------------------------------------------------------

constexpr double kToneHz = 1000.0;

// A period of a 1 kHz sine on both channels, paced like a device.
class SineSource final : public AudioPeriodSource {
public:
    explicit SineSource(int32_t period) : period_(period) {}
    // Fills one period and returns 0, or returns 2 and leaves `out` untouched once stopped. `out`
    // must already hold twice the period in floats, as nothing here resizes it.
    int32_t read(std::vector<float>& out) override {
        if (stopped_.load()) return 2;
        // 480 frames give 480 * 1000000 / 48000 = 10000 microseconds. The product is formed in 32
        // bits, which holds up to 2147 frames. Without this sleep the sender would produce sound
        // faster than a device does.
        std::this_thread::sleep_for(std::chrono::microseconds(period_ * 1000000 / 48000));
        // `n_` runs on over the periods, so the sine has no jump in phase where one period meets
        // the next; a jump would add false zero crossings to the measured frequency.
        for (int32_t i = 0; i < period_; ++i, ++n_) {
            const float v = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * kToneHz * n_ / 48000.0));
            out[2 * i] = v;
            out[2 * i + 1] = v;
        }
        return 0;
    }
    uint64_t latencyNs() const override { return 0; }
    // May be called from another thread than `read`, hence the atomic flag. A `read` already under
    // way still delivers its period, and the next one reports the stop.
    void stop() override { stopped_.store(true); }

private:
    int32_t period_;
    int64_t n_ = 0;
    std::atomic<bool> stopped_{false};
};

// Shared between the thread that writes the sound and the test that reads it, so `left` is touched
// under `mutex` while a link runs. The sinks hold a plain pointer to it, so it is declared before
// the links in each test and outlives them.
struct Collected {
    std::mutex mutex;
    std::vector<float> left;
};

class CollectingSink final : public AudioFrameSink {
public:
    explicit CollectingSink(Collected* into) : into_(into) {}
    // Keeps the left channel of the interleaved stereo samples, one float per frame, so the size
    // of `left` is the number of frames played. The volume is stored but not applied, which leaves
    // the samples as they were handed over.
    int32_t write(const float* samples, int32_t frames, int32_t) override {
        std::lock_guard<std::mutex> lock(into_->mutex);
        for (int32_t i = 0; i < frames; ++i) into_->left.push_back(samples[2 * i]);
        return 0;
    }
    void setVolume(float v) override { volume_ = v; }
    float volume() const override { return volume_; }

private:
    Collected* into_;
    float volume_ = 1.0f;
};

// Devices whose output collects into `into` (and no capture).
AudioDeviceFactories collecting_devices(Collected* into) {
    // The capture factory is left as it is by default; a test that sends sets its own on top.
    AudioDeviceFactories f;
    f.output = [into](AudioSystemThreadedApi*) {
        return std::unique_ptr<AudioFrameSink>(std::make_unique<CollectingSink>(into));
    };
    return f;
}

// Frequency from the rising zero crossings of the second half (the codec's start-up is over).
double tone_frequency(const std::vector<float>& s) {
    // A sine rises through zero once per cycle. Of 48000 samples the last 24000 are counted, half
    // a second: a 1 kHz tone gives 500 crossings, and 500 / 0.5 is 1000 Hz. One crossing more or
    // less moves the result by 2 Hz. The input must not be empty, since the duration is the
    // divisor.
    const size_t from = s.size() / 2;
    int crossings = 0;
    for (size_t i = from + 1; i < s.size(); ++i) {
        if (s[i - 1] < 0.0f && s[i] >= 0.0f) ++crossings;
    }
    return crossings / (static_cast<double>(s.size() - from) / 48000.0);
}

class AudioLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();
        // The choice of back-end is held outside the fixture, so it is made before the audio
        // system connects and undone in `TearDown`, or later tests in the process would get the
        // dummy devices too.
        audio_use_dummy_backend(true);
        system_ = AudioSystem::New::create();
        ASSERT_TRUE(system_.initializeOnRenderThread());
        // The dummy back-end lists its devices from the events thread.
        const Timer t;
        while (system_.threadedApi()->captureDevices().empty() && t.elapsed() < 5.0) std::this_thread::sleep_for(5ms);
        ASSERT_FALSE(system_.threadedApi()->captureDevices().empty());
        station_ = Transport::NetworkManager::New::create({});
        streamer_ = Transport::NetworkManager::New::create({});
        // Both ends are given the same port: the responder is added on it first, then the
        // initiator that addresses it. The wait below holds the test body back until both managers
        // count their link.
        const uint16_t port = Transport::TestSupport::RawUdp::freePort();
        ASSERT_TRUE(station_->addLink(Transport::TestSupport::responder(port)));
        ASSERT_TRUE(streamer_->addLink(Transport::TestSupport::initiator(port)));
        ASSERT_TRUE(Transport::TestSupport::wait_until(
            [&] { return station_->linkCount() == 1 && streamer_->linkCount() == 1; }));
    }
    void TearDown() override {
        // The links a test made are its own locals and are gone by now. The network goes next,
        // then the audio system, by assigning an empty one over it, and the back-end choice is
        // reset when nothing uses it any more.
        station_.reset();
        streamer_.reset();
        system_ = AudioSystem();
        audio_use_dummy_backend(false);
    }
    static Config::RealtimeAudioSettings senderSettings() {
        Config::RealtimeAudioSettings s;
        // With both automatic starts off, a test decides itself when `startSend` and
        // `startReceive` run. Audio processing is off so that the tone reaches the codec
        // unaltered.
        s.auto_start_sender = false;
        s.auto_start_receiver = false;
        s.use_default_capture_device = true;
        s.enable_audio_processing = false;
        return s;
    }
    // A link that plays recorded datagrams pushed into it, into `played`, once it receives.
    RealtimeAudioLink playbackInto(Collected* played) {
        // The link has neither a network manager nor a recorder; datagrams enter through
        // `playbackApi()`. It is expected to receive without a call to `startReceive`, although
        // `auto_start_receiver` is false in these settings.
        RealtimeAudioLink link = RealtimeAudioLink::New::createWith(system_.threadedApi(), nullptr, nullptr, true,
                                                                    senderSettings(), true, collecting_devices(played));
        // An ASSERT macro cannot be used in a function that returns a value, so a failed wait is
        // recorded here and the link is returned all the same.
        EXPECT_TRUE(Transport::TestSupport::wait_until([&] { return link.isReceiving(); }));
        return link;
    }
    AudioSystem system_;
    std::shared_ptr<Transport::NetworkManager> station_;
    std::shared_ptr<Transport::NetworkManager> streamer_;
};

TEST_F(AudioLinkTest, ASineSentOverTheLinkPlaysAtItsFrequency) {
    Collected collected;
    AudioDeviceFactories devices = collecting_devices(&collected);
    // The sine takes the place of the microphone and uses the period the link asks for, so
    // announcement, encoder and source agree on the size.
    devices.capture = [](AudioSystemThreadedApi*, const Config::RealtimeAudioDevice&, bool, int32_t period) {
        return std::unique_ptr<AudioPeriodSource>(std::make_unique<SineSource>(period));
    };
    const Config::RealtimeAudioSettings settings = senderSettings();
    AudioSystemThreadedApi* api = system_.threadedApi();
    RealtimeAudioLink receiver =
        RealtimeAudioLink::New::createWith(api, station_, nullptr, false, settings, false, devices);
    // The receiver is started before the sender, so that it is already listening when the period
    // announcement comes; without a known period the audio after it could not be decoded.
    receiver.startReceive(settings);
    RealtimeAudioLink sender =
        RealtimeAudioLink::New::createWith(api, streamer_, nullptr, false, settings, false, devices);
    sender.startSend(settings);
    // The responder learns its peer from the streamer's datagrams; the announcement goes first.
    const Timer t;
    while (t.elapsed() < 10.0) {
        {
            // The lock is held for one look only and released before the sleep; holding it over
            // the sleep would block the sink's `write` and stall playback.
            std::lock_guard<std::mutex> lock(collected.mutex);
            if (collected.left.size() >= 48000) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(sender.isSending());
    EXPECT_TRUE(receiver.isReceiving());
    sender.stopSend();
    receiver.stopReceive();
    std::lock_guard<std::mutex> lock(collected.mutex);
    ASSERT_GE(collected.left.size(), 48000u);
    // At least 24000 samples are measured, which makes one crossing worth 2 Hz or less, so the
    // tolerance of 20 Hz leaves room for ten crossings.
    EXPECT_NEAR(tone_frequency(collected.left), kToneHz, 20.0);
    // A second of sound at 10 ms periods: at least a hundred datagrams.
    EXPECT_GE(sender.sentDatagrams(), 100u);
    // After the stop the title carries neither "(Sending)" nor "(Receiving)", while the part from
    // ### on is the same as in the title of a running link.
    EXPECT_EQ(sender.title(false), "Audio###_audio_streaming");
}

TEST_F(AudioLinkTest, TheDummyDevicesCarryAudioBothWays) {
    Config::RealtimeAudioSettings settings = senderSettings();
    // Constant bitrate: the dummy microphone may be silent, and silence coded with a variable
    // bitrate can take so few bytes that nothing is sent.
    settings.encoder_settings.mode = Config::AudioEncodeMode::c_b_r;
    // Neither `startSend` nor `startReceive` is called in this test: the links are to start both
    // directions themselves, and the loop below updates them as it waits.
    settings.auto_start_receiver = true;
    settings.auto_start_sender = true;
    AudioSystemThreadedApi* api = system_.threadedApi();
    RealtimeAudioLink a =
        RealtimeAudioLink::New::createWith(api, station_, nullptr, true, settings, false, audio_device_factories());
    RealtimeAudioLink b =
        RealtimeAudioLink::New::createWith(api, streamer_, nullptr, true, settings, false, audio_device_factories());
    const Timer t;
    // The loop goes on until both links have played 50 datagrams, so one direction that works
    // cannot hide one that does not. The ten seconds only bound a failing run.
    while (t.elapsed() < 10.0 && (a.playedDatagrams() < 50 || b.playedDatagrams() < 50)) {
        a.update(settings);
        b.update(settings);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(a.isSending() && a.isReceiving());
    EXPECT_EQ(a.title(false), "Audio (Sending) (Receiving)###_audio_streaming");
    EXPECT_GE(a.playedDatagrams(), 50u);
    EXPECT_GE(b.playedDatagrams(), 50u);
}

// ---- Raw recording and its replay -------------------------------------------------------------

struct Recorded {
    // A copy of one record as the link handed it over; `channel` is the stream id it was pushed
    // with.
    int32_t kind;
    int32_t channel;
    std::vector<uint8_t> bytes;
};

class RecorderStub final : public RawRecorderThreadedApi {
public:
    // Reports a recording under way from the start, so a link that asks first will hand its
    // records over.
    bool isRecording() const override { return true; }
    void pushFrame(const Frame&, int32_t, FrameMetadataOption&&) override {}
    void pushCodedFrame(RawCodedFrame, int32_t, int32_t) override {}
    void pushRecord(const RawRecorderRecord& record, int32_t streamId) override {
        std::lock_guard<std::mutex> lock(mutex);
        // The bytes are copied because the record only points at them, and the lock is needed
        // because the test reads the list from its own thread.
        records.push_back({record.kind, streamId, std::vector<uint8_t>(record.data, record.data + record.length)});
    }
    std::mutex mutex;
    std::vector<Recorded> records;
};

TEST_F(AudioLinkTest, ReceivedAudioIsRecordedAndAPlaybackLinkPlaysTheRecording) {
    Collected live;
    Collected replayed;
    Config::RealtimeAudioSettings settings = senderSettings();
    // The order of datagrams is disturbed below. Without the reorder buffer the one overtaken
    // would be dropped as stale and the count of 999 would not be reached.
    settings.enable_reorder_buffer = true;
    RecorderStub recorder;
    AudioSystemThreadedApi* api = system_.threadedApi();
    RealtimeAudioLink receiver =
        RealtimeAudioLink::New::createWith(api, station_, &recorder, false, settings, false, collecting_devices(&live));
    receiver.startReceive(settings);
    // Reordered, duplicated and lost datagrams on the wire; the streamer's first datagrams teach
    // the responder its peer, so the announcement goes again at the start.
    const auto datagrams = TestUtil::tone_datagrams(1000, 1000.0);  // 10 s
    auto send = [&](size_t i) {
        streamer_->sendPacket(datagrams[i].data(), datagrams[i].size(), Transport::NetworkPacketType::Audio);
    };
    // The announcement is sent three times because the first datagrams may pass before the
    // responder knows its peer; repeating the same period does no harm.
    for (int warm = 0; warm < 3; ++warm) {
        send(0);
        std::this_thread::sleep_for(50ms);
    }
    // `order` starts as 1 to 1000. The swap exchanges datagrams 11 and 12, the insertion sends 20
    // twice, and the erasure, made after the insertion has shifted the rest by one, removes 40.
    // That leaves 1000 sends of 999 different datagrams.
    std::vector<size_t> order;
    for (size_t i = 1; i < datagrams.size(); ++i) order.push_back(i);
    std::swap(order[10], order[11]);              // reordered
    order.insert(order.begin() + 20, order[19]);  // duplicated
    order.erase(order.begin() + 40);              // lost
    for (size_t i : order) {
        send(i);
        std::this_thread::sleep_for(2ms);
    }
    // Waiting for at least 999 and checking for exactly 999 after the stop are two things: the
    // second also fails if the duplicate was played.
    ASSERT_TRUE(Transport::TestSupport::wait_until([&] { return receiver.playedDatagrams() >= 999; }));
    receiver.stopReceive();
    EXPECT_EQ(receiver.playedDatagrams(), 999u);  // 1000 sent, one lost, one twice
    std::vector<Recorded> records;
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        records = recorder.records;
    }
    // Recording takes datagrams as they arrive, ahead of ordering: 1000 audio datagrams with the
    // duplicate among them, and at least one of the three announcements.
    ASSERT_GE(records.size(), 1001u);
    for (const Recorded& r : records) {
        EXPECT_EQ(r.kind, static_cast<int32_t>(RawRecordKind::audio));
        EXPECT_EQ(r.channel, 2);
    }

    // The recording played back through a playback link sounds like the live audio.
    RealtimeAudioLink playback =
        RealtimeAudioLink::New::createWith(api, nullptr, nullptr, true, settings, true, collecting_devices(&replayed));
    ASSERT_TRUE(Transport::TestSupport::wait_until([&] { return playback.isReceiving(); }));
    for (const Recorded& r : records) {
        playback.playbackApi()->pushData(r.bytes.data(), static_cast<int32_t>(r.bytes.size()));
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(Transport::TestSupport::wait_until([&] { return playback.playedDatagrams() >= 999; }));
    // Assigning an empty link ends the playback, so nothing is written to `replayed` while the two
    // are compared.
    playback = RealtimeAudioLink();
    std::lock_guard<std::mutex> a(live.mutex);
    std::lock_guard<std::mutex> b(replayed.mutex);
    // Exact equality of the floats is expected: the same packets in the same order through a newly
    // made decoder give the same samples.
    EXPECT_EQ(live.left, replayed.left);
    EXPECT_NEAR(tone_frequency(replayed.left), 1000.0, 30.0);
}

TEST_F(AudioLinkTest, APeriodNoEncoderHasIsIgnoredAndTheReceiverPlaysOn) {
    Collected played;
    RealtimeAudioLink playback = playbackInto(&played);
    const uint8_t bogus[4] = {0x00, 0xA1, 0x07, 0x00};  // 7 frames
    playback.playbackApi()->pushData(bogus, 4);
    // The first of these six is an announcement of 480 frames, the same period again after the
    // refused one, and the five audio datagrams then have to play.
    const auto datagrams = TestUtil::tone_datagrams(5, 1000.0);
    for (const auto& d : datagrams) playback.playbackApi()->pushData(d.data(), static_cast<int32_t>(d.size()));
    ASSERT_TRUE(Transport::TestSupport::wait_until([&] { return playback.playedDatagrams() == 5; }));
    EXPECT_TRUE(playback.isReceiving());
}

// A replay that goes back (its loop, a seek back) plays again at once what it played before, from
// wherever it went back to; datagrams it has played come otherwise only as copies, and are dropped.
TEST_F(AudioLinkTest, ARewoundReplayPlaysWhatItPlayedBeforeAtOnce) {
    Collected played;
    RealtimeAudioLink playback = playbackInto(&played);
    const auto datagrams = TestUtil::tone_datagrams(5, 1000.0);  // announcement, then audio
    auto push = [&](size_t i) {
        playback.playbackApi()->pushData(datagrams[i].data(), static_cast<int32_t>(datagrams[i].size()));
    };
    for (size_t i = 0; i < datagrams.size(); ++i) push(i);
    ASSERT_TRUE(Transport::TestSupport::wait_until([&] { return playback.playedDatagrams() == 5; }));
    // Datagrams 4 and 5 again, without a rewind: their numbers are not newer than the last played,
    // so they are dropped. That something does not play gives no event to wait for, hence the
    // fixed sleep before the count.
    push(4);
    push(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(playback.playedDatagrams(), 5u);

    playback.playbackApi()->rewind();  // to the second datagram, the announcement behind
    // Audio datagrams 2 to 5 are pushed, four of them, so the count goes from 5 to 9. No
    // announcement comes with them, so the link has to keep the period it knew across the rewind.
    for (size_t i = 2; i < datagrams.size(); ++i) push(i);
    ASSERT_TRUE(Transport::TestSupport::wait_until([&] { return playback.playedDatagrams() == 9; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(playback.playedDatagrams(), 9u);
}

// Announcements of the periods this libopus aborts on (256, 512, 1024 frames) pushed into the
// receive path: the station lives, each change is warned about once (a repeat is not), the audio
// after them is dropped, and once 480 frames are announced again the audio plays.
TEST_F(AudioLinkTest, PeriodsTheDecoderWouldAbortOnAreIgnoredUntilAWorkingOneIsAnnounced) {
    TestUtil::LogCapture log;
    Collected played;
    RealtimeAudioLink playback = playbackInto(&played);
    const auto datagrams = TestUtil::tone_datagrams(5, 1000.0);  // announcement of 480, then audio
    auto push = [&](const std::vector<uint8_t>& d) {
        playback.playbackApi()->pushData(d.data(), static_cast<int32_t>(d.size()));
    };
    for (const auto& d : datagrams) push(d);
    ASSERT_TRUE(Transport::TestSupport::wait_until([&] { return playback.playedDatagrams() == 5; }));

    // Low byte first, these announce 256 twice, then 512 and 1024. The repeat is there to show
    // that an unchanged period is not warned about again.
    const std::vector<std::vector<uint8_t>> refused = {
        {0x00, 0xA1, 0x00, 0x01}, {0x00, 0xA1, 0x00, 0x01}, {0x00, 0xA1, 0x00, 0x02}, {0x00, 0xA1, 0x00, 0x04}};
    for (const auto& announcement : refused) {
        push(announcement);
        // Five audio datagrams follow each refused announcement, twenty in all, and none may play:
        // the total below is 5 from before and 5 from after.
        for (size_t i = 1; i < datagrams.size(); ++i) push(datagrams[i]);
    }
    // Then a working period: the same stream of a restarted sender plays again.
    for (const auto& d : datagrams) push(d);
    // The datagrams played last carry the same sequence numbers as the first five, so the newly
    // announced period must also make the receiver forget which number it played last.
    ASSERT_TRUE(Transport::TestSupport::wait_until([&] { return playback.playedDatagrams() == 10; })) << log.dump();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(playback.playedDatagrams(), 10u);
    EXPECT_TRUE(playback.isReceiving());
    for (const char* frames : {"256", "512", "1024"}) {
        EXPECT_EQ(log.count(std::string("Ignoring the peer's audio period of ") + frames + " frames", "warn"), 1)
            << log.dump();
    }
    // Three warnings for four announcements, and no further ones with other frame counts than
    // those checked above.
    EXPECT_EQ(log.count("Ignoring the peer's audio period", "warn"), 3);
    EXPECT_EQ(log.count("", "error"), 0) << log.dump();
    std::lock_guard<std::mutex> lock(played.mutex);
    // Ten periods of 480 frames and no more: dropped audio does not put silence into the output
    // either.
    EXPECT_EQ(played.left.size(), 10u * 480);
}

// Payloads of 2 or 3 bytes, or with another first word, are neither recorded nor played, and
// change nothing: the audio around them plays as if they were not there.
TEST_F(AudioLinkTest, ShortOrForeignPayloadsAreIgnored) {
    Collected played;
    RecorderStub recorder;
    const Config::RealtimeAudioSettings settings = senderSettings();
    RealtimeAudioLink receiver = RealtimeAudioLink::New::createWith(system_.threadedApi(), station_, &recorder, false,
                                                                    settings, false, collecting_devices(&played));
    receiver.startReceive(settings);
    const auto datagrams = TestUtil::tone_datagrams(6, 1000.0);
    auto send = [&](const std::vector<uint8_t>& d) {
        streamer_->sendPacket(d.data(), d.size(), Transport::NetworkPacketType::Audio);
        std::this_thread::sleep_for(5ms);
    };
    for (int warm = 0; warm < 3; ++warm) {
        send(datagrams[0]);
        std::this_thread::sleep_for(50ms);
    }
    // Three are shorter than the four header bytes, one has an unknown kind byte, and the last has
    // the two bytes of the audio word swapped.
    const std::vector<std::vector<uint8_t>> foreign = {
        {0x00, 0xA2}, {0x00, 0xA2, 0x17}, {0x00, 0xA1, 0xE0}, {0x00, 0xA3, 0x17, 0xFC, 1, 2, 3}, {0xA2, 0x00, 0x17, 0xFC, 1, 2, 3}};
    for (size_t i = 1; i < datagrams.size(); ++i) {
        send(datagrams[i]);
        // With six audio datagrams the index runs 0, 1, 2, 3, 4, 0, so each foreign payload is
        // sent at least once, right behind a real one.
        send(foreign[(i - 1) % foreign.size()]);
    }
    ASSERT_TRUE(Transport::TestSupport::wait_until([&] { return receiver.playedDatagrams() >= 6; }));
    std::this_thread::sleep_for(200ms);
    receiver.stopReceive();
    EXPECT_EQ(receiver.playedDatagrams(), 6u);
    std::lock_guard<std::mutex> lock(recorder.mutex);
    // The exact count is what excludes the two foreign payloads of seven bytes, which would pass
    // the size check in the loop below. The repeated announcements are all recorded, although they
    // change nothing.
    ASSERT_EQ(recorder.records.size(), 3u + 6u);  // the announcements and the audio, nothing else
    for (const Recorded& r : recorder.records) EXPECT_TRUE(r.bytes == datagrams[0] || r.bytes.size() > 4);
}

}  // namespace
}  // namespace Mirn
