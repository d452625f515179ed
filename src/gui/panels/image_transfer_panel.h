#pragma once
// The image transfers' part of a stream's settings panel: the format's own fields first, then
// the image filter, the drop detector and the frame group coherence. Render thread, inside a
// Dear ImGui window.

#include <functional>
#include <string>
#include <vector>

#include "utils/uuid.h"

namespace Mirn {

class ImageTransferApi;
namespace Config {
struct ImageTransferSettings;
}

// A capture the frame group coherence may follow: its shown name and id.
struct CoherenceMasterChoice {
    std::string name;
    Uuid id;
};
// The captures to offer as "Master", asked only while the coherence node is open and active.
using CoherenceMasterChoices = std::function<std::vector<CoherenceMasterChoice>()>;

// Edits `settings` in place. A transfer that is not one of the image transfers (ImageTransfer)
// has no section; the format's fields come from the per-format transfer classes (the raw10
// transfer's tone modes and histogram, the format member's colour, Bayer and cut-off fields).
void draw_image_transfer_panel(ImageTransferApi& transfer, Config::ImageTransferSettings& settings,
                               const CoherenceMasterChoices& masters = {});

}  // namespace Mirn
