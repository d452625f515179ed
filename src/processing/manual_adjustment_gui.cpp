// The manual adjustment's editor, inside the video cube's stitching section: sectors, the ground
// plane, the circular regions with their placement, and a preview of the map. Render thread,
// inside a Dear ImGui frame.

#include <cmath>
#include <cstdint>
#include <string>

#include "generated_settings/panorama_video_settings.h"
#include "gui/gui_parameters.h"
#include "gui/imgui_user.h"
#include "processing/detail/manual_adjustment_impl.h"
#include "processing/manual_adjustment.h"
#include "utils/str.h"

namespace Mirn {

namespace {

const ImVec4 kWhite{0.98f, 0.98f, 0.98f, 1.0f};
// For distances from 0.4 to 800: logarithmic so that the near range stays adjustable, clamped even
// for typed values, and stored without rounding to the displayed format.
constexpr ImGuiSliderFlags kDistanceFlags =
    ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_NoRoundToFormat;

// "Title (Active)###id" or "Title###id": the part after "###" keeps the node's identity.
std::string node_label(const char* title, const char* id, bool active) {
    // With title "Ground Plane", id "_ground_plane" and active true this gives "Ground Plane
    // (Active)###_ground_plane". Dear ImGui hashes only from "###" on, so switching the plane on
    // changes the title without collapsing the node.
    return std::string(title) + (active ? " (Active)" : "") + "###" + id;
}

// The early return skips TreePop, which may only follow a TreeNode that returned true.
void draw_slices(std::vector<Config::AdjustmentSliceConfig>& slices) {
    if (!ImGui::TreeNode(node_label("Sector Regions", "_sector_regions", !slices.empty()).c_str())) return;
    if (ImGui::Button("Add")) slices.push_back(Config::AdjustmentSliceConfig{});
    ImGui::SameLine();
    // The inactive button stands in for an empty list, so pop_back never runs on one. "Add" has
    // been handled by then, so a first sector makes this button usable in the same frame.
    if (slices.empty()) {
        MirnInactiveButton("Delete Last");
    } else if (ImGui::Button("Delete Last")) {
        slices.pop_back();
    }
    for (size_t i = 0; i < slices.size(); ++i) {
        Config::AdjustmentSliceConfig& slice = slices[i];
        const int n = static_cast<int>(i) + 1;
        ImGui::PushID(n);
        // For example, 365 becomes 5, 360 becomes 0 and -370 becomes -10.
        if (MirnDragFloat(format_string("%d: Angle", n).c_str(), &slice.angle_deg, 0.1f, 0.0f, 0.0f, "%.01f°", ImGuiSliderFlags_AlwaysClamp)) {
            // Kept within one turn; the sign stays (fmod), which the map's wrapping handles.
            slice.angle_deg = std::fmod(slice.angle_deg, 360.0f);
        }
        MirnDragFloat(format_string("%d: Size", n).c_str(), &slice.size_deg, 0.1f, 0.0f, 180.0f, "%.01f°", ImGuiSliderFlags_AlwaysClamp);
        MirnSliderFloat(format_string("%d: Blending", n).c_str(), &slice.blend, 0.0f, 1.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
        MirnSliderFloat(format_string("%d: Distance", n).c_str(), &slice.distance, 0.4f, 800.0f, "%.3f",
                        kDistanceFlags);
        ImGui::PopID();
    }
    ImGui::TreePop();
}

// The sliders are hidden while the plane is off, but their values stay in the settings and return
// when it is switched on again. The checkbox comes first, so they appear in the frame it is
// ticked.
void draw_ground_plane(Config::ManualAdjustmentSettings& settings) {
    if (!ImGui::TreeNode(node_label("Ground Plane", "_ground_plane", settings.ground_plane_active).c_str())) return;
    checkbox("Active", &settings.ground_plane_active);
    if (settings.ground_plane_active) {
        MirnSliderFloat("Angle", &settings.ground_plane_angle_deg, 10.0f, 70.0f, "%.01f°", ImGuiSliderFlags_AlwaysClamp);
        MirnDragFloat("Height", &settings.ground_plane_angle_height, 0.01f, 0.5f, 100.0f, "%.02f", ImGuiSliderFlags_AlwaysClamp);
        MirnSliderFloat("Blending", &settings.ground_plane_blending, 0.0f, 1.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
    }
    ImGui::TreePop();
}

}  // namespace

// Works in tandem with update: this side starts or cancels a placement and edits the values, while
// update reads the clicks, adds the region and rebuilds the map once the settings differ from its
// cached copy.
void ManualAdjustment::drawGui(GuiParameters* parameters, Config::PanoramaVideoSettings* settings) {
    if (settings == nullptr) return;
    Impl& m = *impl_;
    // Lets update tell a click in the scene view from one elsewhere. Without parameters no click
    // can place a point; a left press then ends the placement.
    m.sceneInput = parameters != nullptr && parameters->viewHovered;
    // Both flags are set before the tree node's early return, so collapsing the section does not
    // cancel a running placement. update clears this flag each time and goes back to Idle if it
    // was not set again.
    m.guiDrawn = true;

    Config::ManualAdjustmentSettings& adjustment = settings->typeData.panorama_video_config.manual_adjustment;
    if (!ImGui::TreeNode(
            node_label("Manual Geometry Adjustment", "_manual_adjustment", isActive(*settings)).c_str())) {
        return;
    }
    draw_slices(adjustment.slices);
    draw_ground_plane(adjustment);

    std::vector<Config::AdjustmentRegionConfig>& regions = adjustment.regions;
    if (ImGui::TreeNode(node_label("Circular Placed Regions", "_circular_regions", !regions.empty()).c_str())) {
        if (!regions.empty()) {
            checkbox("Show Regions", &m.showRegions);
            // The offsets 50 and 220 are repeated in the rows below and must change together to
            // keep the headings above their sliders.
            ImGui::SetCursorPosX(gui_scaled(50));
            ImGui::TextUnformatted("Distance");
            MirnSameLineColumn(gui_scaled(220));
            ImGui::TextUnformatted("Edge Blend");
        }
        for (size_t i = 0; i < regions.size();) {
            Config::AdjustmentRegionConfig& region = regions[i];
            const int n = static_cast<int>(i) + 1;
            // The slider and button labels are the same in each row; the row number keeps their
            // ids distinct.
            ImGui::PushID(n);
            // The group makes the whole row one item, so the hover test after EndGroup also covers
            // the number and the gaps between controls.
            ImGui::BeginGroup();
            // Read before it is cleared below: update may have set it because the region's circle
            // is hovered in the scene, and the number's colour then points to the matching row.
            if (region.highlight) {
                ImGui::Text("%d", n);
            } else {
                ImGui::TextColored(kWhite, "%d", n);
            }
            // Cleared so that the highlight lasts only while something renews it: this row through
            // `hot`, or update through the circle.
            region.highlight = false;
            bool hot = false;
            MirnSameLineColumn(gui_scaled(50));
            ImGui::PushItemWidth(gui_scaled(160));
            ImGui::SliderFloat("##slider_distance", &region.distance, 0.4f, 800.0f, "%.3f", kDistanceFlags);
            // IsItemActive holds the highlight during a drag that has moved off the slider.
            hot |= ImGui::IsItemHovered() || ImGui::IsItemActive();
            ImGui::PopItemWidth();
            MirnSameLineColumn(gui_scaled(220));
            ImGui::PushItemWidth(gui_scaled(84));
            ImGui::SliderFloat("##slider_float", &region.blend, 0.0f, 1.0f, "%.3f");
            hot |= ImGui::IsItemHovered() || ImGui::IsItemActive();
            ImGui::PopItemWidth();
            MirnSameLineColumn(gui_scaled(315));
            const bool remove = ImGui::Button("Delete");
            ImGui::EndGroup();
            hot |= ImGui::IsItemHovered();
            ImGui::PopID();
            // The group and id are already closed, so `continue` leaves Dear ImGui's stacks
            // balanced. `region` must not be used after the erase. The index stays: deleting the
            // second of three regions draws the former third as number 2 next.
            if (remove) {
                regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            region.highlight = hot;
            ++i;
        }
        switch (m.addState) {
            case AddState::Idle:
                // Dear ImGui's Button reports on release by default, while update looks for a
                // press, so the click on "Add" does not also count as the region's first point.
                if (ImGui::Button("Add")) m.addState = AddState::WaitingForStart;
                break;
            // Both waiting states share these controls and differ only in their texts. Moving from
            // the first to the second, and adding the region, happens in update, as does
            // cancelling by right-click or Escape.
            case AddState::WaitingForStart:
            case AddState::WaitingForEnd: {
                const bool start = m.addState == AddState::WaitingForStart;
                ImGui::SetTooltip(start ? "Click to add adjustment region start position%s"
                                        : "Click to add adjustment region end position%s",
                                  loading_dots_spaced());
                ImGui::TextColored(kWhite, "Adding region%s", loading_dots());
                MirnSameLineColumn(gui_scaled(140));
                if (ImGui::Button("Cancel")) m.addState = AddState::Idle;
                tooltip_if_last_item_hovered(start ? "Right-click or escape can also be used to cancel"
                                                   : "Or use right click or escape to cancel");
                break;
            }
        }
        ImGui::TreePop();
    }

    if (ImGui::TreeNode("Preview Depthmap Mod")) {
        ImGui::TextUnformatted("Red = depth, green = weight");
        if (m.texture.valid()) {
            // Half the width as height matches the 64 x 32 map. The texture holds the last upload,
            // so an edit made in this frame shows only after update has rebuilt the map.
            const float width = gui_scaled(140 + 235);
            // Flipped: the map's first row is straight down, the image's top shows straight up.
            ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(m.texture.id())),
                         ImVec2(width, width / 2), ImVec2(0, 1), ImVec2(1, 0));
        }
        ImGui::TreePop();
    }
    ImGui::TreePop();
}

}  // namespace Mirn
