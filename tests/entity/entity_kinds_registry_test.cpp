// The entity kind table the engine is assembled with: each built-in kind's record and what the
// factory makes of it, kinds nobody registered, a plug-in's kind made by the factory, and
// duplicate registrations refused.

#include <gtest/gtest.h>

#include <iterator>

#include "config/log_capture.h"
#include "entity/calibration_sphere/calibration_sphere.h"
#include "entity/encoder_test/encoder_test.h"
#include "entity/entity_factory.h"
#include "entity/entity_kind_info.h"
#include "entity/external_scene/external_scene.h"
#include "entity/flexbox/flexbox.h"
#include "entity/follow_hmd/follow_hmd.h"
#include "entity/gltf_model/gltf_model.h"
#include "entity/gltf_model/model_light_source.h"
#include "entity/im_draw_test/im_draw_test.h"
#include "entity/image/image.h"
#include "entity/obj_model/obj_model.h"
#include "entity/panorama/panorama_video.h"
#include "entity/particle_system/particle_system.h"
#include "entity/output_alignment/output_alignment_entity.h"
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
#include "scene/scene_fixture.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using Config::EntityType;
using TestUtil::entity_record;

// Checks the kind registry and instantiate_entity together: a settings record goes in, an entity
// or null comes out, and made_kind turns the result into a Made value that can be compared. The
// first test walks the complete built-in table, and the others empty the registry, extend it or
// offer it duplicates, then make entities again to see which record was used. The tests share the
// engine and its registry through the fixture, so a registration or removal affects each lookup
// after it in the same test. Entities point at the records they were made from, so each record has
// to outlive its entity.
enum class Made {
    entity, panoramaVideo, remoteStreamer, text, particleSystem, placeholder, pluginEntity, nothing,
    remoteStitchedVideo, streamerConfigurator, gltfModel, modelLightSource,
    virtualCamera, cubemap, persistenceMap,
    objModel, image, equirectangularImage, imDrawTest, encoderTest, calibrationSphere, videoComposition,
    externalScene, sceneMirror, followHmd, outputAlignment, flexbox, flexboxGroup,
};

class EntityKinds : public TestUtil::EngineFixture {
protected:
    // Names the class of an entity by trying dynamic_cast on one class after another and returning
    // at the first match. The order matters where one class derives from another: the derived
    // class has to be tried first, or its objects would be reported as the base. Null gives
    // Made::nothing, which keeps "no entity was made" apart from a plain one.
    static Made made_kind(const Entity* e) {
        if (e == nullptr) return Made::nothing;
        if (dynamic_cast<const PanoramaVideo*>(e) != nullptr) return Made::panoramaVideo;
        if (dynamic_cast<const RemoteStreamer*>(e) != nullptr) return Made::remoteStreamer;
        if (dynamic_cast<const Text*>(e) != nullptr) return Made::text;
        if (dynamic_cast<const ParticleSystem*>(e) != nullptr) return Made::particleSystem;
        if (dynamic_cast<const VirtualCamera*>(e) != nullptr) return Made::virtualCamera;
        if (dynamic_cast<const Cubemap*>(e) != nullptr) return Made::cubemap;
        if (dynamic_cast<const PersistenceMap*>(e) != nullptr) return Made::persistenceMap;
        if (dynamic_cast<const PlaceholderEntity*>(e) != nullptr) return Made::placeholder;
        if (dynamic_cast<const OutputAlignmentEntity*>(e) != nullptr) return Made::outputAlignment;
        if (dynamic_cast<const RemoteStitchedVideo*>(e) != nullptr) return Made::remoteStitchedVideo;
        if (dynamic_cast<const StreamerConfigurator*>(e) != nullptr) return Made::streamerConfigurator;
        if (dynamic_cast<const GltfModel*>(e) != nullptr) return Made::gltfModel;
        if (dynamic_cast<const ModelLightSource*>(e) != nullptr) return Made::modelLightSource;
        if (dynamic_cast<const ObjModel*>(e) != nullptr) return Made::objModel;
        if (dynamic_cast<const Image*>(e) != nullptr) return Made::image;
        if (dynamic_cast<const EquirectangularImage*>(e) != nullptr) return Made::equirectangularImage;
        if (dynamic_cast<const ImDrawTest*>(e) != nullptr) return Made::imDrawTest;
        if (dynamic_cast<const EncoderTest*>(e) != nullptr) return Made::encoderTest;
        if (dynamic_cast<const CalibrationSphere*>(e) != nullptr) return Made::calibrationSphere;
        if (dynamic_cast<const VideoComposition*>(e) != nullptr) return Made::videoComposition;
        if (dynamic_cast<const ExternalScene*>(e) != nullptr) return Made::externalScene;
        if (dynamic_cast<const SceneMirror*>(e) != nullptr) return Made::sceneMirror;
        if (dynamic_cast<const FollowHmd*>(e) != nullptr) return Made::followHmd;
        if (dynamic_cast<const Flexbox*>(e) != nullptr) return Made::flexbox;
        if (dynamic_cast<const FlexboxGroup*>(e) != nullptr) return Made::flexboxGroup;
        if (dynamic_cast<const PluginEntity*>(e) != nullptr) return Made::pluginEntity;
        // Reached by a plain Entity, but also by a subclass that has no test above. A new entity
        // class needs its own line and its own Made value, or it passes here as a plain entity.
        return Made::entity;
    }
    // Plug-in records share one EntityType, so the type id in the type data is what tells one
    // plug-in's kind from another's.
    EntitySettings pluginRecord(const char* typeId) {
        EntitySettings record = entity_record("P", EntityType::plugin_entity);
        record.typeData.plugin_entity().type_id = typeId;
        return record;
    }
};

