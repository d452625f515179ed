// The "Raw Recording" panel of the recording manager, with the "Streamer Controls" of the
// operator application.

#include <climits>

#include "engine/engine.h"
#include "generated_settings/project_settings.h"
#include "gui/imgui_user.h"
#include "processing/raw_recorder/detail/recording_manager_impl.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "utils/chrono.h"
#include "utils/file.h"
#include "utils/path.h"
#include "utils/str.h"
#include "window/window.h"

namespace Mirn {

namespace {

using Config::RawRecorderRequest;
using Config::RawRecorderRequestType;

std::string duration_text(double seconds) {
    char text[64] = "";
    format_duration(text, sizeof(text), seconds);
    return text;
}

void set_clipboard(Engine& engine, const std::string& text) {
    if (engine.window().valid()) {
        engine.window().setClipboardText(text.c_str());
    } else {
        ImGui::SetClipboardText(text.c_str());
    }
}

std::string last_component(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    return path_file_name(trimmed);
}

// The recording setup shared by the local panel and the remote settings: the same controls on
// the project's fields and on the remote record's.
struct SetupFields {
    bool* createFolder;
    int* frameskip;
    bool* useRing;
    bool* sizeBased;
    bool* timeBased;
    int* ringSizeMb;
    int* ringSeconds;
};

void draw_setup(const SetupFields& f) {
    checkbox("Create Folder", f.createFolder);
    MirnDragInt("Frameskip", f.frameskip, 0.05f, 0, INT_MAX, "%d", ImGuiSliderFlags_AlwaysClamp);
    checkbox("Use Ringbuffer", f.useRing);
    if (!*f.useRing) return;
    checkbox("Use Size Based Ringbuffer", f.sizeBased);
    checkbox("Use Time Based Ringbuffer", f.timeBased);
    if (*f.sizeBased) {
        MirnDragInt("Ringbuffer Size", f.ringSizeMb, 0.5f, 64, INT_MAX, "%d MB", ImGuiSliderFlags_AlwaysClamp);
    }
    if (*f.timeBased) {
        MirnDragInt("Ringbuffer Time Span", f.ringSeconds, 0.5f, 1, INT_MAX, "%d s", ImGuiSliderFlags_AlwaysClamp);
    }
}

}  // namespace

void RecordingManager::drawGui() {
    Impl& m = *impl_;
    if (!m.engine) return;
    Engine& engine = *m.engine;
    Config::ProjectSettings& project = engine.projectSettings();

    if (!m.recording) {
        if (!m.soloEntity.isNil()) {
            MirnInactiveButton("Recording");
            tooltip_if_last_item_hovered("An entity is solo recording!");
        } else if (ImGui::Button("Start Recording")) {
            m.start();
        }
    } else {
        if (ImGui::Button("Stop Recording")) m.stop();
        if (m.recording) label("Recorded time: %s", duration_text(m.recordingTimer.elapsed()).c_str());
    }
    // A recording that ended by itself says so, with its last figures, until the next start.
    if (!m.recording && m.ended) {
        // Wrapped: the reason holds a file's full path, and the panel is narrower than most.
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(color_red()));
        ImGui::TextWrapped("Recording ended by itself after %s: %s", duration_text(m.ended->seconds).c_str(),
                           m.ended->reason.c_str());
        ImGui::PopStyleColor();
    }

    const std::vector<RecordingScenesApi::Entity> entities = recordableEntities();
    if (!entities.empty()) {
        label("Recordable Entities:");
        int number = 1;
        for (const RecordingScenesApi::Entity& entity : entities) {
            if (!entity.recorder || !*entity.recorder) continue;
            const Impl::EndedEntity* ended = !m.recording && m.ended ? m.ended->find(entity.id) : nullptr;
            auto drops = [](int32_t dropped) { return dropped > 0 ? format_string("(%d)", dropped) : std::string(); };
            if (m.recording && !entity.recorded) {
                // Its sources are made anew when the recording plays: nothing of it is written.
                label("    %d: %s, not recorded", number, entity.displayName.c_str());
            } else if (m.recording && entity.recorder->state()) {
                label("    %d: %s, Recording %.2f MB/s %s", number, entity.displayName.c_str(),
                      entity.recorder->dataRate(), drops(entity.recorder->droppedFrames()).c_str());
            } else if (m.recording || ended) {
                const int64_t bytes = ended ? ended->bytes : entity.recorder->recordedBytes();
                const int32_t dropped = ended ? ended->dropped : entity.recorder->droppedFrames();
                label("    %d: %s, Ended, %.2f MB written %s", number, entity.displayName.c_str(),
                      static_cast<double>(bytes) / 1e6, drops(dropped).c_str());
            } else {
                label("    %d: %s", number, entity.displayName.c_str());
            }
            // A source whose pictures the recorder cannot write would record nothing unnoticed.
            const std::string unrecordable = raw_unrecordable_text(entity.recorder->unrecordableStreams());
            if (!unrecordable.empty()) {
                ImGui::SameLine();
                ImGui::TextColored(im_color(color_red()), "(%s)", unrecordable.c_str());
            }
            number += 1;
        }
    }

