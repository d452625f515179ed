// The "Playback" panel of the playback controls.

#include <algorithm>
#include <climits>

#include "engine/engine.h"
#include "generated_settings/project_settings.h"
#include "gui/imgui_user.h"
#include "services/sources/detail/playback_controls_impl.h"
#include "utils/chrono.h"
#include "utils/path.h"
#include "utils/str.h"

namespace Mirn {

namespace {

// Unscaled width; value_row passes it through gui_scaled, so the value column moves with the
// interface scale.
constexpr float kLabelColumn = 140.0f;

void value_row(const char* name, const char* text) {
    MirnWidgetLabel(name, im_color(color_white()));
    MirnSameLineColumn(gui_scaled(kLabelColumn));
    // The text is an argument and not the format, so a percent sign in it prints as it is.
    label("%s", text);
}

}  // namespace

// Picks the first non-empty of the chosen folder, the project directory and videos_dir(). The
// fallback is not written back to the settings, so without an explicit choice the result follows
// the project directory.
std::string frame_extraction_folder(Engine& engine, const Config::RawRecExtractionSettings& extraction) {
    if (!extraction.extraction_path.empty()) return extraction.extraction_path;
    std::string directory = engine.projectDirectory();
    return directory.empty() ? videos_dir() : directory;
}

// The lock on impl_->data is taken once and held until the return, so the position shown and the
// edits made from it belong to one state. With no active playback nothing is drawn.
void PlaybackControls::drawGui(Engine& engine, const std::vector<PlaybackEntityChoice>& entities) {
    Config::ProjectSettings& project = engine.projectSettings();
    auto d = impl_->data.lock();
    if (d->activeCount <= 0) return;
    // Read once: pause, resume, position, move and setSpeed in this pass all refer to the same
    // instant.
    const double now = time_now_s();

    if (d->playing()) {
        if (ImGui::Button("Pause Playback")) d->pause(now);
    } else if (ImGui::Button("Start Playback")) {
        d->resume(now);
    }

    // The range is held in whole nanoseconds. It is scaled in double and narrowed to float last,
    // for the sliders: 1500000000 becomes 1.5 s.
    const float rangeStart = static_cast<float>(static_cast<double>(d->rangeStart) * 1e-9);
    const float rangeEnd = static_cast<float>(static_cast<double>(d->rangeEnd) * 1e-9);
    checkbox("Loop", &d->loop);
    if (d->loop) {
        Config::RawRecordingLoopSettings& loop = project.raw_rec_loop_settings;
        if (MirnSliderFloat("Loop Start Time", &loop.start_time_s, rangeStart, rangeEnd, "%.2f s",
                            ImGuiSliderFlags_AlwaysClamp)) {
            // Keeps start <= stop after an edit: with the stop at 4 s, dragging the start to 6 s
            // leaves it at 4 s. The block below does the mirror image for the stop.
            loop.start_time_s = std::min(loop.start_time_s, loop.stop_time_s);
        }
        if (MirnSliderFloat("Loop Stop Time", &loop.stop_time_s, rangeStart, rangeEnd, "%.2f s",
                            ImGuiSliderFlags_AlwaysClamp)) {
            loop.stop_time_s = std::max(loop.stop_time_s, loop.start_time_s);
        }
    }

    // Formatted from the nanoseconds again and not from the float: near 20000 s neighbouring
    // floats are about 2 ms apart, which three decimals would show.
    value_row("Min", format_string("%.3f s", static_cast<double>(d->rangeStart) * 1e-9).c_str());
    value_row("Max", format_string("%.3f s", static_cast<double>(d->rangeEnd) * 1e-9).c_str());
    const int64_t position = d->position(now);
    // The dash stays when the anchor seconds or the position are negative, as both casts and the
    // sum below need values from zero up.
    char wall[64] = "-";
    if (project.unix_epoc_anchor_time_sec >= 0 && position >= 0) {
        // The clamp keeps the nanosecond part below one second and stops a negative value from
        // wrapping in the unsigned cast. An anchor of 100 s and 500000000 ns with a position of
        // 2000000000 ns gives 102.5 s.
        const TimeSpec anchor(static_cast<uint64_t>(project.unix_epoc_anchor_time_sec),
                              static_cast<uint32_t>(std::clamp(project.unix_epoc_anchor_time_relative_nsec, 0,
                                                               999999999)));
        format_wall_time(wall, sizeof(wall), "%Y-%m-%d %H:%M:%S%.3f (UTC)", add_nanoseconds(anchor, position));
    }
    value_row("Time", wall);

    // The widget edits a copy, and only the difference from the old value is handed to move: 12.00
    // s dragged to 12.50 s gives a delta of 500000000 ns. If the conversion reports failure, the
    // position is left alone.
    double seconds = static_cast<double>(position) * 1e-9;
    const double before = seconds;
    if (MirnDragDouble("Time##position", &seconds, 0.01f, static_cast<double>(rangeStart),
                       static_cast<double>(rangeEnd), "%.2f s", ImGuiSliderFlags_AlwaysClamp)) {
        int64_t delta = 0;
        if (playback_seconds_to_ns(seconds - before, &delta)) d->move(delta, false, now);
    }
    // Also a copy: the change goes through setSpeed with the current time instead of being written
    // to the field directly.
    float speed = static_cast<float>(d->speed);
    if (MirnSliderFloat("Speed", &speed, static_cast<float>(kMinSpeed), static_cast<float>(kMaxSpeed), "%.2fx",
                        ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_Logarithmic)) {
        d->setSpeed(speed, now);
    }

    if (ImGui::TreeNode("Extract Frames to Disk")) {
        Config::RawRecExtractionSettings& extraction = project.raw_rec_extraction_settings;
        label("Destination folder:");
        ImGui::SameLine();
        PickedPath picked;
        if (MirnSelectFolder(engine.widgetServices(), "...", impl_->folderPicker, picked)) extraction.extraction_path = picked.path;
        ImGui::SameLine();
        // Worked out after the picker has run, so a newly picked folder shows in the same frame.
        const std::string folder = frame_extraction_folder(engine, extraction);
        MirnTextWithTooltip("%s", folder.c_str());
        MirnDragFloat("Interval", &extraction.extraction_interval, 0.1f, 0.0001f, 10000000.0f, "%.3f s",
                      ImGuiSliderFlags_AlwaysClamp);
        MirnDragFloat("Wait Time", &extraction.extraction_wait_time, 0.1f, 0.0001f, 10000000.0f, "%.3f s",
                      ImGuiSliderFlags_AlwaysClamp);
        MirnDragInt("Extraction Frames", &extraction.extraction_frame_amount, 0.1f, 0, INT_MAX, "%d");

        // Entry 0 is "None", so entity i sits at i + 1. A stored id that matches no entity shows
        // as "None", and the setting keeps it until the user picks an entry.
        std::vector<std::string> names{"None"};
        int selected = 0;
        for (size_t i = 0; i < entities.size(); ++i) {
            names.push_back(entities[i].displayName);
            if (entities[i].id == extraction.extraction_entity_selection) selected = static_cast<int>(i) + 1;
        }
        if (MirnComboStrings("Entity", &selected, names)) {
            // Undoes the shift by one: choice 3 stores the id of entities[2]. Choice 0 stores a
            // nil id, which hides the extraction button below.
            extraction.extraction_entity_selection = selected > 0 ? entities[static_cast<size_t>(selected - 1)].id : Uuid();
        }
        if (!extraction.extraction_entity_selection.isNil()) {
            if (d->extracting()) {
                if (ImGui::Button("Stop Extraction")) d->stopExtraction();
            } else if (ImGui::Button("Start Extraction")) {
                d->startExtraction(extraction.extraction_frame_amount);
            }
        }
        ImGui::TreePop();
    }
}

}  // namespace Mirn
