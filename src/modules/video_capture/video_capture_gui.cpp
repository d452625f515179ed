/*
 * Draws a combo of captures with "None" in front, which shifts each choice one row down from its
 * place in the vector.
 */
#include "modules/video_capture/video_capture_gui.h"

#include "gui/imgui_user.h"

namespace Mirn {

bool draw_video_capture_combo(const char* label, Uuid& field, const std::vector<VideoCaptureChoice>& choices) {
    int current = 0;  // "None", also for an id that is not offered
    for (size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].id == field) current = static_cast<int>(i) + 1;
    }
    auto text = [](void* data, int index) -> const char* {
        const auto& list = *static_cast<const std::vector<VideoCaptureChoice>*>(data);
        // With three choices the combo has four rows, and row 2 is choices[1].
        return index == 0 ? "None" : list[static_cast<size_t>(index) - 1].text.c_str();
    };
    const int before = current;
    // The const_cast only satisfies the callback's void pointer; the callback reads through const.
    MirnCombo(label, &current, text, const_cast<std::vector<VideoCaptureChoice>*>(&choices),
              static_cast<int>(choices.size()) + 1);
    if (current == before) return false;
    field = current == 0 ? Uuid{} : choices[static_cast<size_t>(current) - 1].id;
    return true;
}

}  // namespace Mirn
