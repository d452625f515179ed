// The real-time audio link's two threads against a network manager of the test's own: the
// receive thread on scripted datagrams (announcements and the decoder they make, volume
// changes, the playback queue's poll and its limit, receiver parameters from a settings file taken into
// range) and the send thread on scripted capture periods (the first datagrams' bytes, the
// numbering and its wrap, periods too short to send taking no number, a bitrate change and one
// from a file below the coder's least, processing only at 480 frames); the plug-in's switches
// on the link start each direction once however often they are turned on. The capture device
// of a sending link removed from a real PulseAudio server ends the thread, and the update
// starts a new one.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/audio/audio_link_thread.h"
#include "modules/audio/audio_system.h"
#include "modules/audio/pulse_answer_guard.h"
#include "modules/audio/opus_period_codec.h"
#include "modules/audio/realtime_audio_datagram.h"
#include "modules/audio/realtime_audio_link.h"
#include "modules/audio/realtime_audio_paths.h"
#include "support/process_descriptors.h"
#include "support/test_support.h"
#include "tests/config/log_capture.h"
#include "tests/modules/audio/fake_audio_network.h"
#include "tests/modules/audio/listed_devices.h"
#include "tests/modules/audio/pulse_audio_fixture.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;
using TestUtil::FakeAudioNetwork;

bool wait_for(const std::function<bool()>& condition, double seconds = 20.0) {
    const Timer t;
    while (t.elapsed() < seconds) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

std::vector<uint8_t> announcement(uint16_t frames) {
    std::vector<uint8_t> d(4);
    write_period_announcement(d.data(), frames);
    return d;
}

// Audio datagrams of a 1 kHz tone at `frames` per period, numbered as given.
class ToneDatagrams {
public:
    explicit ToneDatagrams(int32_t frames) : frames_(frames), encoder_(OpusPeriodEncoder::New::create(frames)) {
        encoder_.setVariableBitrate(false);
        encoder_.setBitrate(64000);
    }
    std::vector<uint8_t> next(uint16_t sequence) {
        std::vector<float> period(static_cast<size_t>(2 * frames_));
        for (int32_t i = 0; i < frames_; ++i, ++n_) {
            period[2 * i] = period[2 * i + 1] = 0.4f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * n_ / 48000.0));
        }
        std::vector<uint8_t> d(kAudioDatagramHeaderBytes + kAudioDatagramMaxBytes);
        const int32_t bytes = encoder_.encode(period.data(), d.data() + 4, kAudioDatagramMaxBytes);
        EXPECT_GT(bytes, 2);
        write_audio_datagram_header(d.data(), sequence);
        d.resize(static_cast<size_t>(4 + bytes));
        return d;
    }

private:
    int32_t frames_;
    int64_t n_ = 0;
    OpusPeriodEncoder encoder_;
};

// What the receive thread wrote to its output and which volumes it set.
struct OutputLog {
    std::mutex mutex;
    std::vector<int32_t> writes;  // frames of each write
    std::vector<int32_t> limits;  // the buffer limit of each write
    std::vector<float> volumes;   // every setVolume
};

class LoggingSink final : public AudioFrameSink {
public:
    explicit LoggingSink(OutputLog* log) : log_(log) {}
    int32_t write(const float*, int32_t frames, int32_t bufferLimitMs) override {
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->writes.push_back(frames);
        log_->limits.push_back(bufferLimitMs);
        return 0;
    }
    void setVolume(float volume) override {
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->volumes.push_back(volume);
        volume_ = volume;
    }
    float volume() const override { return volume_; }

private:
    OutputLog* log_;
    float volume_ = 1.0f;
};

AudioDeviceFactories logging_output(OutputLog* log) {
    AudioDeviceFactories f;
    f.output = [log](AudioSystemThreadedApi*) { return std::unique_ptr<AudioFrameSink>(std::make_unique<LoggingSink>(log)); };
    return f;
}

Config::RealtimeAudioSettings receiver_settings(bool reorder) {
    Config::RealtimeAudioSettings s;
    s.auto_start_sender = false;
    s.auto_start_receiver = false;
    s.enable_audio_processing = false;
    s.enable_reorder_buffer = reorder;
    s.reorder_buffer_packets = 5;
    s.max_invalid_packets_in_a_row = 1000;
    s.outputVolume = 0.5f;
    return s;
}

