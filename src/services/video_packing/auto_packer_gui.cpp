// The auto packer's read-only status panel.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "entity/entity.h"
#include "generated_settings/entity_settings.h"
#include "gui/imgui_user.h"
#include "scene/entity_register.h"
#include "services/video_packing/auto_packer.h"
#include "services/video_packing/auto_packer_impl.h"
#include "services/video_packing_state.h"

namespace Mirn {

namespace {

// The scale comes from the entity's current settings, not from the packed record. When the entity
// is gone or is no longer a flat panorama video, data stays null, the scale counts as 1 and the
// scale lines are left out.
void draw_video(Engine& engine, const AutoPacker::PackedVideo& video) {
    Entity* entity = engine.entityRegister().findEntity(video.entity);
    const Config::OutputAlignmentData* data = nullptr;
    if (entity != nullptr && entity->getSettings() != nullptr &&
        entity->getSettings()->type == Config::EntityType::panorama_video) {
        const Config::PanoramaVideoSettings& pv = entity->getSettings()->typeData.panorama_video().pv;
        if (pv.type == Config::PanoramaVideoType::flat_video_config) {
            data = &pv.typeData.flat_video_config.output_alignment_data;
        }
    }
    const int32_t W = video.resolution.x;
    const int32_t H = video.resolution.y;
    const float scale = data != nullptr ? data->scale : 1.0f;
    const int32_t shownW = static_cast<int32_t>(std::lround(W * scale));
    const int32_t shownH = static_cast<int32_t>(std::lround(H * scale));
    const std::string name = entity != nullptr ? entity->getName() : std::string();
    char label[256];
    if (!name.empty()) {
        // ImGui builds the node's id from "###" onwards, so the node stays open while the name or
        // the sizes in front of it change.
        std::snprintf(label, sizeof label, "%s (%dx%d)###video_%d", name.c_str(), shownW, shownH, video.id);
    } else {
        std::snprintf(label, sizeof label, "Video %d (%dx%d)###video_%d", video.id, shownW, shownH, video.id);
    }
    ImGui::PushID(video.id);
    if (video.hidden) {
        MirnInactiveTreeNode(label);
    } else if (ImGui::TreeNode(label)) {
        const Config::CropData& c = video.crop;
        ImGui::Text("Resolution: %dx%d", W, H);
        ImGui::Text("Screen Occupation: %.1f%%", video.occupation * 100.0f);
        ImGui::Text("Cropped:\n  Left:%.1f%%\n  Top:%.1f%%\n  Right:%.1f%%\n  Bottom:%.1f%%", c.left * 100.0f,
                    c.up * 100.0f, c.right * 100.0f, c.down * 100.0f);
        // Crops are fractions of the full side: a width of 1920 with left 0.25 and right 0.25
        // shows 960. A crop that takes nearly everything shows 32, not zero or less.
        const int32_t croppedW = std::max(32, static_cast<int32_t>(std::lround((1.0f - c.left - c.right) * W)));
        const int32_t croppedH = std::max(32, static_cast<int32_t>(std::lround((1.0f - c.up - c.down) * H)));
        ImGui::Text("Cropped Resolution: %dx%d", croppedW, croppedH);
        if (data != nullptr) {
            ImGui::Text("Scale: %.4f", data->scale);
            ImGui::Text("Scaled Resolution: %dx%d", shownW, shownH);
        }
        // Belongs only to a TreeNode that returned true, whereas PopID below has to match PushID
        // on every path.
        ImGui::TreePop();
    }
    ImGui::PopID();
}

}  // namespace

// Needs a packer that holds an Impl; a default-constructed or moved-from one has nothing to
// dereference here.
void AutoPacker::drawGui() {
    Impl& m = *impl_;
    if (!ImGui::TreeNode("Auto Video Packer")) return;
    if (m.mode == kModeFollow) {
        const VideoPackingState& state = m.engine->videoPackingState();
        // An empty state has no Impl for get to read, hence the check. The size is that of the
        // last apply, so a new request shows up only after the next one.
        const Vec2i current = state ? state.get() : Vec2i{};
        ImGui::Text("Current Output Resolution: %dx%d", current.x, current.y);
    } else {
        ImGui::Text("Fixed Streamer Resolution: %dx%d", m.fixedResolution.x, m.fixedResolution.y);
    }
    const Vec2i maxResolution = maxStreamerResolution(*m.engine);
    ImGui::Text("Max Streamer Resolution: %dx%d", maxResolution.x, maxResolution.y);
    ImGui::Text("Player Screen Resolution: %dx%d", m.playerScreen.x, m.playerScreen.y);
    for (const auto& [id, video] : m.videos) draw_video(*m.engine, video);
    ImGui::TreePop();
}

}  // namespace Mirn
