// The audio streaming panel of a real-time audio link: audio processing, sending and receiving,
// inside the remote streamer entity's property panel. Render thread; it writes the threads'
// shared values only through their atomics and the levels under their mutex, one lock at a time.

#include <imgui.h>

#include <cstdio>

#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "modules/audio/audio_system.h"
#include "modules/audio/opus_period_codec.h"
#include "modules/audio/realtime_audio_link_impl.h"
#include "utils/str.h"

namespace Mirn {

namespace {

// Redraws the link's panel frame by frame and turns edits into settings and into values that
// running threads pick up. drawGui stops at a message while the audio system is not up; otherwise
// it draws processing, sending and receiving in that order. An edited setting goes into the Config
// settings, and what a running thread can take over is stored in the processing, send or receive
// share as well. Device, period and mode can be edited only while sending is stopped. The buttons
// call the start and stop operations of Impl, and wantSend and wantReceive mark a start that is
// still being tried.
const ImVec4 kOrange(1.0f, 0.6f, 0.0f, 1.0f);
const ImVec4 kWhite(1.0f, 1.0f, 1.0f, 1.0f);

// The name tables are indexed by the numeric value of their enum, so their order must follow it.
// The callers pass the lengths by hand (4, 5, 7 and 2), and a table that grows needs its count
// changed there too.
const char* const kEchoNames[] = {"None", "Low", "Moderate", "High"};
const char* const kNoiseNames[] = {"None", "Low", "Moderate", "High", "Very High"};
// The index is also the argument of audio_period_frames. The times are frames divided by 48 per
// millisecond: 256 / 48 is about 5.33.
const char* const kPeriodNames[] = {"2.5 ms, 120 frames",   "5.0 ms, 240 frames",    "~5.33 ms, 256 frames",
                                    "10.0 ms, 480 frames",  "~10.67 ms, 512 frames", "20.0 ms, 960 frames",
                                    "21.33 ms, 1024 frames"};
const char* const kModeNames[] = {"CBR", "VBR"};

// The running view has no combo to correct a bad value with, so a number outside the table ends
// the program here instead of reading past the array.
const char* name_of(const char* const* names, int count, int value) {
    if (value < 0 || value >= count) dump_core_and_abort("Invalid enum value");
    return names[value];
}

bool period_is_480(const Config::RealtimeAudioSettings& s) {
    return s.encoder_settings.period == Config::RealtimeAudioSamplePeriod::p_e_r_i_o_d_480;
}

// The receive thread hands only 480-frame periods to the processor, so with another period the
// Enable box alone does not bring processing about.
void processing_warning(const Config::RealtimeAudioSettings& s) {
    if (s.enable_audio_processing && !period_is_480(s)) {
        ImGui::TextColored(kOrange, "Audio Processing requires 480 frames sample period");
    }
}

// A period number that audio_period_frames does not know gives an empty optional and no warning;
// only a known period that the codec refuses is reported.
void period_warning(const Config::RealtimeAudioSettings& s) {
    const std::optional<int32_t> frames = audio_period_frames(static_cast<int32_t>(s.encoder_settings.period));
    if (frames && !opus_period_supported(*frames)) {
        ImGui::TextColored(kOrange, "Periods of %d frames cannot be coded here: choose %s frames", *frames,
                           opus_supported_periods_text());
    }
}

// The seven periods, those the codec refuses greyed out.
void period_combo(Config::RealtimeAudioSettings& s) {
    bool enabled[7];
    // The optional is dereferenced unchecked, so audio_period_frames must know each index from 0
    // to 6.
    for (int32_t i = 0; i < 7; ++i) enabled[i] = opus_period_supported(*audio_period_frames(i));
    int current = static_cast<int>(s.encoder_settings.period);
    char tip[96];
    std::snprintf(tip, sizeof tip, "Not available: only %s frames can be coded here", opus_supported_periods_text());
    // The setting is written only on a change, so a refused period from a settings file stays
    // selected until the user picks another; period_warning reports it meanwhile.
    if (MirnComboCStringsSome("Period##AudioStreamer", &current, kPeriodNames, enabled, 7, tip)) {
        s.encoder_settings.period = static_cast<Config::RealtimeAudioSamplePeriod>(current);
    }
}

// Works on an int copy because the combo needs an int index, and writes the enum back only on a
// change. The result tells the caller whether there is something new to publish.
template <class Enum>
bool enum_combo(const char* label, Enum* value, const char* const* names, int count) {
    int current = static_cast<int>(*value);
    if (!MirnComboCStrings(label, &current, names, count)) return false;
    *value = static_cast<Enum>(current);
    return true;
}

// The newest coding time and bitrate, each beside the graph of its 256 values (stats mutex held).
void draw_stat_graphs(const AudioStatRings& stats, const char* coding, const char* timeGraph, const char* rateGraph) {
    // The value at count - 1 is the newest, so the ring must not be empty here.
    ImGui::TextColored(kWhite, "%s: %.1f \xC2\xB5s", coding, static_cast<double>(stats.timeUs[stats.timeUs.count - 1]));
    MirnSameLineColumn(gui_scaled(140.0f));
    MirnGraph(timeGraph, stats.timeUs);
    ImGui::TextColored(kWhite, "Bitrate: %.1f kbps", static_cast<double>(stats.bitrateKbps[stats.bitrateKbps.count - 1]));
    MirnSameLineColumn(gui_scaled(140.0f));
    MirnGraph(rateGraph, stats.bitrateKbps);
}

}  // namespace

void RealtimeAudioLink::drawGui(Config::RealtimeAudioSettings& settings) {
    Impl& m = *impl_;
    // The parts below call audioSystem without a null check of their own, so this return must stay
    // ahead of them.
    if (m.audioSystem == nullptr || !m.audioSystem->isInitialized()) {
        ImGui::TextColored(kOrange, "Failed to initialize audio system");
        return;
    }
    m.drawProcessingGui(settings);
    m.drawSettingsGui(settings);
    m.drawReceiveGui(settings);
}

void RealtimeAudioLink::Impl::drawProcessingGui(Config::RealtimeAudioSettings& s) {
    // Stored on each draw, even with the tree closed, so a setting changed elsewhere reaches the
    // threads too. A click on Enable below is published by the next draw.
    processing.processingEnabled.store(s.enable_audio_processing);
    if (ImGui::TreeNodeEx("Audio Processing", 0)) {
        bool changed = checkbox("Enable", &s.enable_audio_processing);
        Config::AudioProcessorSettings& levels = s.audio_processor_settings;
        // The results are joined with |= and not with ||, which would skip drawing the remaining
        // widgets in the frame where an earlier one changed.
        changed |= enum_combo("Echo Cancellation", &levels.echo_cancellation_level, kEchoNames, 4);
        changed |= enum_combo("Noise Suppression", &levels.noise_suppression_level, kNoiseNames, 5);
        changed |= MirnDragInt("Compression Gain", &levels.gain_control_compression_db, 0.1f, 0,
                               kHighestCompressionGainDb, "%d dB", ImGuiSliderFlags_AlwaysClamp);
        // The lock is a temporary that is released at the end of the assignment, before the flag
        // is set.
        if (changed) {
            *processing.config.lock() = levels;
            // Set after the levels are in place, so a thread that sees the flag finds the new
            // levels and not the old ones.
            processing.configChanged.store(true);
        }
        ImGui::TreePop();
    }
    // Stands outside the tree node so that the warning shows while the section is closed.
    processing_warning(s);
}

void RealtimeAudioLink::Impl::drawBitrateGui(Config::RealtimeAudioSettings& s) {
    // Shown in whole kbit/s: 64500 appears as 64 and stays 64500 in the settings until the user
    // edits it; an edit to 65 stores 65000 in the settings and in the send share.
    int kbps = s.encoder_settings.bitrate / 1000;
    if (MirnDragInt("Target Bitrate##AudioStreamer", &kbps, 0.1f, kBitrateRange.min / 1000, kBitrateRange.max / 1000,
                    "%d kbps", ImGuiSliderFlags_AlwaysClamp)) {
        s.encoder_settings.bitrate = kbps * 1000;
        send.bitrate.store(kbps * 1000);
    }
}

void RealtimeAudioLink::Impl::drawSettingsGui(Config::RealtimeAudioSettings& s) {
    // ImGui wants TreePop only after a node that returned true, so a closed section returns
    // without it.
    if (!ImGui::TreeNodeEx("Send", ImGuiTreeNodeFlags_DefaultOpen)) return;
    // While the thread runs, the values it was started with are shown as inactive widgets; bitrate
    // and statistics stay editable because they reach it through atomics.
    if (send.running.load()) {
        if (ImGui::Button("Stop Sending##AudioStreamer")) stopSend();
        MirnInactiveCheckbox("Auto Start", s.auto_start_sender);
        MirnInactiveCheckbox("Use Default", s.use_default_capture_device);
        // A named copy keeps the strings alive for the combo and the tooltip. With Use Default on,
        // it is the default device at this moment, asked for again on each draw.
        const Config::RealtimeAudioDevice used =
            s.use_default_capture_device ? audioSystem->defaultCaptureDevice() : s.device;
        MirnInactiveCombo("Device", used.short_desc.c_str());
        tooltip_if_last_item_hovered("%s", used.description.c_str());
        MirnInactiveCombo("Period", name_of(kPeriodNames, 7, static_cast<int>(s.encoder_settings.period)));
        MirnInactiveCombo("Mode", name_of(kModeNames, 2, static_cast<int>(s.encoder_settings.mode)));
        drawBitrateGui(s);
        // The checkbox needs a plain bool, so the atomic is copied out and stored back only on a
        // click.
        bool show = send.showStats.load();
        if (checkbox("Show Stats##CaptureGui", &show)) send.showStats.store(show);
        ImGui::Spacing();
        if (show) {
            // Nanoseconds to milliseconds: 12500000 shows as 12.50 ms.
            ImGui::TextColored(kWhite, "Device Latency: %.2f ms",
                               static_cast<double>(send.latencyNs.load()) / 1000000.0);
            ImGui::Spacing();
            // Held until the block ends, as both graphs read the rings in place; a thread that
            // wants to add a value waits that long.
            auto stats = send.stats.lock();
            draw_stat_graphs(*stats, "Encode", "##encodeTimeUs", "##packetSizeBytes");
        }
    } else {
        // A pending start offers only its cancelling, and Start Sending appears only with a chosen
        // device or the default one.
        if (wantSend) {
            ImGui::TextColored(kOrange, "Trying to start%s", loading_dots());
            MirnSameLineColumn(gui_scaled(330.0f));
            // The same label is used under Receive; the two tree nodes put different IDs on
            // ImGui's stack and so keep the buttons apart.
            if (ImGui::Button("Stop")) wantSend = false;
        } else if (!s.device.id.empty() || s.use_default_capture_device) {
            if (ImGui::Button("Start Sending##AudioStreamer")) startSend(s);
        } else {
            ImGui::TextUnformatted("Please select a device from the list");
        }
        const std::vector<Config::RealtimeAudioDevice> devices = audioSystem->captureDevices();
        if (devices.empty()) {
            ImGui::TextColored(kOrange, "No devices found");
            ImGui::Spacing();
        } else {
            checkbox("Auto Start", &s.auto_start_sender);
            checkbox("Use Default", &s.use_default_capture_device);
            // The chosen device stays in s.device while the default is in use, so clearing the box
            // brings it back.
            if (s.use_default_capture_device) {
                const Config::RealtimeAudioDevice fallback = audioSystem->defaultCaptureDevice();
                MirnInactiveCombo("Device##AudioStreamer", fallback.short_desc.c_str());
                tooltip_if_last_item_hovered("%s", fallback.description.c_str());
            } else {
                std::vector<Config::RealtimeAudioDevice> entries;
                Config::RealtimeAudioDevice none;
                none.description = "None";
                none.short_desc = "None";
                none.id.clear();
                // Entry 0 has an empty id. Picking it empties s.device.id, and the start button
                // gives way to the request to select a device.
                entries.push_back(none);
                entries.insert(entries.end(), devices.begin(), devices.end());
                std::vector<std::string> names;
                // Stays 0 when the saved device is not in the list, for example when it is
                // unplugged: the combo shows None, but s.device is kept until the user picks an
                // entry. A match with devices[1] gives 2, as None comes first.
                int selected = 0;
                for (size_t i = 0; i < entries.size(); ++i) {
                    names.push_back(entries[i].short_desc);
                    if (i > 0 && entries[i].id == s.device.id) selected = static_cast<int>(i);
                }
                if (MirnComboStrings("Device##AudioStreamer", &selected, names))
                    s.device = entries[static_cast<size_t>(selected)];
                if (s.device.id.empty()) {
                    tooltip_if_last_item_hovered("Select a device");
                } else {
                    tooltip_if_last_item_hovered("%s", s.device.description.c_str());
                }
            }
        }
        period_combo(s);
        period_warning(s);
        enum_combo("Mode##AudioStreamer", &s.encoder_settings.mode, kModeNames, 2);
        processing_warning(s);
        drawBitrateGui(s);
    }
    ImGui::TreePop();
}

void RealtimeAudioLink::Impl::drawReceiveGui(Config::RealtimeAudioSettings& s) {
    if (!ImGui::TreeNodeEx("Receive", ImGuiTreeNodeFlags_DefaultOpen)) return;
    if (receive.running.load()) {
        if (ImGui::Button("Stop Receiving##AudioStreamer")) stopReceive();
        // The temporary device lives until the end of this statement, long enough for its c_str().
        MirnInactiveCombo("Device", audioSystem->defaultOutputDevice().short_desc.c_str());
        float volume = receive.volume.load();
        if (MirnDragPercent("Volume", &volume, 0.0f, 100.0f, "%.01f %%")) s.outputVolume = volume;
        // Drawn in both states, as the receive thread reads these values from the shared atomics
        // while it runs.
        drawReceiverSettingsGui(s);
        bool show = receive.showStats.load();
        if (checkbox("Show Stats##OutputGui", &show)) receive.showStats.store(show);
        if (show) {
            auto stats = receive.stats.lock();
            // 480 frames give 480 / 48000 * 1000 = 10.0 ms. Until a period has been counted this
            // reads 0.0 ms, 0 frames.
            ImGui::TextColored(kWhite, "Period: %.1f ms, %d frames", stats->periodFrames / 48000.0 * 1000.0,
                               stats->periodFrames);
            ImGui::Spacing();
            ImGui::Spacing();
            draw_stat_graphs(*stats, "Decode", "##decodeTimeUs", "##bitrateKbps");
        }
    } else {
        if (wantReceive) {
            ImGui::TextColored(kOrange, "Trying to start%s", loading_dots());
            MirnSameLineColumn(gui_scaled(330.0f));
            if (ImGui::Button("Stop")) wantReceive = false;
        } else if (ImGui::Button("Start Receiving##AudioStreamer")) {
            startReceive(s);
        }
        drawReceiverSettingsGui(s);
    }
    ImGui::TreePop();
}

// Each edit is kept in the settings and stored in the receive share, from which the thread loads
// it for a later datagram. Auto Start has no shared value, as it does not concern a running
// thread.
void RealtimeAudioLink::Impl::drawReceiverSettingsGui(Config::RealtimeAudioSettings& s) {
    checkbox("Auto Start", &s.auto_start_receiver);
    if (checkbox("Reorder Buffer", &s.enable_reorder_buffer))
        receive.enableReorderBuffer.store(s.enable_reorder_buffer);
    if (MirnDragInt("Reorder Packets", &s.reorder_buffer_packets, 0.1f, kReorderPacketsRange.min,
                    kReorderPacketsRange.max, "%d", ImGuiSliderFlags_AlwaysClamp)) {
        receive.reorderBufferPackets.store(s.reorder_buffer_packets);
    }
    if (MirnDragInt("Receive Buffer", &s.buffer_limit_ms, 0.1f, kBufferLimitMsRange.min, kBufferLimitMsRange.max,
                    "%d ms", ImGuiSliderFlags_AlwaysClamp)) {
        receive.bufferLimitMs.store(s.buffer_limit_ms);
    }
    // Refers to the item drawn last, so it must directly follow the Receive Buffer widget.
    tooltip_if_last_item_hovered("Increase to avoid audio artifacts on networks with high jitter/variance");
    if (MirnDragInt("Max Invalid Packets In A Row", &s.max_invalid_packets_in_a_row, 0.1f, kMaxInvalidRange.min,
                    kMaxInvalidRange.max, "%d", ImGuiSliderFlags_AlwaysClamp)) {
        receive.maxInvalidPacketsInARow.store(s.max_invalid_packets_in_a_row);
    }
}

}  // namespace Mirn
