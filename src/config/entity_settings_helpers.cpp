/*
 * Turns settings enums into display text, and searches, walks and builds the scene and entity
 * trees inside a project's settings. The name functions share one pattern: a fixed table of
 * strings is handed with the value to enum_display_name. Entity lookup runs EntitySettingsIterator
 * over the tree of one scene after another, parents before their children. The find functions and
 * the iterator return pointers into the project's own vectors, so those pointers last only until
 * the vector holding the record is resized or destroyed. The builders take ownership of root
 * entities and number the resulting scenes from zero.
 */
#include "config/entity_settings_helpers.h"

#include "common/display_names.h"
#include "utils/checked_cast.h"

namespace Mirn {

// The table holds only strings, so position is the only link between a name and an enum value;
// here and in the functions below, reordering the enum means reordering the table.
const char* hmd_selection_display_name(Config::HmdSelection value) {
    static const char* const names[] = {"Any", "Oculus", "OpenVR", "OpenXR", "None"};
    return enum_display_name(value, names);
}

const char* rendering_mode_display_name(Config::RenderingMode value) {
    static const char* const names[] = {"Single Projection", "Separate Projections", "Cylindrical", "Dome"};
    return enum_display_name(value, names);
}

const char* separate_projection_layout_display_name(Config::SeparateProjectionLayout value) {
    static const char* const names[] = {"Horizontal (curved wall)", "Vertical (tunnel)", "Custom Layout", "Identical",
                                        "Individual"};
    return enum_display_name(value, names);
}

const char* gui_color_mode_display_name(Config::GuiColorMode value) {
    static const char* const names[] = {"Mirn Accent", "Monochrome"};
    return enum_display_name(value, names);
}

const char* scroll_mode_display_name(Config::ScrollMode value) {
    static const char* const names[] = {"Mouse", "Trackpad"};
    return enum_display_name(value, names);
}

const char* hmd_tracking_universe_origin_display_name(Config::HmdTrackingUniverseOrigin value) {
    static const char* const names[] = {"Standing", "Seated"};
    return enum_display_name(value, names);
}

const char* dome_calibration_dictionary_display_name(Config::DomeCalibrationDictionary value) {
    static const char* const names[] = {"4x4", "5x5", "6x6", "7x7", "36h10 (Apriltag)"};
    return enum_display_name(value, names);
}

const char* model_light_source_characteristic_display_name(Config::ModelLightSourceCharacteristic value) {
    static const char* const names[] = {"Directional", "Point", "Spot"};
    return enum_display_name(value, names);
}

const char* cubemap_view_mode_display_name(Config::CubemapViewMode value) {
    static const char* const names[] = {"None", "Flat Projection", "Cube"};
    return enum_display_name(value, names);
}

const char* cubemap_flat_projection_display_name(Config::CubemapFlatProjection value) {
    static const char* const names[] = {"Cubemap", "Equirect", "Cylindrical"};
    return enum_display_name(value, names);
}

const char* particle_render_mode_display_name(Config::ParticleRenderMode value) {
    static const char* const names[] = {"Points", "Quads"};
    return enum_display_name(value, names);
}

const char* particle_quad_texture_type_display_name(Config::ParticleQuadTextureType value) {
    static const char* const names[] = {"Feathered Circle", "Fire"};
    return enum_display_name(value, names);
}

// Matches on the stored scene_id, not on the position in the vector, so ids may have gaps. With
// duplicate ids the first scene wins; null when none matches.
Config::SceneSettings* find_scene_settings(Config::ProjectSettings& project, int32_t sceneId) {
    for (Config::SceneSettings& scene : project.scene_manager.scenes) {
        if (scene.scene_id == sceneId) return &scene;
    }
    return nullptr;
}

const Config::SceneSettings* find_scene_settings(const Config::ProjectSettings& project, int32_t sceneId) {
    // The cast selects the non-const overload, without which this function would call itself
    // forever. That overload only reads, and const returns with the result.
    return find_scene_settings(const_cast<Config::ProjectSettings&>(project), sceneId);
}

Config::EntitySettings* find_entity_settings(Config::ProjectSettings& project, const Uuid& uuid) {
    for (Config::SceneSettings& scene : project.scene_manager.scenes) {
        for (Config::EntitySettingsIterator it(&scene.root_entity); it.current(); it.next()) {
            if (it.current()->uuid == uuid) return it.current();
        }
    }
    return nullptr;
}

// Copies placement fields only; the record's uuid and children stay as they were.
void write_template_placement(Config::EntitySettings& record, const Config::TemplateEntitySettings& placement) {
    record.position = placement.position;
    record.rotation = placement.rotation;
    record.rotation_order = placement.rotation_order;
    record.pre_rotation = placement.pre_rotation;
    record.pre_rotation_order = placement.pre_rotation_order;
    record.scale = placement.scale;
    record.lock_scale = placement.lock_scale;
    record.disabled = placement.disabled;
}

namespace Config {

// Clearing the stack lets an iterator be restarted in the middle of a walk. A null root gives a
// walk that is already finished.
void EntitySettingsIterator::begin(EntitySettings* root) {
    current_ = root;
    stack_.clear();
}

// Depth-first step without recursion. For a root with children A, B, C, where A has child A1, the
// first call stacks C then B and moves to A; the next calls give A1, B, C, then null. The stack
// holds addresses of siblings still to visit, so children vectors must not be resized during the
// walk.
void EntitySettingsIterator::next() {
    if (current_ == nullptr) return;
    std::vector<EntitySettings>& children = current_->children;
    const int32_t count = MIRN_CAST(int32_t, children.size());
    if (count > 0) {
        // The second child ends on top, so the children come out in order.
        for (int32_t i = count - 1; i >= 1; --i) stack_.push_back(&children[MIRN_CAST(size_t, i)]);
        current_ = &children[0];
        return;
    }
    if (stack_.empty()) {
        current_ = nullptr;
        return;
    }
    current_ = stack_.back();
    stack_.pop_back();
}

void migrate_plugin_dll_path(ProjectSettings* project) {
    // Clearing the single path after the append makes a second call return here, so the path is
    // not appended twice.
    if (project->plugin_dll_path.empty()) return;
    project->plugin_dll_paths.push_back(project->plugin_dll_path);
    project->plugin_dll_path.clear();
}

ProjectSettings project_with_scenes(std::vector<EntitySettings> roots, const ProjectSettings& base) {
    ProjectSettings project = base;
    project.scene_manager.scenes.clear();
    const int32_t count = MIRN_CAST(int32_t, roots.size());
    for (int32_t k = 0; k < count; ++k) {
        SceneSettings scene;
        scene.scene_id = k;
        scene.uuid = Uuid::generate();
        scene.root_entity = std::move(roots[MIRN_CAST(size_t, k)]);
        project.scene_manager.scenes.push_back(std::move(scene));
    }
    // Ids run from 0 to count - 1, so count is the first free one: three roots get 0, 1, 2 and the
    // next id is 3. No roots gives no scenes and next id 0.
    project.scene_manager.next_scene_id = count;
    project.is_recorded = true;
    return project;
}

ProjectSettings project_with_scene(EntitySettings root, const ProjectSettings& base) {
    std::vector<EntitySettings> roots;
    // Moved in with push_back because a braced initializer list would copy the whole entity tree.
    roots.push_back(std::move(root));
    return project_with_scenes(std::move(roots), base);
}

}  // namespace Config

}  // namespace Mirn