TEST_F(EntityKinds, EveryBuiltInKindHasItsRecordAndMakesWhatItAlwaysMade) {
    struct Case {
        EntityType type;
        const char* typeName;
        const char* displayName;
        Made made;
    };
    // Rows are compared with the registry by position, so a new kind goes in at its place in the
    // enumeration, not simply at the end. The two Made::nothing rows are kinds that have a record
    // but yield a null entity. Note that "model" is the OBJ kind, while the kind displayed as
    // "Model" is gltf_model.
    const Case cases[] = {
        {EntityType::entity, "entity", "Entity", Made::entity},
        {EntityType::panorama_video, "panorama_video", "Panorama Video", Made::panoramaVideo},
        {EntityType::model, "model", "OBJ Model", Made::objModel},
        {EntityType::gltf_model, "gltf_model", "Model", Made::gltfModel},
        {EntityType::model_light_source, "model_light_source", "Model Light Source", Made::modelLightSource},
        {EntityType::image, "image", "2D Image", Made::image},
        {EntityType::text, "text", "Text", Made::text},
        {EntityType::equirectangular_image, "equirectangular_image", "Equirectangular Image", Made::equirectangularImage},
        {EntityType::im_draw_test, "im_draw_test", "ImDraw Test", Made::imDrawTest},
        {EntityType::encoder_test, "encoder_test", "Encoder Test", Made::encoderTest},
        {EntityType::calibration_sphere, "calibration_sphere", "Calibration Sphere", Made::calibrationSphere},
        {EntityType::scene_mirror, "scene_mirror", "Scene Mirror", Made::sceneMirror},
        {EntityType::virtual_camera, "virtual_camera", "Virtual Camera", Made::virtualCamera},
        {EntityType::video_composition, "video_composition", "Video Composition", Made::videoComposition},
        {EntityType::output_alignment, "output_alignment", "Output Alignment", Made::outputAlignment},
        {EntityType::plugin_entity, "plugin_entity", "Plug-in Entity", Made::pluginEntity},
        {EntityType::remote_streamer, "remote_streamer", "Remote Streamer", Made::remoteStreamer},
        {EntityType::streamer_configurator, "streamer_configurator", "Streamer Configurator", Made::streamerConfigurator},
        {EntityType::cubemap, "cubemap", "Virtual Cubemap Camera", Made::cubemap},
        {EntityType::realtime_audio_receiver, "realtime_audio_receiver", "Realtime Audio Receiver", Made::nothing},
        {EntityType::particle_system, "particle_system", "Particle System", Made::particleSystem},
        {EntityType::follow_hmd, "follow_hmd", "Follow HMD", Made::followHmd},
        {EntityType::remote_stitched_video, "remote_stitched_video", "Remote Stitched Video", Made::remoteStitchedVideo},
        {EntityType::flexbox, "flexbox", "Flexbox", Made::flexbox},
        {EntityType::flexbox_group, "flexbox_group", "Flexbox Group", Made::flexboxGroup},
        {EntityType::external_scene, "external_scene", "External Scene", Made::externalScene},
        {EntityType::persistence_map, "persistence_map", "Persistence Map", Made::persistenceMap},
        {EntityType::texture_export, "texture_export", "Texture Export", Made::nothing},
    };
    const std::vector<const EntityKindInfo*> listed = engine_.entityKinds().list();
    // Has to stop the test on a mismatch, because the loop indexes the listing with the table's
    // size and would read past the end of a shorter one.
    ASSERT_EQ(listed.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.typeName);
        EXPECT_EQ(listed[i]->type, c.type);  // listed in the enumeration's order
        const EntityKindInfo* info = engine_.entityKinds().find(c.type);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->typeName, c.typeName);
        EXPECT_EQ(info->displayName, c.displayName);
        EntitySettings record = entity_record("e", c.type);
        // The temporary unique_ptr lives until the end of the full expression, so the raw pointer
        // is still valid while made_kind looks at it. The record is a local declared before it and
        // outlives the entity.
        EXPECT_EQ(made_kind(instantiate_entity(&engine_, &record, ApplicationType::Streamer).get()), c.made);
    }
    // The table's 28 rows take the values 0 to 27, so 28 is the first value past the enumeration,
    // and the lookup has to answer null for it.
    EXPECT_EQ(engine_.entityKinds().find(static_cast<EntityType>(28)), nullptr);
}

