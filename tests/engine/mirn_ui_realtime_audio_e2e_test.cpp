// Two-way real-time audio between the real mirn_ui and a stand-in streamer process
// (remote_streamer_peer with the program's audio link) over a peer link, each on a PulseAudio
// server of its own with null sinks: the station's speakers and microphone, the streamer's
// speakers and microphone. The test plays its signals into the microphones (pacat) and records
// the speakers' monitors (parec). What it checks:
//   - a noise burst, a tone and speech (espeak-ng) cross both ways, the tone to within 25 dB
//     after alignment, with 48 kHz and with 44.1 kHz devices; the one-way latency (the noise
//     burst's lag from microphone to speakers) and the jitter (spread of the arrival intervals)
//     are printed;
//   - under loss (nftables drops audio datagrams at random, in the network namespace both
//     processes run in) nothing ends, and the streamer misses exactly the datagrams dropped;
//   - the station's speakers fed into its own microphone: with audio processing on, the streamer
//     hears that echo at least 10 dB quieter than with it off.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "entity/remote_streamer/support/peer_support.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "realtime_audio_station.h"
#include "support/audio_signals.h"
#include "support/media_tools.h"
#include "support/net_pair.h"
#include "support/pulse_server.h"
#include "support/test_support.h"
#include "tests/transport/raw_udp.h"
#include "utils/chrono.h"

