#include "entity/entity_factory.h"

#include "entity/entity.h"
#include "entity/placeholder_entity.h"
#include "generated_settings/entity_settings.h"
#include "utils/log.h"

namespace Mirn {

namespace {

std::unique_ptr<Entity> create_for_kind(Engine* engine, Config::EntitySettings* settings, ApplicationType appKind) {
    using Config::EntityType;
    const EntityType kind = settings->type;
    switch (kind) {
        case EntityType::entity: return std::make_unique<Entity>(engine, settings);
        case EntityType::realtime_audio_receiver:
        case EntityType::texture_export: return nullptr;
        case EntityType::output_alignment:
            if (appKind != ApplicationType::Streamer) MIRN_LOG_WARN("The Output Alignment entity is for Streamer only");
            return std::make_unique<PlaceholderEntity>(engine, settings, kind);
        case EntityType::panorama_video:
        case EntityType::model:
        case EntityType::gltf_model:
        case EntityType::model_light_source:
        case EntityType::image:
        case EntityType::text:
        case EntityType::equirectangular_image:
        case EntityType::im_draw_test:
        case EntityType::encoder_test:
        case EntityType::calibration_sphere:
        case EntityType::scene_mirror:
        case EntityType::virtual_camera:
        case EntityType::video_composition:
        case EntityType::plugin_entity:
        case EntityType::remote_streamer:
        case EntityType::streamer_configurator:
        case EntityType::cubemap:
        case EntityType::particle_system:
        case EntityType::follow_hmd:
        case EntityType::remote_stitched_video:
        case EntityType::flexbox:
        case EntityType::flexbox_group:
        case EntityType::external_scene:
        case EntityType::persistence_map: return std::make_unique<PlaceholderEntity>(engine, settings, kind);
    }
    return nullptr;  // a value outside the enumeration
}

}  // namespace

std::unique_ptr<Entity> instantiate_entity(Engine* engine, Config::EntitySettings* settings, ApplicationType appKind) {
    if (settings == nullptr) return nullptr;
    std::unique_ptr<Entity> entity = create_for_kind(engine, settings, appKind);
    if (!entity) return nullptr;
    for (Config::EntitySettings& child : settings->children) {
        std::unique_ptr<Entity> made = instantiate_entity(engine, &child, appKind);
        if (made) entity->addChild(std::move(made));
    }
    return entity;
}

}  // namespace Mirn
