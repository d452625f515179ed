/*
 * Fills a registry with one entry per built-in entity kind, linking the enumeration value and type
 * name to a function that makes the entity. The create functions share one signature, so the
 * registry can treat classes alike although their own create functions take no application kind.
 * Registration only stores these functions; an entity comes into being when one is called later
 * with an engine and a settings record. Two kinds are listed with a null create function, so code
 * that looks a kind up must check before calling.
 */
#include "engine/assembly/builtin_kinds.h"

#include "entity/calibration_sphere/calibration_sphere.h"
#include "entity/encoder_test/encoder_test.h"
#include "entity/entity.h"
#include "entity/external_scene/external_scene.h"
#include "entity/flexbox/flexbox.h"
#include "entity/follow_hmd/follow_hmd.h"
#include "entity/gltf_model/gltf_model.h"
#include "entity/gltf_model/model_light_source.h"
#include "entity/im_draw_test/im_draw_test.h"
#include "entity/image/image.h"
#include "entity/obj_model/obj_model.h"
#include "entity/output_alignment/output_alignment_entity.h"
#include "entity/panorama/panorama_video.h"
#include "entity/particle_system/particle_system.h"
#include "entity/placeholder_entity.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/remote_stitched_video/remote_stitched_video.h"
#include "entity/remote_streamer/remote_streamer.h"
#include "entity/scene_camera/cubemap.h"
#include "entity/scene_camera/persistence_map.h"
#include "entity/scene_camera/virtual_camera.h"
#include "entity/scene_mirror/scene_mirror.h"
#include "entity/streamer_configurator/streamer_configurator.h"
#include "entity/text/text.h"
#include "entity/video_composition/video_composition.h"
#include "generated_settings/entity_settings.h"
#include "utils/log.h"