namespace Mirn {
namespace {

using namespace RealtimeAudioStation;
using TestUtil::log_text;

// 0.5 s of noise (its onset marks the time), a tone, speech; where each part begins.
struct TestSignal {
    std::vector<float> samples;
    size_t toneFrom = 0, toneLength = 0, speechFrom = 0, speechLength = 0;
};

TestSignal make_signal(const std::string& folder, const std::string& name, double toneHz, const std::string& phrase) {
    TestSignal s;
    const std::string noise = folder + name + "_noise.raw", tone = folder + name + "_tone.raw",
                      wav = folder + name + "_speech.wav", speech = folder + name + "_speech.raw";
    EXPECT_TRUE(TestUtil::sox_make({"-n"}, kRate, 1, noise, {"synth", "0.5", "pinknoise", "sinc", "-12000", "vol", "0.3"}));
    EXPECT_TRUE(TestUtil::sox_synth("sine " + std::to_string(toneHz), 2.0, 0.4, kRate, 1, tone));
    EXPECT_TRUE(TestUtil::run_program({"espeak-ng", "-w", wav, phrase}));
    EXPECT_TRUE(TestUtil::sox_make({wav}, kRate, 1, speech, {"norm", "-6"}));
    const std::vector<float> gap(kRate / 5, 0.0f);
    auto append = [&](const std::vector<float>& part) { s.samples.insert(s.samples.end(), part.begin(), part.end()); };
    append(TestUtil::read_raw_floats(noise));
    append(gap);
    s.toneFrom = s.samples.size();
    const std::vector<float> t = TestUtil::read_raw_floats(tone);
    s.toneLength = t.size();
    append(t);
    append(gap);
    s.speechFrom = s.samples.size();
    const std::vector<float> sp = TestUtil::read_raw_floats(speech);
    s.speechLength = sp.size();
    append(sp);
    append(gap);
    return s;
}

// How one direction carried the signal: the tone's and the speech's quarter seconds (median,
// and the tone's worst), the latency. A busy machine makes the output run short now and then
// (the part of a second it missed is gone, or plays that much later), so nothing is aligned on
// one mark alone: the noise burst gives the latency, each part is found on its own near it, and
// each quarter near the one before, looked for further away when a dropout moved it.
struct Crossing {
    double toneMedianDb = -1000.0, toneWorstDb = -1000.0, speechMedianDb = -1000.0, latencyMs = -1.0;
};

double median_of(std::vector<double> values) {
    if (values.empty()) return -1000.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The best match over lags [minLag, maxLag], however wide: match_signal narrows a wide range to
// the recording's first loud sound, which is not the part's own when the output ran short there.
// Silence matches nothing (its 0 dB says nothing).
TestUtil::SignalMatch match_within(const std::vector<float>& signal, const std::vector<float>& out, size_t from,
                                   size_t length, int64_t minLag, int64_t maxLag) {
    TestUtil::SignalMatch best;
    for (int64_t low = minLag; low <= maxLag; low += 4096) {
        const TestUtil::SignalMatch m = TestUtil::match_signal(signal, out, from, length, low, std::min(low + 4095, maxLag));
        if (m.gain > 0.0 && m.snrDb > best.snrDb) best = m;
    }
    return best;
}

// `speech` false leaves the speech out: following its words through dropouts is most of the
// analysis, and the loss test prints no more than the latency and the tone. The signal began to
// play at `playedAtS` (the program's clock): the microphone's sounds before it are not its own.
Crossing analyse(const TestSignal& signal, const Recording& microphone, const Recording& speakers, bool speech = true,
                 double playedAtS = 0.0) {
    Crossing c;
    const std::vector<float> mic = microphone.samples(), out = speakers.samples();
    if (mic.size() < signal.samples.size() || out.size() < signal.samples.size()) return c;
    const size_t burst = kRate / 4;  // the middle of the noise burst
    const int64_t latestAtMic = static_cast<int64_t>(mic.size() - signal.samples.size());
    const int64_t earliestAtMic = std::clamp<int64_t>(
        static_cast<int64_t>((playedAtS - microphone.startS - 0.1) * kRate), 0, latestAtMic);
    const TestUtil::SignalMatch atMic =
        TestUtil::match_signal(signal.samples, mic, burst, kRate / 5, earliestAtMic, latestAtMic);
    // Looked for in the speakers from when the microphone heard it (less a tenth of a second for
    // the recorders' start times) to 3 s later, well past the latency allowed.
    const auto heard = static_cast<int64_t>(std::lround(atMic.lag + (microphone.startS - speakers.startS) * kRate));
    const TestUtil::SignalMatch atOut =
        match_within(signal.samples, out, burst, kRate / 5, heard - kRate / 10, heard + 3 * kRate);
    c.latencyMs = ((speakers.startS + atOut.lag / kRate) - (microphone.startS + atMic.lag / kRate)) * 1000.0;
    const auto burstLag = static_cast<int64_t>(std::lround(atOut.lag));
    const size_t quarter = kRate / 4;
    const int64_t near = 1200, reach = kRate / 4;
    // A part is found by its onset: a tenth of a second of the silence before it and its first
    // quarter second. A tone matches itself a period on, so only speech moves the lag after that.
    auto quarters = [&](size_t part, size_t from, size_t length, bool follow) {
        const TestUtil::SignalMatch onset =
            match_within(signal.samples, out, part - kRate / 10, kRate / 10 + quarter, burstLag - reach, burstLag + reach);
        int64_t lag = static_cast<int64_t>(std::lround(onset.lag));
        std::vector<double> snr;
        for (size_t at = from; at + quarter <= from + length; at += quarter) {
            if (TestUtil::rms(signal.samples, at, quarter) < 0.02) continue;  // a pause between words
            if (static_cast<int64_t>(at) + lag + reach + static_cast<int64_t>(quarter) > static_cast<int64_t>(out.size())) break;
            TestUtil::SignalMatch m = TestUtil::match_signal(signal.samples, out, at, quarter, lag - near, lag + near);
            if (follow && m.snrDb <= 10.0) {
                const TestUtil::SignalMatch moved = match_within(signal.samples, out, at, quarter, lag - reach, lag + reach);
                if (moved.snrDb > m.snrDb) m = moved;
            }
            snr.push_back(m.snrDb);
            if (follow && m.snrDb > 10.0) lag = static_cast<int64_t>(std::lround(m.lag));
        }
        return snr;
    };
    const std::vector<double> tone = quarters(signal.toneFrom, signal.toneFrom + quarter / 2, signal.toneLength - quarter, false);
    c.toneMedianDb = median_of(tone);
    if (!tone.empty()) c.toneWorstDb = *std::min_element(tone.begin(), tone.end());
    if (speech) c.speechMedianDb = median_of(quarters(signal.speechFrom, signal.speechFrom, signal.speechLength, true));
    return c;
}

// The UDP receive errors of the namespace (/proc/net/snmp "Udp: ... InErrors"): datagrams its
// sockets had no room for, which a machine under load drops before any program sees them.
long udp_receive_errors(const TestUtil::NetPair& pair, const std::string& scratch) {
    if (!pair.inHostRun("sh -c 'cat /proc/net/snmp > " + scratch + "'")) return -1;
    std::ifstream in(scratch);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Udp: ", 0) != 0) continue;
        std::istringstream words(line.substr(5));
        std::vector<std::string> row;
        for (std::string w; words >> w;) row.push_back(w);
        if (names.empty()) {
            names = row;
            continue;
        }
        for (size_t i = 0; i < names.size() && i < row.size(); ++i) {
            if (names[i] == "InErrors") return std::strtol(row[i].c_str(), nullptr, 10);
        }
    }
    return -1;
}

// The streamer's log without the line of each of its datagrams that the loss refused (hundreds
// a pass): what is left says whether its receiver was made anew, and why.
std::string peer_log_but_refused_sends(const std::string& path) {
    std::istringstream in(file_text(path));
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.find("Failed to send packet") == std::string::npos) kept += line + "\n";
    }
    return kept;
}

