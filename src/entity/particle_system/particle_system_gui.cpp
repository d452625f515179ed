// The particle system's property editor: drags write the settings directly; the colour gradient
// and the size curve are rebuilt at once when edited.

#include <imgui.h>

#include <string>

#include "entity/particle_system/particle_math.h"
#include "entity/particle_system/particle_system.h"
#include "entity/particle_system/particle_system_impl.h"
#include "gui/imgui_user.h"
#include "mirn_rs/random.h"

namespace Mirn {

namespace {

constexpr ImGuiSliderFlags kClamp = 16;
constexpr ImGuiColorEditFlags kColorFlags = 0x50000;

// The position in this list is the stored blend code, 0 to 10, because the combo boxes write the
// picked index straight into the settings. Reordering the names would change what existing
// settings mean.
const char* const kBlendNames[] = {"Zero",      "One",           "Src Color",           "One Minus Src Color",
                                   "Src Alpha", "One Minus Src Alpha", "Dst Alpha",      "One Minus Dst Alpha",
                                   "Dst Color", "One Minus Dst Color", "Src Alpha Saturate"};

Vec4 random_color() {
    using mirn_rs::random::random_f32;
    // Separate declarators are evaluated left to right, so the four draws go to red, green, blue
    // and alpha in a fixed order.
    const float r = random_f32(), g = random_f32(), b = random_f32(), a = random_f32();
    return Vec4{r, g, b, a};
}

// "Add", "Delete First", "Delete Last" and one colour editor per colour ("C1", "C2", ...); the
// deletes act only while more than `keep` colours remain. True when the list changed.
bool color_list_editor(const char* id, std::vector<Vec4>& colors, size_t keep) {
    bool changed = false;
    // The spawn and lifetime lists use the same labels ("Add", "C1"), so each needs its own ID
    // scope to keep ImGui from mixing up their widgets.
    ImGui::PushID(id);
    if (ImGui::Button("Add")) {
        colors.push_back(random_color());
        changed = true;
    }
    ImGui::SameLine();
    // The button comes first in the condition so that it is drawn even when the list is too short
    // to delete from.
    if (ImGui::Button("Delete First") && colors.size() > keep) {
        colors.erase(colors.begin());
        changed = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Delete Last") && colors.size() > keep) {
        colors.pop_back();
        changed = true;
    }
    for (size_t i = 0; i < colors.size(); ++i) {
        const std::string label = "C" + std::to_string(i + 1);
        // The |= does not short-circuit: every colour's editor is drawn even after an earlier one
        // reported a change.
        changed |= MirnColorEdit4(label.c_str(), colors[i], kColorFlags);
    }
    ImGui::PopID();
    return changed;
}

}  // namespace

// Edits the settings in place and mostly leaves it to the next doUpdate or doDraw to notice. The
// lifetime colours and size curve are the exception: doUpdate does not compare them with their
// textures, so an edit has to rebuild those here.
void ParticleSystem::doDrawGuiProperties(GuiParameters*) {
    Config::ParticleSystemSettings* s = particleSettings();
    if (s == nullptr) return;
    Impl& m = *impl_;
    if (ImGui::Button("Re-Init Particles")) reinitialise();
    MirnDragInt("Max Particles", &s->max_particle_count, 10.0f, kMinParticles, kMaxParticles, "%d", kClamp);
    if (ImGui::TreeNode("Spawn / Lifetime")) {
        MirnDragVec3("Position", &s->spawn_point, 0.01f, 0.0f, 0.0f, "%.3f", kClamp);
        // The two radii bound each other: with a maximum of 2 the minimum can be dragged from 0 to
        // 2, and the maximum from the current minimum to 100.
        MirnDragFloat("Radius Min", &s->spawn_radius_min, 0.01f, 0.0f, s->spawn_radius_max, "%.3f", kClamp);
        MirnDragFloat("Radius Max", &s->spawn_radius_max, 0.01f, s->spawn_radius_min, 100.0f, "%.3f", kClamp);
        MirnDragVec3("Initial Speed", &s->initial_speed, 0.01f, 0.0f, 0.0f, "%.3f", kClamp);
        MirnDragFloat("Speed Randomness", &s->initial_speed_random_average, 0.001f, 0.0f, 1000.0f, "%.3f", kClamp);
        MirnDragFloat("Speed Variance", &s->initial_speed_random_variance, 0.001f, 0.0f, 1.0f, "%.3f", kClamp);
        MirnDragFloat("Lifetime Average", &s->lifetime_average, 0.01f, 0.0f, 1000.0f, "%.3f", kClamp);
        MirnDragFloat("Lifetime Variance", &s->lifetime_variance, 0.001f, 0.0f, 1.0f, "%.3f", kClamp);
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Spawn Color")) {
        MirnDragFloat("Cycle Time", &s->spawn_color_cycle_time_s, 0.01f, 0.0f, 1000.0f, "%.02f s", kClamp);
        // The result is not needed, as the spawn colour is worked out from this list on every
        // update.
        color_list_editor("spawn", s->spawn_color, 1);
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Lifetime Color Variability")) {
        // The editor must stay the first operand, so that the list is shown and editable without
        // graphics too; only the texture is skipped then.
        if (color_list_editor("lifetime", s->lifetime_color, 2) && m.graphics) m.buildLifetimeColors(s->lifetime_color);
        ImGui::TreePop();
    }
    // The editor shows five values; a stored curve of another length is edited as five.
    float sizes[5] = {0, 0, 0, 0, 0};
    // Missing values show as 0: a stored curve of 1, 0.5 appears as 1, 0.5, 0, 0, 0. The settings
    // keep their two values until a drag changes something, and then hold all five.
    for (size_t i = 0; i < 5 && i < s->size_over_time.size(); ++i) sizes[i] = s->size_over_time[i];
    if (MirnDragFloat5("Size Over Time", sizes, 0.001f, 0.0f, 1.0f, "%.3f", kClamp)) {
        s->size_over_time.assign(sizes, sizes + 5);
        if (m.graphics) m.buildSizeCurve(s->size_over_time);
    }
    if (ImGui::TreeNode("Update")) {
        // Pausing is part of the running state, not of the settings, so it is written to the Impl.
        checkbox("Pause", &m.paused);
        MirnDragFloat("Drag", &s->drag, 0.001f, 0.0f, 0.0f, "%.3f", kClamp);
        MirnDragFloat("Gravity", &s->gravity, 0.001f, 0.0f, 0.0f, "%.3f", kClamp);
        if (ImGui::TreeNode("Point Forces")) {
            MirnDragFloat("Gravity Factor", &s->attractor_gravity_factor, 0.001f, 0.5f, 4.0f, "%.3f", kClamp);
            // Only noted inside the loop and carried out after it, because erasing at once would
            // shift the elements and invalidate the reference to the one being edited.
            int remove = -1;
            for (size_t i = 0; i < s->attractors.size(); ++i) {
                const std::string n = std::to_string(i + 1);
                if (ImGui::Button(("PF" + n + " Delete").c_str())) remove = static_cast<int>(i);
                Vec4& a = s->attractors[i];
                // The position is edited in a copy, as the fourth component is the strength and
                // has its own drag below.
                Vec3 position{a.x, a.y, a.z};
                if (MirnDragVec3(("PF" + n + " Position").c_str(), &position, 0.01f, 0.0f, 0.0f, "%.3f", kClamp)) {
                    a.x = position.x;
                    a.y = position.y;
                    a.z = position.z;
                }
                MirnDragFloat(("PF" + n + " Force").c_str(), &a.w, 0.01f, 0.0f, 0.0f, "%.3f", kClamp);
            }
            // Done before the size test, so deleting one of five attractors makes the add button
            // usable in the same frame.
            if (remove >= 0) s->attractors.erase(s->attractors.begin() + remove);
            // A list from a file may be longer than five; its extra entries are still listed above
            // and can be deleted, but none can be added.
            if (s->attractors.size() >= static_cast<size_t>(kMaxAttractors)) {
                MirnInactiveButton("Add##attractor");
            } else if (ImGui::Button("Add##attractor")) {
                using mirn_rs::random::random_f32;
                const float x = random_f32() * 2 - 1, y = random_f32() * 2 - 1, z = random_f32() * 2 - 1;
                // Position components lie between -1 and 1, and the strength between -0.1 and 0.1
                // with either sign: a random 0.75 gives (1.5 - 1) * 0.1 = 0.05.
                const float w = (random_f32() * 2 - 1) * 0.1f;
                s->attractors.push_back(Vec4{x, y, z, w});
            }
            ImGui::TreePop();
        }
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Rendering")) {
        static const char* const kModes[] = {"Points", "Quads"};
        int mode = s->render_mode == Config::ParticleRenderMode::points ? 0 : 1;
        if (MirnComboCStrings("Render Mode", &mode, kModes, 2)) {
            s->render_mode = mode == 0 ? Config::ParticleRenderMode::points : Config::ParticleRenderMode::quads;
        }
        // Read after the combo box, so the options below match a newly picked mode at once,
        // although the GPU state follows only at the next update.
        const bool quads = s->render_mode == Config::ParticleRenderMode::quads;
        if (!quads) checkbox("Enable Point Size", &s->point_rendering_point_size_enable);
        if (quads) {
            static const char* const kTextures[] = {"Feathered Circle", "Fire"};
            int type = s->quad_texture_type == Config::ParticleQuadTextureType::fire ? 1 : 0;
            if (MirnComboCStrings("Texture Type", &type, kTextures, 2)) {
                s->quad_texture_type =
                    type == 1 ? Config::ParticleQuadTextureType::fire : Config::ParticleQuadTextureType::feathered_circle;
            }
            if (s->quad_texture_type == Config::ParticleQuadTextureType::feathered_circle) {
                MirnDragFloat("Alpha Feather", &s->texture_feathering, 0.001f, 0.0f, 1.0f, "%.3f", kClamp);
            }
        }
        if (quads || s->point_rendering_point_size_enable) {
            MirnDragFloat("Point Size", &s->point_size, 0.001f, 0.0f, 100.0f, "%.03f", kClamp);
        }
        // Clamped before the combo boxes use the codes as indices into the 11 names: 14 becomes 10
        // and -3 becomes 0. This corrects the stored settings, but only while this section is
        // open, so doDraw clamps for itself.
        s->src_blend_factor = clamp_blend_code(s->src_blend_factor);
        s->dst_blend_factor = clamp_blend_code(s->dst_blend_factor);
        MirnComboCStrings("Blend Src Mode", &s->src_blend_factor, kBlendNames, 11);
        MirnComboCStrings("Blend Dst Mode", &s->dst_blend_factor, kBlendNames, 11);
        ImGui::TreePop();
    }
}

}  // namespace Mirn