TEST_F(EntityKinds, AKindNobodyRegisteredGetsAPlaceholderAndAValueOutsideNothing) {
    engine_.entityKinds() = EntityKindRegistry();  // an engine assembled without built-ins
    TestUtil::LogCapture log;
    // texture_export shows the difference from the built-in table: with its record registered it
    // makes nothing, but with no record at all it gets a placeholder like the other kinds.
    for (const EntityType type : {EntityType::entity, EntityType::panorama_video, EntityType::output_alignment,
                                  EntityType::texture_export, EntityType::plugin_entity}) {
        SCOPED_TRACE(static_cast<int>(type));
        EntitySettings record = entity_record("e", type);
        std::unique_ptr<Entity> e = instantiate_entity(&engine_, &record, ApplicationType::Player);
        // Stops the test on any other class, since the static_cast below is unchecked and is valid
        // only for a PlaceholderEntity.
        ASSERT_EQ(made_kind(e.get()), Made::placeholder);
        EXPECT_EQ(static_cast<PlaceholderEntity*>(e.get())->kind(), type);
    }
    // Means something only because output_alignment is among the kinds made in the loop above.
    EXPECT_FALSE(log.has("Output Alignment"));  // the warning belongs to the built-in record
    EntitySettings outside = entity_record("e", static_cast<EntityType>(28));
    // The registry is as empty as it was for the loop, so the null comes from the value being
    // outside the enumeration, not from the missing record.
    EXPECT_EQ(instantiate_entity(&engine_, &outside, ApplicationType::Player), nullptr);
}