TEST_F(MirnUiRealtimeAudio, AToneAndSpeechCrossBothWays) {
    const TestSignal fromStreamer = make_signal(folder_, "streamer", 1000.0, "The vehicle is ready to drive.");
    const TestSignal fromStation = make_signal(folder_, "station", 700.0, "Operator here, go ahead slowly.");
    for (int rate : {48000, 44100}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz devices");
        startSoundServers(rate);
        const uint16_t port = Transport::TestSupport::RawUdp::freePort();
        ASSERT_TRUE(startWithProject(audio_project(port, "station_mic.monitor", false, false), "audio.tproj"));
        const std::string report = folder_ + "peer.txt";
        std::thread peer = startPeer(port, 0.0, report, "");
        const bool carrying = waitUntilBothWaysCarrySound();
        if (!carrying) {
            stopPeer();
            peer.join();
        }
        ASSERT_TRUE(carrying) << "no sound crossed both ways within a minute\n" << log_text(data_);

        Recording stationMic = record(*station_, "station_mic", folder_ + "station_mic.raw");
        Recording stationOut = record(*station_, "station_speakers", folder_ + "station_out.raw");
        Recording streamerMic = record(*streamer_, "streamer_mic", folder_ + "streamer_mic.raw");
        Recording streamerOut = record(*streamer_, "streamer_speakers", folder_ + "streamer_out.raw");
        ASSERT_TRUE(TestUtil::write_raw_floats(folder_ + "from_streamer.raw", fromStreamer.samples));
        ASSERT_TRUE(TestUtil::write_raw_floats(folder_ + "from_station.raw", fromStation.samples));
        const double playedAt = time_now_s();
        std::thread a = play(*streamer_, "streamer_mic", folder_ + "from_streamer.raw");
        std::thread b = play(*station_, "station_mic", folder_ + "from_station.raw");
        a.join();
        b.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        for (Recording* r : {&stationMic, &stationOut, &streamerMic, &streamerOut}) r->process.reset();
        stopPeer();
        peer.join();
        EXPECT_EQ(peerStatus_, 0) << file_text(report + ".err");
        EXPECT_EQ(terminate(), 0) << log_text(data_);

        const Crossing toStation = analyse(fromStreamer, streamerMic, stationOut, true, playedAt);
        const Crossing toStreamer = analyse(fromStation, stationMic, streamerOut, true, playedAt);
        const auto values = read_report(report);
        std::printf("%d Hz: streamer to station: tone %.1f dB (worst quarter %.1f), speech %.1f dB (median quarter), latency %.1f ms\n",
                    rate, toStation.toneMedianDb, toStation.toneWorstDb, toStation.speechMedianDb, toStation.latencyMs);
        std::printf("%d Hz: station to streamer: tone %.1f dB (worst quarter %.1f), speech %.1f dB (median quarter), latency %.1f ms, "
                    "arrival interval (mean, sd) %s ms\n",
                    rate, toStreamer.toneMedianDb, toStreamer.toneWorstDb, toStreamer.speechMedianDb, toStreamer.latencyMs,
                    values.count("audio-interval-ms") ? values.at("audio-interval-ms").c_str() : "?");
        for (const Crossing* c : {&toStation, &toStreamer}) {
            EXPECT_GE(c->toneMedianDb, 25.0);
            EXPECT_GE(c->speechMedianDb, 6.0);
            EXPECT_GT(c->latencyMs, 0.0);
            EXPECT_LT(c->latencyMs, 1000.0);
        }
        EXPECT_GT(report_number(values, "audio-played"), 500);
        station_.reset();
        streamer_.reset();
    }
}

