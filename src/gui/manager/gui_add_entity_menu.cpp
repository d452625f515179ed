// The add-entity menu: the entity kinds a user can add under an entity, each with its starting
// settings, drawn inside the caller's menu or popup.

#include <imgui.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/entity_factory.h"
#include "entity/entity_kind_info.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "gui/manager/gui_entity_editor.h"
#include "gui/widget_services.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"

namespace Mirn {

namespace {

using Config::EntitySettings;
using Config::EntityType;

// Who may see an entry.
enum class Shown { always, operatorOrStreamer, operatorOnly, streamerOnly };

// The table below fills this struct by position, so the order of the fields is part of its
// contract. Trailing fields that a row leaves out take the defaults given here; a new field
// belongs at the end and needs a default.
struct AddEntry {
    const char* label;  // icon glyph, then the text
    EntityType type;
    const char* help;  // documentation page, or null
    Shown shown = Shown::always;
    // The reason shown for the disabled entry comes from one_per_scene_tooltip, which has to know
    // the type of each entry that sets this.
    bool onePerScene = false;      // disabled while the active scene has one
    bool separatorBefore = false;  // a separator is drawn before the entry
    // Runs after the type has been set on the record. Null means the record keeps its defaults
    // apart from the type.
    std::function<void(EntitySettings&)> start = nullptr;  // the starting fields beyond the type
};

// Places the entity three units along the negative z axis at unit scale, the start for flat
// pictures and flat videos.
void flat_in_front(EntitySettings& s) {
    s.position = Vec3{0, 0, -3};
    s.scale = Vec3{1, 1, 1};
}
void streamer_panel(EntitySettings& s) {
    s.position = Vec3{1.4f, 0.6f, -2};
    s.scale = Vec3{0.5f, 0.5f, 0.5f};
}
// The video entries share one entity type and differ only in pv.type, so each gets its own start
// function from here.
std::function<void(EntitySettings&)> video_of(Config::PanoramaVideoType type, bool inFront) {
    // Captures by value, since the function is stored in the static table and outlives this call.
    return [type, inFront](EntitySettings& s) {
        s.typeData.panorama_video().pv.type = type;
        if (inFront) flat_in_front(s);
    };
}

// The rows are drawn in table order, so moving one moves its menu entry. To add a kind, add a row;
// the drawing code needs no change unless the entry is limited to one per scene.
const std::vector<AddEntry>& add_entries() {
    using PV = Config::PanoramaVideoType;
    // Built on the first call and kept for the whole run. Glyph and text are separate literals
    // because a hex escape takes in all hex digits that follow: in "\xA1Entity" the E would become
    // part of the escape.
    static const std::vector<AddEntry> entries = {
        {"\xEE\x81\xA1" "Entity", EntityType::entity, "scenes.md#scenes-and-entities"},
        {"\xEF\x85\x92" "2D Video", EntityType::panorama_video, "panoramas.md#panorama-videos",
         Shown::always, false, true, video_of(PV::flat_video_config, true)},
        {"\xEE\xA1\xB7" "Equirectangular Video", EntityType::panorama_video, nullptr, Shown::always, false, false,
         video_of(PV::equirectangular_video_config, false)},
        {"\xEE\x90\x8E" "Stitched Video", EntityType::panorama_video,
         "panoramas.md#panorama-videos", Shown::always, false, false,
         video_of(PV::panorama_video_config, false)},
        {"\xEE\xA1\xBC" "2D Image", EntityType::image, "scenes.md#pictures-and-test-entities",
         Shown::always, false, false, flat_in_front},
        {"\xEE\xA1\xB7" "Equirectangular Image", EntityType::equirectangular_image, nullptr},
        {"\xEE\xA0\x9D" "Encoder Test", EntityType::encoder_test,
         "scenes.md#pictures-and-test-entities", Shown::always, false, true},
        {"\xEF\x86\xB3" "Model", EntityType::gltf_model, "scenes.md#gltf-models"},
        {"\xEE\xA3\x8F" "Model Light Source", EntityType::model_light_source, nullptr},
        {"\xEE\xA3\x80" "Scene Mirror", EntityType::scene_mirror,
         "scenes.md#external-scenes-scene-mirrors-and-follow-hmd-groups"},
        {"\xEE\xA2\x84" "External Scene", EntityType::external_scene,
         "scenes.md#external-scenes-scene-mirrors-and-follow-hmd-groups"},
        {"\xEF\x80\xB1" "Text", EntityType::text, "scenes.md#panorama-videos-text-and-particles", Shown::always,
         false, false, [](EntitySettings& s) { s.position.z = -0.5f; }},
        {"\xEE\xA3\xAC" "Virtual Camera", EntityType::virtual_camera,
         "scenes.md#scene-cameras", Shown::always, false, true},
        {"\xEE\xA0\xBC" "Virtual Cubemap Camera", EntityType::cubemap, nullptr},
        {"\xEE\xA2\x8C" "Persistence Map", EntityType::persistence_map, nullptr},
        {"\xEF\x80\x8B" "Flexbox", EntityType::flexbox, "scenes.md#flexbox",
         Shown::always, true},
        {"\xEF\x80\x8B" "Flexbox Group", EntityType::flexbox_group,
         "scenes.md#flexbox"},
        {"\xEF\x80\x89" "Video Composition", EntityType::video_composition,
         "scenes.md#pictures-and-test-entities"},
        {"\xEE\xA3\xB8" "Remote Streamer", EntityType::remote_streamer,
         "remote.md#the-remote-streamer-entity", Shown::operatorOrStreamer, false, true,
         streamer_panel},
        {"\xEE\x83\x9D" "Remote Stitched Video", EntityType::remote_stitched_video,
         "panoramas.md#remote-stitched-videos", Shown::operatorOrStreamer},
        {"\xEE\xA2\x99" "Streamer Configurator", EntityType::streamer_configurator,
         "configurator.md#on-the-station", Shown::operatorOnly, false,
         false, streamer_panel},
        {"\xEE\x90\xAB" "Output Alignment", EntityType::output_alignment,
         "remote.md#output-alignment-streamer-side", Shown::streamerOnly, true},
        {"\xEF\x81\xAE" "Follow HMD", EntityType::follow_hmd, "scenes.md#external-scenes-scene-mirrors-and-follow-hmd-groups",
         Shown::always, false, true},
        {"\xEE\xA1\xB7" "Calibration Sphere", EntityType::calibration_sphere, nullptr, Shown::always, false, true},
    };
    return entries;
}

// Decides by application kind alone. Each enumerator has a case; the final false hides an entry
// whose value matches none of them.
bool is_shown(Shown shown, ApplicationType kind) {
    switch (shown) {
        case Shown::always: return true;
        case Shown::operatorOrStreamer: return kind == ApplicationType::Player || kind == ApplicationType::Streamer;
        case Shown::operatorOnly: return kind == ApplicationType::Player;
        case Shown::streamerOnly: return kind == ApplicationType::Streamer;
    }
    return false;
}

void menu_separator() {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}

// True when an entity of the kind stands anywhere in the tree (its record says so).
bool tree_has_kind(const Entity* entity, EntityType type) {
    // A null root, as when there is no active scene, counts as a tree without the kind, which
    // leaves the one-per-scene entries enabled.
    if (entity == nullptr) return false;
    // An entity without a record cannot match, but its children are still searched. The walk is
    // depth-first and ends at the first hit.
    if (entity->getSettings() != nullptr && entity->getSettings()->type == type) return true;
    for (const std::unique_ptr<Entity>& child : entity->getChildren()) {
        if (tree_has_kind(child.get(), type)) return true;
    }
    return false;
}

// Called for each table entry but shown only for disabled ones, so the second text is never seen
// for kinds without the limit. A third limited kind needs a text of its own here.
const char* one_per_scene_tooltip(EntityType type) {
    return type == EntityType::flexbox ? "Only allowed to have one flexbox entity in each scene."
                                       : "Only allowed to have one output alignment entity in each scene.";
}

}  // namespace

// Called once per frame while the menu is open. Returns the new entity in the frame in which an
// entry is activated and null in the others; the parent owns the entity, so the caller must not
// delete the pointer.
Entity* draw_add_entity_menu(Engine& engine, Entity& parent, const AddEntityItemFunction& item) {
    // An empty item function would throw when called, so it is turned away together with parents
    // that cannot take children.
    if (!can_take_children(parent) || !item) return nullptr;
    const ApplicationType kind = engine.appKind();
    SceneManager& scenes = engine.sceneManager();
    Scene* active = scenes ? scenes.getActiveScene() : nullptr;
    // The one-per-scene test looks at the active scene's whole tree, not just at what lies under
    // parent.
    const Entity* activeRoot = active != nullptr ? active->getRootEntity() : nullptr;
    const WidgetServices& services = engine.widgetServices();

    // Made anew in each call and thrown away unless an entry is chosen.
    EntitySettings record;  // fresh Uuid, accent colour, identity transform
    bool chosen = false;
    auto draw = [&](const char* label, bool enabled, const char* help, const char* disabledTooltip) {
        // item comes first in the condition on purpose. With !chosen in front, the entries after
        // the chosen one would not be drawn in that frame.
        const bool activated = item(label, enabled) && !chosen;
        // Has to follow item directly, because the documentation button below would become the
        // last item and take over the hover test.
        if (!enabled && disabledTooltip != nullptr) tooltip_if_last_item_hovered("%s", disabledTooltip);
        if (help != nullptr) {
            ImGui::SetItemAllowOverlap();  // the documentation button sits on the entry's line
            MirnDocumentationButton(services, help);
        }
        return activated;
    };

    // The loop goes on after a choice so that the menu is drawn complete; chosen makes sure a
    // second activation in the same frame cannot overwrite the record.
    for (const AddEntry& entry : add_entries()) {
        // Tested before the separator, so a hidden entry does not leave its line behind.
        if (!is_shown(entry.shown, kind)) continue;
        if (entry.separatorBefore) menu_separator();
        // The tree is searched only for entries with the limit; for the others the first operand
        // already settles it.
        const bool enabled = !entry.onePerScene || !tree_has_kind(activeRoot, entry.type);
        const bool activated = draw(entry.label, enabled, entry.help, one_per_scene_tooltip(entry.type));
        if (activated) {
            chosen = true;
            record.type = entry.type;
            if (entry.start) entry.start(record);
        }
    }

    // The kinds that loaded plug-ins registered, in their order.
    const std::vector<const EntityKindInfo*> plugins = engine.entityKinds().plugins();
    // Without plug-ins there is no separator either, which avoids a stray line at the end of the
    // menu.
    if (!plugins.empty()) menu_separator();
    for (const EntityKindInfo* info : plugins) {
        const std::string label = "\xEF\x84\xAE" + info->displayName;  // U+F12E
        if (draw(label.c_str(), true, nullptr, nullptr)) {
            chosen = true;
            // All plug-in kinds share this one type. type_id, filled from the registered typeName,
            // tells them apart, while type_name carries the text shown to the user.
            record.type = EntityType::plugin_entity;
            record.typeData.plugin_entity().type_id = info->typeName;
            record.typeData.plugin_entity().type_name = info->displayName;
        }
    }

    // The entity is created only after both loops, so the tree that the one-per-scene test walks
    // does not change while the menu is drawn.
    if (!chosen) return nullptr;
    // The kind's own create function, through the registered kinds (the record has no children).
    std::unique_ptr<Entity> made = instantiate_entity(&engine, &record, kind);
    // A failed creation looks the same to the caller as no choice: null, with the parent
    // unchanged.
    if (!made) return nullptr;
    // The record is moved only here, after instantiate_entity has read it through its address;
    // from this line on it must not be used.
    parent.addChildWithSettings(std::move(made), std::move(record));
    // Reads the last child, which relies on addChildWithSettings appending at the end.
    return parent.getChildren().back().get();
}

}  // namespace Mirn