namespace Mirn {

namespace {

using Config::EntityType;

// Builds the base class itself for the plain "entity" kind, with no create function in between.
// The application kind stays unnamed because it is there only to match the common signature.
std::unique_ptr<Entity> make_entity(Engine* engine, Config::EntitySettings* settings, ApplicationType) {
    return std::make_unique<Entity>(engine, settings);
}

// Does the same as make_kind would for this class: the result of its create function is handed to
// the caller as an owning pointer to the base class.
std::unique_ptr<Entity> make_panorama_video(Engine* engine, Config::EntitySettings* settings, ApplicationType) {
    return PanoramaVideo::create(engine, settings);
}

std::unique_ptr<Entity> make_remote_streamer(Engine* engine, Config::EntitySettings* settings, ApplicationType) {
    return RemoteStreamer::create(engine, settings);
}

std::unique_ptr<Entity> make_remote_stitched_video(Engine* engine, Config::EntitySettings* settings, ApplicationType) {
    return RemoteStitchedVideo::create(engine, settings);
}

std::unique_ptr<Entity> make_streamer_configurator(Engine* engine, Config::EntitySettings* settings, ApplicationType) {
    return StreamerConfigurator::create(engine, settings);
}

std::unique_ptr<Entity> make_text(Engine* engine, Config::EntitySettings* settings, ApplicationType) {
    return Text::create(engine, settings);
}

std::unique_ptr<Entity> make_particle_system(Engine* engine, Config::EntitySettings* settings, ApplicationType) {
    return ParticleSystem::create(engine, settings);
}

// Makes one create function per class. Kind must have a static create taking the engine and the
// settings, with a result that converts to std::unique_ptr<Entity>; a class without it fails to
// compile at its row of the table. Ownership moves to the caller.
template <typename Kind>
std::unique_ptr<Entity> make_kind(Engine* engine, Config::EntitySettings* settings, ApplicationType) {
    return Kind::create(engine, settings);
}

// The one create function here that looks at the application kind, which is why it cannot be a
// make_kind instance.
std::unique_ptr<Entity> make_output_alignment(Engine* engine, Config::EntitySettings* settings,
                                              ApplicationType appKind) {
    // Only a warning: the entity is made all the same, so a project that contains one still gets
    // it in another application.
    if (appKind != ApplicationType::Streamer) MIRN_LOG_WARN("The Output Alignment entity is for Streamer only");
    return OutputAlignmentEntity::create(engine, settings);
}

// The part of an entry that differs by hand from kind to kind. The loop below adds the rest, so a
// new kind needs just one row with these three values.
struct BuiltInEntityKind {
    EntityType type;
    // Points to a string literal in the table, so it outlives the local array.
    const char* typeName;
    // Null for a kind that makes no entity.
    EntityKindInfo::Create create;
};

}  // namespace

void register_builtin_entity_kinds(EntityKindRegistry& registry) {
    // The make_kind rows and the named functions are interchangeable for the registry: each is a
    // plain function pointer converted to the create type.
    const BuiltInEntityKind kinds[] = {
        {EntityType::entity, "entity", make_entity},
        {EntityType::panorama_video, "panorama_video", make_panorama_video},
        {EntityType::model, "model", make_kind<ObjModel>},
        {EntityType::gltf_model, "gltf_model", make_kind<GltfModel>},
        {EntityType::model_light_source, "model_light_source", make_kind<ModelLightSource>},
        {EntityType::image, "image", make_kind<Image>},
        {EntityType::text, "text", make_text},
        {EntityType::equirectangular_image, "equirectangular_image", make_kind<EquirectangularImage>},
        {EntityType::im_draw_test, "im_draw_test", make_kind<ImDrawTest>},
        {EntityType::encoder_test, "encoder_test", make_kind<EncoderTest>},
        {EntityType::calibration_sphere, "calibration_sphere", make_kind<CalibrationSphere>},
        {EntityType::scene_mirror, "scene_mirror", make_kind<SceneMirror>},
        {EntityType::virtual_camera, "virtual_camera", make_kind<VirtualCamera>},
        {EntityType::video_composition, "video_composition", make_kind<VideoComposition>},
        {EntityType::output_alignment, "output_alignment", make_output_alignment},
        {EntityType::plugin_entity, "plugin_entity", make_plugin_entity},
        {EntityType::remote_streamer, "remote_streamer", make_remote_streamer},
        {EntityType::streamer_configurator, "streamer_configurator", make_streamer_configurator},
        {EntityType::cubemap, "cubemap", make_kind<Cubemap>},
        {EntityType::realtime_audio_receiver, "realtime_audio_receiver", nullptr},
        {EntityType::particle_system, "particle_system", make_particle_system},
        {EntityType::follow_hmd, "follow_hmd", make_kind<FollowHmd>},
        {EntityType::remote_stitched_video, "remote_stitched_video", make_remote_stitched_video},
        {EntityType::flexbox, "flexbox", make_kind<Flexbox>},
        {EntityType::flexbox_group, "flexbox_group", make_kind<FlexboxGroup>},
        {EntityType::external_scene, "external_scene", make_kind<ExternalScene>},
        {EntityType::persistence_map, "persistence_map", make_kind<PersistenceMap>},
        {EntityType::texture_export, "texture_export", nullptr},
    };
    for (const BuiltInEntityKind& k : kinds) {
        // The display name is looked up from the enumeration value instead of being written in the
        // table, so it cannot drift from what entity_kind_display_name gives elsewhere. The fourth
        // value is the same empty string for every built-in kind. The values are matched by
        // position, so their order must follow the members of EntityKindInfo.
        registry.add(EntityKindInfo{k.type, k.typeName, entity_kind_display_name(k.type), std::string(), k.create});
    }
}

// Has external linkage, unlike the other create functions, because the header offers it beyond
// this table. It accepts the application kind to fit the signature and ignores it, so plug-in
// entities are made alike in every application.
std::unique_ptr<Entity> make_plugin_entity(Engine* engine, Config::EntitySettings* settings, ApplicationType) {
    return PluginEntity::New::create(engine, settings, false);
}

}  // namespace Mirn