// The station's speakers are its microphone: what it plays of the streamer's noise goes back to
// the streamer. Echo cancellation (processing on) takes it out of what the station sends.
TEST_F(MirnUiRealtimeAudio, TheStationsEchoIsCancelled) {
    const std::string noise = folder_ + "noise.raw";
    ASSERT_TRUE(TestUtil::sox_make({"-n"}, kRate, 1, noise, {"synth", "8", "pinknoise", "sinc", "-8000", "vol", "0.3"}));
    std::map<bool, double> echoRms;
    for (bool processing : {false, true}) {
        SCOPED_TRACE(processing ? "processing on" : "processing off");
        startSoundServers(kRate);
        const uint16_t port = Transport::TestSupport::RawUdp::freePort();
        ASSERT_TRUE(startWithProject(audio_project(port, "station_speakers.monitor", processing, false), "echo.tproj"));
        const std::string report = folder_ + "peer.txt";
        std::thread peer = startPeer(port, 18.0, report, "");
        std::this_thread::sleep_for(std::chrono::seconds(4));
        Recording heard = record(*streamer_, "streamer_speakers", folder_ + "heard.raw");
        const double playedAt = time_now_s();
        std::thread a = play(*streamer_, "streamer_mic", noise);
        a.join();
        heard.process.reset();
        peer.join();
        EXPECT_EQ(terminate(), 0) << log_text(data_);
        // The last 4 s of the noise, after the canceller has had 4 s to adapt; the round trip
        // is well below the half second of margin.
        const std::vector<float> samples = heard.samples();
        const auto from = static_cast<size_t>((playedAt - heard.startS + 4.0) * kRate);
        ASSERT_GT(samples.size(), from + 3 * kRate);
        echoRms[processing] = TestUtil::rms(samples, from + kRate / 2, 3 * kRate);
        station_.reset();
        streamer_.reset();
    }
    const double quieterDb = 20.0 * std::log10(echoRms[false] / std::max(echoRms[true], 1e-9));
    std::printf("echo at the streamer: %.4f rms without processing, %.4f with: %.1f dB quieter\n", echoRms[false],
                echoRms[true], quieterDb);
    EXPECT_GT(echoRms[false], 0.02) << "the echo did not come back at all";
    EXPECT_GE(quieterDb, 10.0);
}