TEST_F(EntityKinds, APluginKindIsMadeForItsTypeIdWithItsChildren) {
    // The create function below captures this vector by reference, so it must not be called once
    // the test body has ended.
    std::vector<ApplicationType> calls;
    // The type is not set here; the lookup after registration expects to find plugin_entity in it.
    EntityKindInfo info;
    info.typeName = "com.example.marker";
    info.displayName = "Marker";
    info.create = [&](Engine* engine, EntitySettings* settings, ApplicationType appKind) {
        calls.push_back(appKind);
        return std::make_unique<Entity>(engine, settings);
    };
    ASSERT_TRUE(register_plugin_entity_kind(engine_.entityKinds(), info));
    EXPECT_EQ(engine_.entityKinds().findPlugin("com.example.marker")->type, EntityType::plugin_entity);
    // Registering a plug-in kind must leave the built-in records as they were, here the one for
    // plain entities.
    EXPECT_EQ(engine_.entityKinds().find(EntityType::entity)->typeName, "entity");

    EntitySettings record = pluginRecord("com.example.marker");
    // The create function does nothing about children, so finding "child" under the made entity
    // shows that a plug-in's function need not build them itself.
    record.children.push_back(entity_record("child", EntityType::text));
    std::unique_ptr<Entity> e = instantiate_entity(&engine_, &record, ApplicationType::Player);
    EXPECT_EQ(made_kind(e.get()), Made::entity);
    // The entity refers to the caller's record itself, not to a copy of it.
    EXPECT_EQ(e->getSettings(), &record);
    EXPECT_EQ(TestUtil::child_names(e.get()), (std::vector<std::string>{"child"}));
    // One call only: the text child was not made through the plug-in's function, and the
    // application type arrived unchanged.
    EXPECT_EQ(calls, (std::vector<ApplicationType>{ApplicationType::Player}));

    // Another plug-in's entity, and this one once its library is gone: the built-in plug-in
    // entity, which keeps the record of a type that is not loaded.
    EntitySettings other = pluginRecord("com.example.other");
    EXPECT_EQ(made_kind(instantiate_entity(&engine_, &other, ApplicationType::Player).get()), Made::pluginEntity);
    ASSERT_TRUE(engine_.entityKinds().removePlugin("com.example.marker"));
    EXPECT_EQ(made_kind(instantiate_entity(&engine_, &record, ApplicationType::Player).get()), Made::pluginEntity);
    // Still the one call from before: neither the other type id nor the same record after removal
    // reached the plug-in's function.
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(EntityKinds, ASecondRecordForAKindOrTypeIdIsRefusedWithAnError) {
    TestUtil::LogCapture log;
    // The name is new but the type is taken, and for a built-in kind the type alone decides. The
    // null create function makes a wrongly accepted record show up below, where a PanoramaVideo is
    // still expected.
    EntityKindInfo again{EntityType::panorama_video, "video2", "Video again", "", nullptr};
    EXPECT_FALSE(engine_.entityKinds().add(again));
    EXPECT_EQ(log.count("Entity kind \"video2\" is already registered", "error"), 1);
    EntitySettings video = entity_record("V", EntityType::panorama_video);
    EXPECT_EQ(made_kind(instantiate_entity(&engine_, &video, engine_.appKind()).get()), Made::panoramaVideo);

    // Both records carry plugin_entity, as the built-in plug-in record does, so here it is the
    // repeated type id that gets the second one refused.
    EntityKindInfo first{EntityType::plugin_entity, "com.example.twice", "First", "",
                         [](Engine* engine, EntitySettings* settings, ApplicationType) {
                             return std::make_unique<Entity>(engine, settings);
                         }};
    EntityKindInfo second{EntityType::plugin_entity, "com.example.twice", "Second", "", nullptr};
    EXPECT_TRUE(register_plugin_entity_kind(engine_.entityKinds(), first));
    EXPECT_FALSE(register_plugin_entity_kind(engine_.entityKinds(), second));
    EXPECT_EQ(log.count("Entity kind \"com.example.twice\" is already registered", "error"), 1);
    EntitySettings record = pluginRecord("com.example.twice");
    // A plain Entity is what the first record's function makes. Made::pluginEntity here would mean
    // that the type id had not been found.
    EXPECT_EQ(made_kind(instantiate_entity(&engine_, &record, engine_.appKind()).get()), Made::entity);
    // The 28 built-in kinds plus "com.example.twice" once; the two refused records add nothing.
    // This number changes with every built-in kind added or removed.
    EXPECT_EQ(engine_.entityKinds().size(), 29u);
}

}  // namespace
}  // namespace Mirn