// A live receiving link on the fake network (no audio system: nothing asks whether it is up).
struct Receiver {
    explicit Receiver(const Config::RealtimeAudioSettings& settings)
        : network(std::make_shared<FakeAudioNetwork>()),
          link(RealtimeAudioLink::New::createWith(nullptr, network, nullptr, false, settings, false,
                                                  logging_output(&output))) {
        link.startReceive(settings);
        EXPECT_TRUE(wait_for([&] { return link.isReceiving(); }));
    }
    // Delivers the datagrams one by one, each after the thread dealt with the one before.
    void deliver(const std::vector<std::vector<uint8_t>>& datagrams) {
        for (const auto& d : datagrams) {
            network->deliver(d);
            ASSERT_TRUE(network->waitUntilTaken());
        }
    }
    std::vector<int32_t> writes() {
        std::lock_guard<std::mutex> lock(output.mutex);
        return output.writes;
    }
    OutputLog output;
    std::shared_ptr<FakeAudioNetwork> network;
    RealtimeAudioLink link;
};

// What an announcement does to the decoder: audio before the first one is dropped, the first one
// takes the sender's numbers where they are, a repeated one leaves the numbering alone, a new
// period makes a new decoder for a restarted sender, whose 64535 plays at once. The reorder buffer is on, so a numbering reset by mistake would show as
// audio held back.
TEST(AudioReceiveThread, AnnouncementsMakeTheDecoder) {
    ToneDatagrams at480(480);
    ToneDatagrams at960(960);
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> datagrams;
        std::vector<int32_t> writes;
    };
    const std::vector<uint8_t> a = at480.next(64535), b = at480.next(64536), c = at480.next(64537);
    const Case cases[] = {
        {"audio before any announcement is dropped", {a, b, announcement(480), a, b}, {480, 480}},
        {"a repeated announcement changes nothing", {announcement(480), a, b, announcement(480), c}, {480, 480, 480}},
        {"a new period replaces the decoder",
         {announcement(480), a, b, announcement(960), at960.next(64535), at960.next(64536)},
         {480, 480, 960, 960}},
        {"a refused period drops its audio", {announcement(256), a, announcement(480), a}, {480}},
        // Numbers past the half of the range from 64535 (a sender that has run some six minutes
        // and more) would read as stale against a receiver that expects a fresh sender.
        {"a receiver that joins a running sender plays from its first datagram",
         {announcement(480), at480.next(40000), at480.next(40001), at480.next(40002)},
         {480, 480, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver receiver(receiver_settings(true));
        receiver.deliver(c.datagrams);
        EXPECT_EQ(receiver.writes(), c.writes);
        EXPECT_TRUE(receiver.link.isReceiving());
    }
}

// The volume the link's update hands on is applied when it differs from the current one by
// 0.01 or more: 0.505 after 0.5 is not, 0.52 is.
TEST(AudioReceiveThread, AVolumeIsAppliedFromAHundredthOn) {
    Config::RealtimeAudioSettings settings = receiver_settings(false);
    Receiver receiver(settings);
    ToneDatagrams tone(480);
    receiver.deliver({announcement(480)});
    uint16_t sequence = 64535;
    for (float volume : {0.505f, 0.52f}) {
        settings.outputVolume = volume;
        receiver.link.update(settings);
        receiver.deliver({tone.next(sequence++)});
    }
    std::lock_guard<std::mutex> lock(receiver.output.mutex);
    EXPECT_EQ(receiver.output.volumes, (std::vector<float>{0.5f, 0.52f}));
}

// A playback link takes its datagrams from the playback queue only: no receive on the network,
// however long it waits, and a stop ends its 89 ms wait quickly.
TEST(AudioReceiveThread, APlaybackLinkPollsItsQueueAndNotTheNetwork) {
    auto network = std::make_shared<FakeAudioNetwork>();
    OutputLog output;
    const Config::RealtimeAudioSettings settings = receiver_settings(false);
    RealtimeAudioLink link =
        RealtimeAudioLink::New::createWith(nullptr, network, nullptr, true, settings, true, logging_output(&output));
    link.startReceive(settings);  // without an audio system nothing starts by itself
    ASSERT_TRUE(wait_for([&] { return link.isReceiving(); }));
    ToneDatagrams tone(480);
    const std::vector<uint8_t> first = announcement(480);
    link.playbackApi()->pushData(first.data(), 4);
    const std::vector<uint8_t> audio = tone.next(64535);
    std::this_thread::sleep_for(300ms);  // several polls of an empty queue
    link.playbackApi()->pushData(audio.data(), static_cast<int32_t>(audio.size()));
    ASSERT_TRUE(wait_for([&] { return link.playedDatagrams() == 1; }));
    const Timer stopping;
    link.stopReceive();
    EXPECT_LT(stopping.elapsed(), 2.0);  // 89 ms and a loaded machine's slack
    EXPECT_EQ(network->receives(), 0);
}

// The playback queue while its thread is held up in a write: a record is taken while at most 300
// wait, so it holds 301, and each push beyond is dropped with the message; once the output takes
// sound again every queued record plays.
TEST(AudioReceiveThread, APlaybackQueueOfMoreThan300DropsWithAMessage) {
    TestUtil::LogCapture log;
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    std::atomic<int32_t> writes{0};
    class GatedSink final : public AudioFrameSink {
    public:
        GatedSink(std::mutex* gate, std::atomic<int32_t>* writes) : gate_(gate), writes_(writes) {}
        int32_t write(const float*, int32_t, int32_t) override {
            writes_->fetch_add(1);
            std::lock_guard<std::mutex> wait(*gate_);
            return 0;
        }
        void setVolume(float) override {}
        float volume() const override { return 1.0f; }

    private:
        std::mutex* gate_;
        std::atomic<int32_t>* writes_;
    };
    AudioDeviceFactories devices;
    devices.output = [&](AudioSystemThreadedApi*) {
        return std::unique_ptr<AudioFrameSink>(std::make_unique<GatedSink>(&gate, &writes));
    };
    const Config::RealtimeAudioSettings settings = receiver_settings(false);
    RealtimeAudioLink link = RealtimeAudioLink::New::createWith(nullptr, nullptr, nullptr, true, settings, true, devices);
    link.startReceive(settings);
    ASSERT_TRUE(wait_for([&] { return link.isReceiving(); }));
    ToneDatagrams tone(480);
    auto push = [&](const std::vector<uint8_t>& d) {
        link.playbackApi()->pushData(d.data(), static_cast<int32_t>(d.size()));
    };
    push(announcement(480));
    push(tone.next(64535));
    ASSERT_TRUE(wait_for([&] { return writes.load() == 1; }));  // held in the write of the first
    for (int i = 0; i < 305; ++i) push(tone.next(static_cast<uint16_t>(64536 + i)));
    EXPECT_EQ(log.count("Raw recorder audio playback cannot keep up. Discarding audio", "error"), 4) << log.dump();
    held.unlock();
    ASSERT_TRUE(wait_for([&] { return link.playedDatagrams() == 302; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(link.playedDatagrams(), 302u);
}

// Receiver parameters from a settings file beyond the panel's ranges are taken into them, each
// with a warning; the thread runs with them (no assertion ends it).
TEST(AudioReceiveThread, ParametersBeyondThePanelsRangesAreTakenIntoThem) {
    struct Case {
        int32_t bufferMs, reorder, maxInvalid;
        ReceiverParameters used;
        int32_t warnings;
    };
    const Case cases[] = {
        {50, 5, 1000, {50, 5, 1000}, 0},
        {0, -3, 0, {5, 0, 1}, 3},
        {100000, 5000, -1, {2000, 4096, 1}, 3},
        {2000, 4096, 1073741823, {2000, 4096, 1073741823}, 0},
        {4, 0, 2147483647, {5, 0, 1073741823}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bufferMs) + " " + std::to_string(c.reorder) + " " + std::to_string(c.maxInvalid));
        TestUtil::LogCapture log;
        Config::RealtimeAudioSettings settings = receiver_settings(true);
        settings.buffer_limit_ms = c.bufferMs;
        settings.reorder_buffer_packets = c.reorder;
        settings.max_invalid_packets_in_a_row = c.maxInvalid;
        const ReceiverParameters used = receiver_parameters(settings);
        EXPECT_EQ(used.bufferLimitMs, c.used.bufferLimitMs);
        EXPECT_EQ(used.reorderBufferPackets, c.used.reorderBufferPackets);
        EXPECT_EQ(used.maxInvalidPacketsInARow, c.used.maxInvalidPacketsInARow);
        EXPECT_EQ(log.count("The audio link's setting", "warn"), c.warnings) << log.dump();

        // The running thread writes with the limit used.
        Receiver receiver(settings);
        ToneDatagrams tone(480);
        receiver.deliver({announcement(480), tone.next(64535)});
        std::lock_guard<std::mutex> lock(receiver.output.mutex);
        EXPECT_EQ(receiver.output.limits, std::vector<int32_t>{c.used.bufferLimitMs});
    }
}

// ---- The send thread ----------------------------------------------------------------------

// Capture periods made by a function of the period's index, as fast as the thread reads them;
// after `periods` the capture ends (2), as an unplugged device does.
class ScriptedSource final : public AudioPeriodSource {
public:
    using Fill = std::function<void(int64_t index, std::vector<float>& out)>;
    ScriptedSource(int64_t periods, Fill fill) : periods_(periods), fill_(std::move(fill)) {}
    int32_t read(std::vector<float>& out) override {
        if (stopped_.load() || index_ >= periods_) return 2;
        fill_(index_++, out);
        return 0;
    }
    uint64_t latencyNs() const override { return 1234567; }
    void stop() override { stopped_.store(true); }

private:
    int64_t periods_;
    int64_t index_ = 0;
    Fill fill_;
    std::atomic<bool> stopped_{false};
};

void tone_into(int64_t index, std::vector<float>& out) {
    const int64_t frames = static_cast<int64_t>(out.size() / 2);
    for (int64_t i = 0; i < frames; ++i) {
        const double n = static_cast<double>(index * frames + i);
        out[static_cast<size_t>(2 * i)] = out[static_cast<size_t>(2 * i + 1)] =
            0.4f * static_cast<float>(std::sin(2.0 * M_PI * 700.0 * n / 48000.0));
    }
}

// Runs the send thread to its end on a scripted capture; what it sent.
struct SendRun {
    SendThreadShared shared;
    AudioProcessingShare processing;
    std::shared_ptr<FakeAudioNetwork> network = std::make_shared<FakeAudioNetwork>();

    SendRun() { processing.processingEnabled.store(false); }  // no processor unless a test makes one

    std::vector<std::vector<uint8_t>> run(int32_t period, int32_t mode, int64_t periods, ScriptedSource::Fill fill) {
        shared.keepRunning.store(true);
        shared.active.store(true);
        SendThreadArgs args;
        args.shared = &shared;
        args.periodFrames = period;
        args.mode = mode;
        args.network = network.get();
        args.processing = &processing;
        args.devices.capture = [&, periods, fill](AudioSystemThreadedApi*, const Config::RealtimeAudioDevice&, bool,
                                                  int32_t) {
            return std::unique_ptr<AudioPeriodSource>(std::make_unique<ScriptedSource>(periods, fill));
        };
        AudioLinkThread thread;
        thread.start([&](AudioLinkTicket& ticket) { send_thread_function(args, ticket); });
        thread.end(60.0);
        EXPECT_FALSE(shared.running.load());
        EXPECT_FALSE(shared.active.load());
        return network->sent();
    }
};

std::vector<std::vector<uint8_t>> audio_only(const std::vector<std::vector<uint8_t>>& sent) {
    std::vector<std::vector<uint8_t>> audio;
    for (const auto& d : sent) {
        if (d.size() > 4) audio.push_back(d);
    }
    return audio;
}

uint16_t sequence_of(const std::vector<uint8_t>& d) { return static_cast<uint16_t>(d[2] | (d[3] << 8)); }

// The first datagram announces 480 frames as 00 A1 E0 01, the first audio datagram carries
// 64535, and the numbers run on by one, through 65535 to 0 after 1001 datagrams.
TEST(AudioSendThread, AnnouncesFirstAndNumbersFrom64535ThroughTheWrap) {
    SendRun run;
    const auto sent = run.run(480, 0, 1100, tone_into);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], (std::vector<uint8_t>{0x00, 0xA1, 0xE0, 0x01}));
    const auto audio = audio_only(sent);
    ASSERT_EQ(audio.size(), 1100u);
    EXPECT_EQ(std::vector<uint8_t>(audio[0].begin(), audio[0].begin() + 4), (std::vector<uint8_t>{0x00, 0xA2, 0x17, 0xFC}));
    for (size_t i = 0; i < audio.size(); ++i) {
        ASSERT_EQ(sequence_of(audio[i]), static_cast<uint16_t>(64535 + i)) << i;
    }
    EXPECT_EQ(sequence_of(audio[1000]), 65535);
    EXPECT_EQ(sequence_of(audio[1001]), 0);
    EXPECT_EQ(run.shared.latencyNs.load(), 1234567u);
}

// A bitrate below what libopus codes sound at (it fails with an internal error at 1 kbit/s),
// from a settings file, is taken as the panel's least, 6 kbit/s, with a warning: a constant
// 6 kbit/s gives packets of 8 bytes.
TEST(AudioSendThread, ABitrateBelowThePanelsRangeIsTakenAsItsLeast) {
    TestUtil::LogCapture log;
    TestUtil::ListedDevices system;
    system.capture = {no_audio_device()};
    system.capture[0].id = "microphone";
    auto network = std::make_shared<FakeAudioNetwork>();
    AudioDeviceFactories devices;
    devices.capture = [](AudioSystemThreadedApi*, const Config::RealtimeAudioDevice&, bool, int32_t) {
        return std::unique_ptr<AudioPeriodSource>(std::make_unique<ScriptedSource>(50, tone_into));
    };
    Config::RealtimeAudioSettings settings = receiver_settings(false);
    settings.use_default_capture_device = true;
    settings.encoder_settings.mode = Config::AudioEncodeMode::c_b_r;
    settings.encoder_settings.bitrate = 1000;
    RealtimeAudioLink link = RealtimeAudioLink::New::createWith(&system, network, nullptr, false, settings, false, devices);
    link.startSend(settings);
    ASSERT_TRUE(network->waitUntilSent(51));
    link.stopSend();
    const auto audio = audio_only(network->sent());
    ASSERT_EQ(audio.size(), 50u) << log.dump();
    for (const auto& d : audio) EXPECT_EQ(d.size(), 4u + 8u);
    EXPECT_EQ(log.count("The audio link's setting bitrate of 1000 is outside 6000 to 510000: using 6000", "warn"), 1)
        << log.dump();
    EXPECT_EQ(log.count("", "error"), 0) << log.dump();
}

// A bitrate changed while a period is being captured reaches the encoder before the next one:
// at a constant 64 kbit/s a 10 ms packet has 80 bytes, at 128 kbit/s 160.
TEST(AudioSendThread, ABitrateChangeShowsInTheNextPeriod) {
    SendRun run;
    run.shared.bitrate.store(64000);
    SendThreadShared* shared = &run.shared;
    const auto sent = run.run(480, 0, 40, [shared](int64_t index, std::vector<float>& out) {
        if (index == 20) shared->bitrate.store(128000);
        tone_into(index, out);
    });
    const auto audio = audio_only(sent);
    ASSERT_EQ(audio.size(), 40u);
    for (size_t i = 0; i < audio.size(); ++i) EXPECT_EQ(audio[i].size(), i <= 20 ? 84u : 164u) << i;
}

// With processing on, only periods of 480 frames go through the processor: its first frame
// takes the changed levels, which shows as the change flag cleared. At 240 and 960 frames it is
// never called.
TEST(AudioSendThread, ProcessingOnlyAt480Frames) {
    for (int32_t period : {240, 480, 960}) {
        SCOPED_TRACE(period);
        SendRun run;
        Config::AudioProcessorSettings levels;
        run.processing.processor = AudioProcessor(2, 2, levels);
        run.processing.processingEnabled.store(true);
        run.processing.configChanged.store(true);
        const auto sent = run.run(period, 0, 30, tone_into);
        EXPECT_EQ(audio_only(sent).size(), 30u);
        EXPECT_EQ(run.processing.configChanged.load(), period != 480);
    }
}

// A period coded into 0, 1 or 2 bytes is not sent and takes no number, so the numbers the peer
// sees run on without a gap, through the wrap too. (libopus codes every period of the link's
// settings into 3 bytes or more, so the numbering is driven with the packet sizes themselves.)
TEST(AudioSendThread, PacketsOfTwoBytesOrLessTakeNoNumber) {
    struct Case {
        const char* name;
        int32_t sentBefore;            // datagrams of 80 bytes numbered first
        std::vector<int32_t> packets;  // the encoder's results in turn
        std::vector<int32_t> numbers;  // each one's number, or -1 when nothing is sent
    };
    const Case cases[] = {
        {"a period of 2 bytes between two", 0, {80, 2, 80}, {64535, -1, 64536}},
        {"1, 2 and 0 bytes, then the least that is sent", 0, {1, 2, 0, 3}, {-1, -1, -1, 64535}},
        {"the largest packet", 0, {1276, 1}, {64535, -1}},
        {"at the wrap", 1000, {2, 80, 1, 80, 80}, {-1, 65535, -1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioDatagramNumbering numbering;
        std::vector<uint8_t> datagram(kAudioDatagramHeaderBytes + kAudioDatagramMaxBytes, 0xEE);
        for (int32_t i = 0; i < c.sentBefore; ++i) ASSERT_EQ(numbering.frame(datagram.data(), 80), 84u);
        for (size_t i = 0; i < c.packets.size(); ++i) {
            SCOPED_TRACE(i);
            std::fill(datagram.begin(), datagram.end(), 0xEE);
            const size_t bytes = numbering.frame(datagram.data(), c.packets[i]);
            if (c.numbers[i] < 0) {
                EXPECT_EQ(bytes, 0u);
                EXPECT_EQ(datagram[0], 0xEE);  // nothing written
                continue;
            }
            EXPECT_EQ(bytes, static_cast<size_t>(4 + c.packets[i]));
            const uint16_t number = static_cast<uint16_t>(c.numbers[i]);
            EXPECT_EQ(std::vector<uint8_t>(datagram.begin(), datagram.begin() + 4),
                      (std::vector<uint8_t>{0x00, 0xA2, static_cast<uint8_t>(number & 0xFF), static_cast<uint8_t>(number >> 8)}));
        }
    }
}

// ---- The switches a plug-in turns ----------------------------------------------------------

// A capture that hands out a period of tone every 5 ms until it is stopped.
class PacedSource final : public AudioPeriodSource {
public:
    int32_t read(std::vector<float>& out) override {
        if (stopped_.load()) return 2;
        std::this_thread::sleep_for(5ms);
        tone_into(index_++, out);
        return 0;
    }
    uint64_t latencyNs() const override { return 0; }
    void stop() override { stopped_.store(true); }

private:
    int64_t index_ = 0;
    std::atomic<bool> stopped_{false};
};

// Switching a direction on starts its thread once however often it is asked, off stops it, and
// on again after off starts a new one: counted as the devices the threads open.
TEST(AudioLinkSwitches, OnTwiceStartsOneThread) {
    struct Case {
        std::vector<bool> switches;
        int32_t threads;  // started in all
        bool on;          // wanted and running at the end
    };
    const Case cases[] = {
        {{true}, 1, true},
        {{true, true}, 1, true},
        {{true, true, true}, 1, true},
        {{true, false}, 1, false},
        {{true, false, false}, 1, false},
        {{true, false, true}, 2, true},
        {{true, true, false, false, true}, 2, true},
        {{false}, 0, false},
        {{false, true, true}, 1, true},
    };
    TestUtil::ListedDevices system;
    system.capture = {no_audio_device()};
    system.capture[0].id = "microphone";
    for (bool sending : {true, false}) {
        for (const Case& c : cases) {
            std::string name = sending ? "sending:" : "receiving:";
            for (bool on : c.switches) name += on ? " on" : " off";
            SCOPED_TRACE(name);
            std::atomic<int32_t> opened{0};
            OutputLog output;
            AudioDeviceFactories devices = logging_output(&output);
            const auto makeOutput = devices.output;
            devices.output = [&opened, makeOutput](AudioSystemThreadedApi* api) {
                opened.fetch_add(1);
                return makeOutput(api);
            };
            devices.capture = [&opened](AudioSystemThreadedApi*, const Config::RealtimeAudioDevice&, bool, int32_t) {
                opened.fetch_add(1);
                return std::unique_ptr<AudioPeriodSource>(std::make_unique<PacedSource>());
            };
            Config::RealtimeAudioSettings settings = receiver_settings(false);
            settings.use_default_capture_device = true;
            auto network = std::make_shared<FakeAudioNetwork>();
            RealtimeAudioLink link =
                RealtimeAudioLink::New::createWith(&system, network, nullptr, false, settings, false, devices);
            for (bool on : c.switches) {
                if (sending) {
                    link.switchSending(on, settings);
                } else {
                    link.switchReceiving(on, settings);
                }
            }
            auto running = [&] { return sending ? link.isSending() : link.isReceiving(); };
            if (c.on) {
                ASSERT_TRUE(wait_for(running));
            }
            EXPECT_EQ(opened.load(), c.threads);
            EXPECT_EQ(running(), c.on);
            EXPECT_EQ(sending ? link.sendWanted() : link.receiveWanted(), c.on);
            if (sending && c.on && c.threads == 1) {
                // What reached the network is one run of numbers from 64535 (after a stop and a
                // start the first thread may have sent some before it ended).
                ASSERT_TRUE(network->waitUntilSent(20));
                const auto audio = audio_only(network->sent());
                for (size_t i = 0; i < audio.size(); ++i) ASSERT_EQ(sequence_of(audio[i]), 64535 + i) << i;
            }
        }
    }
}

// ---- On a real sound server ---------------------------------------------------------------

class AudioSendOnPulse : public TestUtil::PulseAudioTest {
protected:
    std::vector<TestUtil::NullSink> sinks() const override {
        return {{"microphone", 48000, 2, "Operator microphone"}, {"speakers", 48000, 2, "Station speakers"}};
    }
};

// The default capture device (the microphone's monitor) is removed from the server: the send
// thread ends by itself, and the link's update starts a new one on the new default.
TEST_F(AudioSendOnPulse, RemovingTheCaptureDeviceEndsTheThreadAndTheUpdateStartsANewOne) {
    auto network = std::make_shared<FakeAudioNetwork>();
    Config::RealtimeAudioSettings settings = receiver_settings(false);
    settings.use_default_capture_device = true;
    settings.encoder_settings.mode = Config::AudioEncodeMode::c_b_r;
    RealtimeAudioLink link =
        RealtimeAudioLink::New::createWith(api(), network, nullptr, false, settings, false, audio_device_factories());
    link.startSend(settings);
    ASSERT_TRUE(waitFor([&] { return link.isSending() && link.sentDatagrams() > 20; }, 30.0));

    ASSERT_TRUE(server_->removeSink("microphone"));
    ASSERT_TRUE(waitFor([&] { return !link.isSending(); }, 30.0));
    EXPECT_TRUE(link.sendWanted());
    const uint32_t sentBefore = link.sentDatagrams();  // the count goes on over the link's threads
    const Timer sinceEnd;
    ASSERT_TRUE(waitFor(
        [&] {
            link.update(settings);
            return link.isSending() && link.sentDatagrams() > sentBefore + 20;
        },
        30.0));
    EXPECT_LT(sinceEnd.elapsed(), 20.0);
    EXPECT_NE(api()->defaultCaptureDevice().id.find("speakers"), std::string::npos) << api()->defaultCaptureDevice().id;
    link.stopSend();
    EXPECT_FALSE(link.sendWanted());
}

// The server stands still (stopped: shorter than the audio system takes for a loss) under a link
// that plays datagrams as they come, 10 ms apart, twice: 2 s, and 1 s as soon as it plays again.
// The output's stream asks for what it played nothing in place of and ends instead of queuing
// that silence; the link starts its next receiver at once, also the second time (not 2 s after
// the restart before, as after a failure), which decodes with the period the stream was
// announced with (not waiting for the next announcement) and plays again within a second of the
// return. The link's count of played datagrams goes on over its receivers (the streamer's report
// of what it played counted the last receiver's alone).
TEST_F(AudioSendOnPulse, AReceiverWhoseServerStoodStillPlaysAgainAtOnce) {
    TestUtil::LogCapture log;
    auto network = std::make_shared<FakeAudioNetwork>();
    const Config::RealtimeAudioSettings settings = receiver_settings(false);
    RealtimeAudioLink link =
        RealtimeAudioLink::New::createWith(api(), network, nullptr, false, settings, false, audio_device_factories());
    link.startReceive(settings);
    ASSERT_TRUE(waitFor([&] { return link.isReceiving(); }, 20.0)) << log.dump();
    std::atomic<bool> feeding{true};
    std::thread streamer([&] {
        ToneDatagrams tone(480);
        const auto start = std::chrono::steady_clock::now();
        uint16_t n = 64535;
        for (int64_t k = 0; feeding.load(); ++k) {
            // Once at the start and then every 5 s: a new receiver does not wait for it.
            if (k % 500 == 0) network->deliver(announcement(480));
            network->deliver(tone.next(n++));
            std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (k + 1)));  // a streamer's pace
        }
    });
    // Stopped however the test ends: an assertion that returned with the thread still running
    // ended the whole suite (std::terminate) and hid the failure's own message behind it.
    struct StopFeeding {
        std::atomic<bool>& feeding;
        std::thread& streamer;
        ~StopFeeding() {
            feeding.store(false);
            if (streamer.joinable()) streamer.join();
        }
    } stopFeeding{feeding, streamer};
    auto updated = [&](const std::function<bool()>& condition, double seconds) {
        return updatingWith(link, settings, condition, seconds);
    };
    EXPECT_TRUE(updated([&] { return link.playedDatagrams() > 50; }, 20.0)) << log.dump();
    for (const double stillSeconds : {2.0, 1.0}) {
        SCOPED_TRACE(stillSeconds);
        const int stoodStill = log.count("the sound server stood still", "warn");
        const uint32_t playedBeforeStill = link.playedDatagrams();
        server_->pause();
        const Timer stopped;
        EXPECT_TRUE(updated([&] { return stopped.elapsed() >= stillSeconds; }, stillSeconds + 1.0));  // under test
        server_->resume();
        const Timer resumed;
        ASSERT_TRUE(updated([&] { return log.count("the sound server stood still", "warn") > stoodStill; }, 10.0))
            << log.dump();
        const uint32_t before = link.playedDatagrams();
        EXPECT_TRUE(updated([&] { return link.isReceiving() && link.playedDatagrams() > before + 5; }, 10.0))
            << log.dump();
        const double playingS = resumed.elapsed();
        EXPECT_GT(link.playedDatagrams(), playedBeforeStill + 5) << "the count began again with the new receiver";
        std::printf("stood still %.0f s: the receiver played again %.2f s after the server's return\n", stillSeconds,
                    playingS);
        EXPECT_LT(playingS, 1.0) << log.dump();
    }
    EXPECT_TRUE(api()->isInitialized());
    link.stopReceive();
}

// The server dies while a thread of the link opens its device stream: killed through the relay
// the moment the thread asks it for the stream, which it never answers. The stream fails before
// it was ever ready, which libsoundio alone waits on for ever (the thread stayed in the library
// with its stream context for good: two threads and two descriptors a kill). The thread comes out
// and ends, switching off returns at once, and a new thread, started with the server that comes
// back, plays or sends again. Ten such kills leave the process with the threads and descriptors
// it had.
class AudioLinkThroughRelay : public TestUtil::PulseAudioTest {
protected:
    std::vector<TestUtil::NullSink> sinks() const override { return {{"speakers", 48000, 2, "Station speakers"}}; }
    bool relayed() const override { return true; }
};

int descriptor_count() {
    int n = 0;
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// "N -> what it is" for each descriptor of this process.
std::string descriptor_list() {
    std::string list;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        list += fd.path().filename().string() + " -> " + std::filesystem::read_symlink(fd.path(), error).string() + "\n";
    }
    return list;
}

TEST_F(AudioLinkThroughRelay, AThreadWhoseServerDiesAsItsStreamOpensEndsAndANewOneComesBack) {
    struct Case {
        const char* what;
        bool sending;
        bool stopAfterKill;  // switched off as soon as the server is gone
        int kills;
    };
    const int threadsBefore = TestUtil::thread_count(getpid()), descriptorsBefore = descriptor_count();
    for (const Case& c : {Case{"receive", false, false, 10}, Case{"receive, switched off after the kill", false, true, 1},
                          Case{"send", true, false, 3}}) {
        SCOPED_TRACE(c.what);
        TestUtil::LogCapture log;
        auto network = std::make_shared<FakeAudioNetwork>();
        Config::RealtimeAudioSettings settings = receiver_settings(false);
        settings.use_default_capture_device = true;
        RealtimeAudioLink link =
            RealtimeAudioLink::New::createWith(api(), network, nullptr, false, settings, false, audio_device_factories());
        auto updated = [&](const std::function<bool()>& condition, double seconds) {
            return updatingWith(link, settings, condition, seconds);
        };
        auto up = [&] { return c.sending ? link.isSending() : link.isReceiving(); };
        const uint32_t opening = c.sending ? TestUtil::kPulseCreateRecordStream : TestUtil::kPulseCreatePlaybackStream;
        for (int kill = 1; kill <= c.kills; ++kill) {
            SCOPED_TRACE("kill " + std::to_string(kill));
            std::atomic<bool> armed{true}, killed{false};
            relay_->setTrigger([&](uint32_t command) {
                if (command != opening || !armed.exchange(false)) return;
                server_->crash();
                killed.store(true);
            });
            const uint64_t failedUnready = pulse_streams_failed_unready();
            if (c.sending) {
                link.startSend(settings);
            } else {
                link.startReceive(settings);
            }
            ASSERT_TRUE(waitFor([&] { return killed.load(); }, 20.0)) << "the thread never asked for its stream";
            if (c.stopAfterKill) {
                const Timer stopping;
                link.stopReceive();
                EXPECT_LT(stopping.elapsed(), 1.0);
                EXPECT_FALSE(link.receiveWanted());
            }
            // Out of the library by itself: nothing is left behind, with or without the updates.
            ASSERT_TRUE(waitFor([&] { return pulse_streams_failed_unready() > failedUnready; }, 10.0)) << log.dump();
            ASSERT_TRUE(updated([&] { return !api()->isInitialized() && audio_threads_left_behind() == 0; }, 10.0))
                << log.dump();
            EXPECT_FALSE(up());
            relay_->setTrigger(nullptr);
            ASSERT_TRUE(server_->restart());
            if (c.stopAfterKill) {
                ASSERT_TRUE(updated([&] { return api()->isInitialized(); }, 15.0));
                link.startReceive(settings);
            }
            ASSERT_TRUE(updated(up, 30.0)) << log.dump();
            if (c.sending) {
                ASSERT_TRUE(network->waitUntilSent(20));
            } else {
                ToneDatagrams tone(480);
                network->deliver(announcement(480));
                const uint32_t played = link.playedDatagrams();
                for (uint16_t n = 64535; n < 64545; ++n) network->deliver(tone.next(n));
                ASSERT_TRUE(updated([&] { return link.playedDatagrams() >= played + 10; }, 20.0)) << log.dump();
            }
            const Timer switching;
            if (c.sending) {
                link.stopSend();
            } else {
                link.stopReceive();
            }
            EXPECT_LT(switching.elapsed(), 1.0);
            // One that the update or the stop gave up before it came out has ended since.
            EXPECT_EQ(audio_threads_left_behind(), 0);
        }
    }
    // With the link gone and the service connected as before: within two of what the process had,
    // once the relay (a thread of this process) has closed its ends of the connections that went.
    EXPECT_TRUE(waitFor([&] { return descriptor_count() <= descriptorsBefore + 2; }, 10.0))
        << descriptor_count() << " descriptors, " << descriptorsBefore << " before:\n"
        << descriptor_list();
    EXPECT_LE(TestUtil::thread_count(getpid()), threadsBefore + 2);
    std::printf("threads %d -> %d, descriptors %d -> %d\n", threadsBefore, TestUtil::thread_count(getpid()),
                descriptorsBefore, descriptor_count());
}

}  // namespace
}  // namespace Mirn
