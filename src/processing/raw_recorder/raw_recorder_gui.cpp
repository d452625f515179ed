// The entity's "Raw Recording (solo)" panel section.

#include <climits>

#include "config/project_paths.h"
#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "gui/imgui_user.h"
#include "processing/raw_recorder/detail/raw_recorder_impl.h"
#include "processing/raw_recorder/recording_manager.h"
#include "utils/chrono.h"
#include "utils/path.h"
#include "utils/str.h"

namespace Mirn {

// Settings are edited in place through a reference into the entity, and the folder is worked out
// once per call, before the picker runs: a newly picked folder shows from the next call on. The
// inputs appear only while nothing is recorded; the messages at the end appear in both states.
void RawRecorder::drawGui(Engine& engine, Config::EntitySettings& entity) {
    if (!impl_) return;
    Impl& r = *impl_;
    // A collapsed header returns here without reaching MirnEndCollapsingHeader, which is called
    // for an open one only.
    if (!MirnCollapsingHeader("Raw Recording (solo)", nullptr)) return;
    RecordingManager& manager = engine.recordingManager();
    Config::RawRecorderSettings& settings = recorderSettingsOf(entity);
    const std::string folder = destinationFolder(engine, entity);

    if (state()) {
        if (manager && manager.isRecording()) {
            MirnInactiveButton("Stop Recording");
            tooltip_if_last_item_hovered("The raw recording can be stopped under the 'Raw Recording' tab!");
        } else if (ImGui::Button("Stop Recording")) {
            stopRecording();
            // Gives the solo place back; while it is held, other entities get an inactive start
            // button.
            if (manager) manager.setSoloEntity(false, entity.uuid);
        }
        ImGui::TextColored(im_color(color_green()), "Recording%s", loading_dots());
        label("%s", folder.c_str());
    } else {
        bool isThis = false;
        const bool solo = manager && manager.isSoloRecording(entity.uuid, &isThis);
        // Open when no entity holds the solo place or this one does itself (isThis).
        if (!solo || isThis) {
            if (ImGui::Button("Start Recording")) {
                RawRecordingStart start;
                // The two clocks are read back to back, so that both values stand for the same
                // start moment.
                start.startSeconds = time_now_s();
                start.wallStart = wall_clock_now();
                start.frameskip = settings.frameskip;
                start.folder = folder;
                start.name = "solo";
                start.relativePaths = engine.settings().create_full_project_files;
                start.projectFolder = Config::project_file_folder(engine.projectPath());
                startRecording(engine.projectSettings(), entity, start);
                if (manager) manager.setSoloEntity(true, entity.uuid);
            }
        } else {
            MirnInactiveButton("Start Recording");
            tooltip_if_last_item_hovered("Another entity is solo recording!");
        }
        label("Destination folder:");
        ImGui::SameLine();
        PickedPath picked;
        if (MirnSelectFolder(engine.widgetServices(), "...", r.folderPicker, picked)) settings.rec_path = picked.path;
        ImGui::SameLine();
        MirnTextWithTooltip("%s", folder.c_str());
        MirnDragInt("Frameskip", &settings.frameskip, 0.05f, 0, INT_MAX, "%d", ImGuiSliderFlags_AlwaysClamp);
        checkbox("Use Ring Buffer", &settings.use_ring_buffer);
        if (settings.use_ring_buffer) checkbox("Use Time Based Ring Buffer", &settings.time_based_ring_buffer);
        if (settings.use_ring_buffer && settings.time_based_ring_buffer) {
            // Each file runs its own lap clock and goes back to its start once the span is
            // reached. A value below 1 can be set here, but the record thread then refuses to
            // record.
            MirnDragInt("Ring Buffer Time Span", &settings.time_limit_sec, 0.5f, -1, INT_MAX, "%d s",
                        ImGuiSliderFlags_AlwaysClamp);
        } else if (settings.use_ring_buffer) {
            MirnDragInt("Ring Buffer Size", &settings.size_limit_mb, 0.5f, -1, INT_MAX, "%d MB",
                        ImGuiSliderFlags_AlwaysClamp);
        } else {
            // Without a ring the limit counts all files of a set together, and a value below 1
            // turns that check off. It is also the free space to keep: with 500, a set starts only
            // with at least 501 MB free.
            MirnDragInt("Size Limit", &settings.size_limit_mb, 0.5f, -1, INT_MAX, "%d MB", ImGuiSliderFlags_AlwaysClamp);
        }
    }

    const ImVec4 red = im_color(color_red());
    const std::string unrecordable = raw_unrecordable_text(unrecordableStreams());
    if (!unrecordable.empty()) ImGui::TextColored(red, "%s", unrecordable.c_str());
    if (openFailed()) ImGui::TextColored(red, "Failed to open file");
    const std::string error = lastError();
    if (!error.empty()) ImGui::TextColored(red, "Recording stopped: %s", error.c_str());
    const int32_t dropped = droppedFrames();
    if (dropped > 0) ImGui::TextColored(red, "Dropped frames: %d", dropped);
    label("Recorded rate: %.2f MB/s", r.rate);
    uint64_t freeBytes = 0;
    if (disk_free_space(folder, freeBytes)) {
        // Decimal units, as with the limits: 2,500,000,000 bytes show as 2.5 GB.
        label("Free space: %.1f GB", static_cast<double>(freeBytes) / 1e9);
    } else {
        label("Free space: - GB");
    }
    MirnEndCollapsingHeader();
}

}  // namespace Mirn
