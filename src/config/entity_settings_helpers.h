#pragma once
// Hand-written companions of the generated entity and project records: the display names that
// the settings panels show for enumeration values, a walk over an entity settings tree, lookups
// and builders of project scene records. (The application settings' upgrade is in
// config/application_settings.h; the rotation constructors in math/rotation.h; the degree and
// radian vectors in math/vec_ops.h.) Plain functions on values; any thread.

#include <cstdint>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "generated_settings/template_settings.h"

namespace Mirn {

// Display names; a value outside the enumeration is fatal ("Invalid enum value").
const char* hmd_selection_display_name(Config::HmdSelection value);  // "Any", "Oculus", "OpenVR", "OpenXR", "None"
const char* rendering_mode_display_name(Config::RenderingMode value);
const char* separate_projection_layout_display_name(Config::SeparateProjectionLayout value);
const char* gui_color_mode_display_name(Config::GuiColorMode value);
const char* scroll_mode_display_name(Config::ScrollMode value);
const char* hmd_tracking_universe_origin_display_name(Config::HmdTrackingUniverseOrigin value);
const char* dome_calibration_dictionary_display_name(Config::DomeCalibrationDictionary value);
const char* model_light_source_characteristic_display_name(Config::ModelLightSourceCharacteristic value);
const char* cubemap_view_mode_display_name(Config::CubemapViewMode value);
const char* cubemap_flat_projection_display_name(Config::CubemapFlatProjection value);
const char* particle_render_mode_display_name(Config::ParticleRenderMode value);
const char* particle_quad_texture_type_display_name(Config::ParticleQuadTextureType value);

// The first scene record of the project with that scene_id, or null.
Config::SceneSettings* find_scene_settings(Config::ProjectSettings& project, int32_t sceneId);
const Config::SceneSettings* find_scene_settings(const Config::ProjectSettings& project, int32_t sceneId);

// The record of entity `uuid` in `project`'s scenes (scene roots included), null when there is none.
Config::EntitySettings* find_entity_settings(Config::ProjectSettings& project, const Uuid& uuid);

// What a template entry places of an entity (position, rotations, scale, its lock, the switch)
// written into the entity's record.
void write_template_placement(Config::EntitySettings& record, const Config::TemplateEntitySettings& placement);

namespace Config {

// Walks an entity settings tree depth first, parent before children, children in order:
//   for (EntitySettingsIterator it(root); it.current(); it.next()) ...
class EntitySettingsIterator {
public:
    EntitySettingsIterator() = default;
    explicit EntitySettingsIterator(EntitySettings* root) { begin(root); }
    void begin(EntitySettings* root);
    void next();
    EntitySettings* current() const { return current_; }

private:
    EntitySettings* current_ = nullptr;
    std::vector<EntitySettings*> stack_;
};

// An older project names one plug-in library: a non-empty plugin_dll_path moves to the end of
// plugin_dll_paths and is emptied.
void migrate_plugin_dll_path(ProjectSettings* project);

// A copy of `base` whose scenes are exactly the given roots (taken over): scene k has scene_id
// k and a fresh uuid; next_scene_id is the number of roots and is_recorded is set. The project
// files of recordings are made this way.
ProjectSettings project_with_scenes(std::vector<EntitySettings> roots, const ProjectSettings& base);
ProjectSettings project_with_scene(EntitySettings root, const ProjectSettings& base);

}  // namespace Config

}  // namespace Mirn