    if (!m.recording) {
        label("Destination folder:");
        ImGui::SameLine();
        PickedPath picked;
        if (MirnSelectFolder(engine.widgetServices(), "...", m.folderPicker, picked)) project.default_recording_path = picked.path;
        ImGui::SameLine();
        const std::string root = m.recordingRoot();
        MirnTextWithTooltip("%s", root.c_str());

        if (!m.recordings.empty() && ImGui::TreeNode("Raw Recordings: ")) {
            std::string toDelete;
            for (size_t i = 0; i < m.recordings.size(); ++i) {
                const std::string& path = m.recordings[i];
                ImGui::PushID(static_cast<int>(i));
                label("%s", last_component(path).c_str());
                ImGui::SameLine();
                if (ImGui::Button("Copy Path")) set_clipboard(engine, path);
                ImGui::SameLine();
                if (ImGui::Button("Open Folder")) open_in_file_browser(path);
                ImGui::SameLine();
                if (ImGui::Button("Delete") && !path.empty()) toDelete = path;
                ImGui::PopID();
            }
            if (!toDelete.empty()) m.deleteListed(toDelete);
            ImGui::TreePop();
        }
        draw_setup({&project.raw_rec_create_new_folder, &project.raw_rec_frameskip, &project.raw_rec_use_ring_buffer,
                    &project.raw_rec_size_based, &project.raw_rec_time_based, &project.raw_rec_ring_buffer_size_mb,
                    &project.raw_rec_ring_buffer_limit_sec});
    }

    if (m.appKind() == ApplicationType::Player) m.drawStreamerControls();
}

void RecordingManager::Impl::drawStreamerControls() {
    if (!ImGui::TreeNode("Streamer Controls")) {
        requestRemoteSettings = true;  // opening the section asks for fresh settings
        return;
    }
    const std::vector<RecordingScenesApi::Entity> streamers =
        sceneSource() ? sceneSource()->remoteStreamers() : std::vector<RecordingScenesApi::Entity>{};
    std::vector<std::string> names{"None"};
    int selected = 0;
    for (size_t i = 0; i < streamers.size(); ++i) {
        names.push_back(streamers[i].displayName);
        if (streamers[i].id == streamerLink) selected = static_cast<int>(i) + 1;
    }
    if (MirnComboStrings("Remote Streamer", &selected, names)) {
        streamerLink = selected > 0 ? streamers[static_cast<size_t>(selected - 1)].id : Uuid();
    }
    if (streamerLink.isNil()) {
        ImGui::TreePop();
        return;
    }
    auto request = [&](RawRecorderRequestType type) {
        RawRecorderRequest r;
        r.type = type;
        if (type == RawRecorderRequestType::set_recorder_settings) r.typeData.set_recorder_settings.remote_settings = remoteSettings;
        sendRequest(r);
    };
    if (requestRemoteSettings) {
        request(RawRecorderRequestType::get_recorder_settings);
        requestRemoteSettings = false;
    }
    if (streamerRecording) {
        if (ImGui::Button("Stop Streamer Recording")) request(RawRecorderRequestType::stop_recording);
        label("Recording%s (%.01f MB/s, %.01f GB)", loading_dots_spaced(), static_cast<double>(streamerRateMBps),
              static_cast<double>(streamerFreeSpaceGB));
        label("Recorded time: %s", duration_text(streamerRecordingTime).c_str());
    } else {
        if (ImGui::Button("Start Streamer Recording")) {
            request(RawRecorderRequestType::set_recorder_settings);
            request(RawRecorderRequestType::start_recording);
        }
        if (!streamerRecordings.empty() && ImGui::TreeNode("Streamer Raw Recordings: ")) {
            for (size_t i = 0; i < streamerRecordings.size(); ++i) {
                const std::string& path = streamerRecordings[i];
                ImGui::PushID(static_cast<int>(i));
                label("%s", last_component(path).c_str());
                ImGui::SameLine();
                if (ImGui::Button("Copy Path") && engine) set_clipboard(*engine, path);
                ImGui::SameLine();
                if (ImGui::Button("Delete")) {
                    RawRecorderRequest r;
                    r.type = RawRecorderRequestType::delete_recording;
                    r.typeData.delete_recording.recording_path = path;
                    sendRequest(r);
                }
                ImGui::PopID();
            }
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("Remote Settings")) {
            if (ImGui::Button("Get Streamer Settings")) request(RawRecorderRequestType::get_recorder_settings);
            ImGui::SameLine();
            if (ImGui::Button("Set Streamer Settings")) request(RawRecorderRequestType::set_recorder_settings);
            ImGui::PushID("RemoteRawRecordingDefaultPath");
            label("Destination folder:");
            ImGui::SameLine();
            MirnInputText("##path", remoteSettings.default_recording_path);
            ImGui::PopID();
            draw_setup({&remoteSettings.raw_rec_create_new_folder, &remoteSettings.raw_rec_frameskip,
                        &remoteSettings.raw_rec_use_ring_buffer, &remoteSettings.raw_rec_size_based,
                        &remoteSettings.raw_rec_time_based, &remoteSettings.raw_rec_ring_buffer_size_mb,
                        &remoteSettings.raw_rec_ring_buffer_limit_sec});
            ImGui::TreePop();
        }
    }
    ImGui::TreePop();
}

}  // namespace Mirn