// nftables in the namespace both processes run in drops the station's audio datagrams to the
// streamer at random (the rule matches the audio magic 00 A2 at the start of the UDP payload,
// and counts every such datagram and every one dropped). The streamer receives exactly the
// others, plays nearly all of them, and neither process ends.
TEST_F(MirnUiRealtimeAudio, UnderLossTheStreamerMissesExactlyTheDroppedDatagrams) {
    TestUtil::NetPair pair(3);
    if (!pair.ok()) GTEST_SKIP() << "needs root for network namespaces";
    if (!pair.inHostRun("nft list tables")) GTEST_SKIP() << "nftables does not run here";
    startSoundServers(kRate);
    const uint16_t port = Transport::TestSupport::RawUdp::freePort();
    // mirn_ui is started from a thread inside the namespace, so it stays there.
    bool started = false;
    pair.onHost([&] { started = startWithProject(audio_project(port, "station_mic.monitor", false, true), "loss.tproj"); });
    ASSERT_TRUE(started);
    // A noise burst marks the time (the latency), a tone and speech fill the rest.
    const TestSignal signal = make_signal(folder_, "loss", 600.0, "Turning left at the next crossing, then straight on.");
    const std::string tone = folder_ + "loss_signal.raw";
    ASSERT_TRUE(TestUtil::write_raw_floats(tone, signal.samples));
    // The station goes on sending to a streamer that has gone until the next one speaks: audio to
    // the ports of streamers gone is dropped ahead of the counting (its chain comes first).
    const std::string gone = "mirn_audio_gone";
    ASSERT_TRUE(pair.inHostRun("nft add table inet " + gone));
    ASSERT_TRUE(pair.inHostRun("nft add chain inet " + gone + " out '{ type filter hook output priority -10 ; }'"));
    // A gone streamer's port stays taken while its rule stands: the kernel would otherwise hand
    // it to a later streamer now and then (one in some two thousand runs of the six passes), and
    // all of the station's audio to that one would be dropped ahead of the counting.
    std::vector<std::unique_ptr<Transport::TestSupport::RawUdp>> gonePorts;
    for (int loss : {1, 5, 20}) {
        for (bool reorder : {false, true}) {
            SCOPED_TRACE(std::to_string(loss) + " % loss, reorder " + (reorder ? "on" : "off"));
            const std::string table = "mirn_audio_loss";
            const std::string audio = " @th,64,16 0x00a2";  // the audio magic 00 A2 opens the payload
            const std::string match = "udp sport " + std::to_string(port) + audio;
            ASSERT_TRUE(pair.inHostRun("nft add table inet " + table));
            ASSERT_TRUE(pair.inHostRun("nft add chain inet " + table +
                                       " out '{ type filter hook output priority 0 ; }'"));
            ASSERT_TRUE(pair.inHostRun("nft add rule inet " + table + " out " + match + " counter"));
            ASSERT_TRUE(pair.inHostRun("nft add rule inet " + table + " out " + match + " numgen random mod 100 lt " +
                                       std::to_string(loss) + " counter drop"));
            // The streamer's audio to the station is dropped alike (uncounted): the station's
            // receive path runs under loss too.
            ASSERT_TRUE(pair.inHostRun("nft add rule inet " + table + " out udp dport " + std::to_string(port) + audio +
                                       " numgen random mod 100 lt " + std::to_string(loss) + " drop"));
            // A report (and the peer's log beside it) of each pass, kept with a failing test's folder.
            const std::string report = folder_ + "loss_" + std::to_string(loss) + (reorder ? "_reorder" : "") + ".txt";
            const long errorsBefore = udp_receive_errors(pair, folder_ + "snmp.txt");
            std::string inNamespace;
            for (const std::string& word : pair.inHost({})) inNamespace += word + " ";
            std::thread peer = startPeer(port, 14.0, report, reorder ? "--audio-reorder" : "", inNamespace);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            Recording microphone = record(*station_, "station_mic", folder_ + "loss_mic.raw");
            Recording speakers = record(*streamer_, "streamer_speakers", folder_ + "loss_out.raw");
            std::thread a = play(*station_, "station_mic", tone);
            a.join();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            microphone.process.reset();
            speakers.process.reset();
            // Before the streamer stops listening, all of the station's audio to it is stopped
            // ahead of the counting rules: from then on nothing is counted, sent or received.
            // (The recordings are analysed after that: the analysis takes seconds under load.)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ASSERT_TRUE(pair.inHostRun("nft insert rule inet " + table + " out " + match + " drop"));
            const Crossing carried = analyse(signal, microphone, speakers, false);
            peer.join();
            EXPECT_EQ(peerStatus_, 0) << file_text(report + ".err");
            const std::string counters = folder_ + "counters.txt";
            ASSERT_TRUE(pair.inHostRun("sh -c 'nft list table inet " + table + " > " + counters + "'"));
            ASSERT_TRUE(pair.inHostRun("nft delete table inet " + table));
            const long overflowed = udp_receive_errors(pair, folder_ + "snmp.txt") - errorsBefore;
            std::vector<long> packets;
            {
                std::ifstream in(counters);
                for (std::string word; in >> word;) {
                    if (word == "packets") {
                        long n = 0;
                        in >> n;
                        packets.push_back(n);
                    }
                }
            }
            ASSERT_EQ(packets.size(), 2u) << file_text(counters);
            const long sent = packets[0], dropped = packets[1];
            const auto values = read_report(report);
            const long received = report_number(values, "audio-received"), played = report_number(values, "audio-played");
            const long peerPort = report_number(values, "link-port");
            ASSERT_GT(peerPort, 0) << file_text(report);
            ASSERT_TRUE(pair.inHostRun("nft add rule inet " + gone + " out udp sport " + std::to_string(port) +
                                       " udp dport " + std::to_string(peerPort) + " drop"));
            pair.onHost([&] {
                gonePorts.push_back(std::make_unique<Transport::TestSupport::RawUdp>(static_cast<uint16_t>(peerPort)));
            });
            EXPECT_TRUE(gonePorts.back()->bound()) << "port " << peerPort << " of the streamer gone was taken again";
            std::printf("%d %% loss, reorder %s: %ld sent, %ld dropped, %ld overflowed a socket, %ld received, %ld "
                        "played; arrival interval (mean, sd) %s ms; latency %.1f ms, tone %.1f dB (median quarter)\n",
                        loss, reorder ? "on" : "off", sent, dropped, overflowed, received, played,
                        values.count("audio-interval-ms") ? values.at("audio-interval-ms").c_str() : "?",
                        carried.latencyMs, carried.toneMedianDb);
            // Seen once: a pass in which the station sent the new streamer nothing (what both ends
            // said of it is kept for the next time).
            ASSERT_GT(sent, 300) << "the streamer's report:\n"
                                 << file_text(report) << file_text(report + ".err") << "\nthe station's log:\n"
                                 << log_text(data_);
            // Every datagram not dropped arrived, but for those a full socket buffer of either
            // process refused on a loaded machine (the kernel counts them, not by port).
            ASSERT_GE(overflowed, 0);
            EXPECT_LE(received, sent - dropped);
            EXPECT_GE(received, sent - dropped - overflowed);
            // Dropped at about the rate asked for (binomial, well within four deviations).
            const double expected = sent * loss / 100.0;
            EXPECT_NEAR(static_cast<double>(dropped), expected, 4.0 * std::sqrt(expected) + 2.0);
            // All but those before the first announcement reached it (at most a second's) and,
            // with the reorder buffer, those still waiting in it.
            EXPECT_LE(played, received);
            EXPECT_GE(played, received - 105) << "the streamer's log, but for its sends the loss refused:\n"
                                              << peer_log_but_refused_sends(report + ".err");
            EXPECT_EQ(TestUtil::wait_exit(proc_.pid, 0), -1) << "mirn_ui ended\n" << log_text(data_);
        }
    }
    EXPECT_EQ(terminate(), 0) << log_text(data_);
}

}  // namespace
}  // namespace Mirn
