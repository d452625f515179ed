// The output alignment's property GUI: enabling, "Snap to Output", "Auto-Layout" (rectangle packing
// of the children's output rectangles with stb_rect_pack) and one editor per child.

#include <imgui.h>
#include <stb_rect_pack.h>

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "entity/output_alignment/output_alignment_impl.h"
#include "generated_settings/entity_settings.h"
#include "gui/imgui_user.h"

namespace Mirn {

namespace {

constexpr const char* kDocs = "remote.md#output-alignment-streamer-side";
constexpr int32_t kMaxPackedSide = 65535;

}  // namespace

// Raising the width to an even value can make the height odd and the other way round, hence the
// loop. For 1921x1080 at 50 percent the width is 961, so p rises to 962 / 1921 = 50.08; that makes
// the height 541, so p rises to 542 / 1080 = 50.19, where 964x542 is even. After 16 rounds the
// last value is returned even if a side is still odd.
float snap_output_percentage(float percent, float visibleW, float visibleH) {
    // Nothing can be snapped when the crop leaves no visible area, and dividing by it must be
    // avoided; NaN ends here too.
    if (!(visibleW > 0.0f) || !(visibleH > 0.0f)) return percent;
    float p = percent;
    for (int32_t round = 0; round < 16; ++round) {
        const int64_t w = std::llround(double(visibleW) * p / 100.0);
        const int64_t h = std::llround(double(visibleH) * p / 100.0);
        if (w % 2 != 0) {
            p = float(double(w + 1) * 100.0 / visibleW);
        } else if (h % 2 != 0) {
            p = float(double(h + 1) * 100.0 / visibleH);
        } else {
            // Settle on the exact height, unless that would make the width odd again.
            const float exact = float(double(h) * 100.0 / visibleH);
            if (std::llround(double(visibleW) * exact / 100.0) % 2 == 0) p = exact;
            break;
        }
    }
    return p;
}

// All or nothing: positions are written only after every rectangle has found a place, so a failed
// attempt leaves the layout as it was.
bool OutputAlignmentEntity::autoLayout() {
    Impl& m = *impl_;
    const Vec2i out = alignment_output_size(m.engine);
    // Passing false keeps the children's rotation and mirroring, which the collecting call would
    // otherwise reset.
    const std::vector<AlignmentChild> children = collect_alignment_children(*this, false, nullptr);
    std::vector<stbrp_rect> rects;
    bool tooLarge = false;
    for (size_t i = 0; i < children.size(); ++i) {
        const Vec2i size = children[i].outputSize;
        if (size.x > kMaxPackedSide || size.y > kMaxPackedSide) tooLarge = true;
        stbrp_rect r{};
        // The id ties a rectangle to its child, so the result can be assigned without relying on
        // the order of the rectangles.
        r.id = static_cast<int>(i);
        // A crop of more than the whole source gives a negative size, which becomes 0 here.
        r.w = std::clamp(size.x, 0, kMaxPackedSide);
        r.h = std::clamp(size.y, 0, kMaxPackedSide);
        rects.push_back(r);
    }
    if (tooLarge || out.x <= 0 || out.y <= 0 || rects.empty()) {
        m.autoLayoutFailed = true;
        return false;
    }
    // The context refers to this array, so it must live until packing is done. With at least as
    // many nodes as the target is wide the library places to the pixel; wider outputs than 8192
    // are packed in coarser steps.
    std::vector<stbrp_node> nodes(8192);
    stbrp_context context;
    stbrp_init_target(&context, out.x, out.y, nodes.data(), static_cast<int>(nodes.size()));
    if (!stbrp_pack_rects(&context, rects.data(), static_cast<int>(rects.size()))) {
        m.autoLayoutFailed = true;
        return false;
    }
    m.autoLayoutFailed = false;
    for (const stbrp_rect& r : rects) {
        if (r.was_packed) children[static_cast<size_t>(r.id)].data->position_px = Vec2i{r.x, r.y};
    }
    return true;
}

void OutputAlignmentEntity::doDrawGuiProperties(GuiParameters*) {
    Impl& m = *impl_;
    if (getSettings() == nullptr || m.engine == nullptr || !*m.engine) return;
    Config::OutputAlignmentSettings& settings = getSettings()->typeData.output_alignment();
    const WidgetServices& services = m.engine->widgetServices();

    ImGui::Checkbox("Enabled", &m.enabled);
    ImGui::SameLine();
    MirnHelpMarker(services, kDocs, "%s", "Lock the fps camera to only show the output alignment");
    ImGui::Checkbox("Snap to Output", &settings.snapToOutputPixels);
    ImGui::SameLine();
    MirnHelpMarker(services, kDocs, "%s", "Snap to even pixels of output resolution, e.g. useful when having multiple focus regions");

    // Taken before the edits below, so outputSize shows the values from the start of this call.
    std::vector<AlignmentChild> children = collect_alignment_children(*this, false, nullptr);
    const Vec2i out = alignment_output_size(m.engine);
    if (children.size() < 2) {
        ImGui::BeginDisabled();
        ImGui::Button("Auto-Layout");
        ImGui::EndDisabled();
    } else {
        // autoLayout collects its own list but writes to the same settings, so the rows below show
        // the new positions at once.
        if (ImGui::Button("Auto-Layout")) autoLayout();
        if (ImGui::IsItemHovered()) {
            ImGui::SetTooltip("Attempt to automatically layout all children (can fail, eg if the resolution is too small)");
        }
        // The message stays until another attempt succeeds.
        if (m.autoLayoutFailed) {
            ImGui::SameLine();
            ImGui::TextColored(ImVec4(1, 0, 0, 1), "Auto-Layout failed: videos do not fit in the output resolution (%dx%d)",
                               out.x, out.y);
        }
    }

    for (AlignmentChild& c : children) {
        Config::OutputAlignmentData& data = *c.data;
        const std::string name = c.entity->getName();
        // All rows share the label "OutputAlignment". The entity's address keeps their widgets
        // apart, and a row stays open when its video id changes.
        ImGui::PushID(c.entity);
        bool open = false;
        if (c.focusRegion) {
            const Vec2i size = c.stream->typeData.video.capture.implData.clone().focus_region.size;
            open = name.empty() ? ImGui::TreeNodeEx("OutputAlignment", ImGuiTreeNodeFlags_DefaultOpen, "Focus region %i at %i, %i (%ix%i)",
                                                    data.id, data.position_px.x, data.position_px.y, size.x, size.y)
                                : ImGui::TreeNodeEx("OutputAlignment", ImGuiTreeNodeFlags_DefaultOpen,
                                                    "Focus region %i: %s at %i, %i (%ix%i)", data.id, name.c_str(),
                                                    data.position_px.x, data.position_px.y, size.x, size.y);
        } else {
            open = name.empty() ? ImGui::TreeNodeEx("OutputAlignment", ImGuiTreeNodeFlags_DefaultOpen, "Child %i at %i, %i (%ix%i)",
                                                    data.id, data.position_px.x, data.position_px.y, c.rotatedSource.x,
                                                    c.rotatedSource.y)
                                : ImGui::TreeNodeEx("OutputAlignment", ImGuiTreeNodeFlags_DefaultOpen,
                                                    "Child %i: %s at %i, %i (%ix%i)", data.id, name.c_str(),
                                                    data.position_px.x, data.position_px.y, c.rotatedSource.x,
                                                    c.rotatedSource.y);
        }
        if (open) {
            // Typing a number can go past the slider limits. The next update puts that right: out
            // of range counts as unassigned, and a duplicate is replaced for the later child.
            if (!c.focusRegion) ImGui::DragInt("Id", &data.id, 0.01f, 1, 255, "%d");
            // Equal limits of 0 mean no limits, so negative positions are possible. The widget
            // writes y through the pointer to x and needs the two to lie next to each other.
            if (ImGui::DragInt2("Position", &data.position_px.x, 0.1f, 0, 0, "%d px") && settings.snapToOutputPixels) {
                // Moves an odd value up to the next even one: 5 becomes 6 and -3 becomes -2.
                data.position_px.x += data.position_px.x & 1;
                data.position_px.y += data.position_px.y & 1;
            }
            const float visibleW = float(c.rotatedSource.x) * (1.0f - c.rotatedCropW);
            const float visibleH = float(c.rotatedSource.y) * (1.0f - c.rotatedCropH);
            float p = data.scale * 100.0f;
            if (data.mode == Config::ViewFixedMode::pixels) {
                int size[2] = {c.outputSize.x, c.outputSize.y};
                const int before[2] = {size[0], size[1]};
                if (ImGui::DragInt2("Size", size, 0.1f, 1, 12000, "%i px")) {
                    // There is one scale for both sides, so the side that was edited sets it and
                    // the other follows; width wins if both changed. For a visible width of 1920,
                    // entering 960 gives 50 percent.
                    if (size[0] != before[0] && visibleW > 0.0f) p = float(size[0]) * 100.0f / visibleW;
                    else if (size[1] != before[1] && visibleH > 0.0f) p = float(size[1]) * 100.0f / visibleH;
                }
            } else {
                ImGui::DragFloat("Scale", &p, 0.01f, 1.0f, 1000.0f, "%.2f%%");
            }
            // Unlike the position, the scale is snapped on each pass while the row is open, not
            // just after an edit.
            if (settings.snapToOutputPixels) p = snap_output_percentage(p, visibleW, visibleH);
            data.scale = p / 100.0f;
            int mode = data.mode == Config::ViewFixedMode::pixels ? 0 : 1;
            const char* modes[] = {"Pixels", "Percent"};
            if (ImGui::Combo("Scale Mode", &mode, modes, 2)) {
                data.mode = mode == 0 ? Config::ViewFixedMode::pixels : Config::ViewFixedMode::percent;
            }
            // Not offered for a focus region, because doUpdate overwrites both values with those
            // of the video it shares an id with.
            if (!c.focusRegion) {
                int rot = static_cast<int>(data.rot) & 3;
                const char* rotations[] = {"0\xC2\xB0", "90\xC2\xB0", "180\xC2\xB0", "270\xC2\xB0"};
                if (ImGui::Combo("Rotation", &rot, rotations, 4)) data.rot = static_cast<Config::RotationSetting>(rot);
                ImGui::Checkbox("Mirror", &data.mirror);
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    // What the packer it hosts is doing: the resolutions and each packed video's share and crop.
    if (m.packer) m.packer.drawGui();
}

}  // namespace Mirn
