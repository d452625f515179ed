#pragma once
// Property-panel pieces shared by the capture sources. Render thread, inside the GUI pass.

#include <string>
#include <vector>

#include "engine/entity_register.h"
#include "modules/video_capture/video_capture.h"
#include "utils/uuid.h"

namespace Mirn {

// The captures of the register that a picker offers: those `accept` takes, in the register's
// order, each with its display text.
struct VideoCaptureChoice {
    Uuid id;
    std::string text;
};
template <class Accept>
std::vector<VideoCaptureChoice> video_capture_choices(const EntityRegister& entityRegister, Accept&& accept);

// A combo over the register's captures that `accept` takes, with "None" (the nil id) first;
// writes the chosen capture's id into `field`. True when the choice changed.
bool draw_video_capture_combo(const char* label, Uuid& field, const std::vector<VideoCaptureChoice>& choices);

template <class Accept>
std::vector<VideoCaptureChoice> video_capture_choices(const EntityRegister& entityRegister, Accept&& accept) {
    std::vector<VideoCaptureChoice> choices;
    for (VideoCaptureBase* capture : entityRegister.getVideoCaptures()) {
        if (capture == nullptr || !accept(*capture)) continue;
        // The register has no display names of its own yet: the capture's kind and id.
        choices.push_back({capture->captureId(), std::string(capture->name()) + " " + capture->captureId().toString()});
    }
    return choices;
}

}  // namespace Mirn
