// The factory: an entity per kind (placeholders for the kinds this build does not make yet),
// children in record order, kinds without entity classes skipped, and settings of every kind
// written back unchanged through a scene.

#include <gtest/gtest.h>

#include "config/log_capture.h"
#include "entity/entity_factory.h"
#include "entity/gltf_model/gltf_model.h"
#include "entity/gltf_model/model_light_source.h"
#include "entity/panorama/panorama_video.h"
#include "entity/output_alignment/output_alignment_entity.h"
#include "entity/particle_system/particle_system.h"
#include "entity/placeholder_entity.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/remote_stitched_video/remote_stitched_video.h"
#include "entity/remote_streamer/remote_streamer.h"
#include "entity/scene_camera/cubemap.h"
#include "entity/scene_camera/persistence_map.h"
#include "entity/scene_camera/virtual_camera.h"
#include "entity/streamer_configurator/streamer_configurator.h"
#include "entity/text/text.h"
#include "scene/scene_fixture.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using Config::EntityType;
using TestUtil::child_names;
using TestUtil::entity_record;

// Adds nothing to the shared engine fixture but the suite's name. googletest builds a new fixture
// object for each test, so no test relies on what another left behind.
class EntityFactory : public TestUtil::EngineFixture {};

// The type names of the picture, model, grid, composition and test kinds; null for other kinds.
const char* scene_kind_type_name(EntityType kind) {
    // Null tells the caller that the kind is not in this group, which lets its chain of branches
    // go on to the next one.
    switch (kind) {
        case EntityType::model: return "Model (OBJ)";
        case EntityType::image: return "2D Image";
        case EntityType::equirectangular_image: return "Equirectangular Image";
        case EntityType::im_draw_test: return "ImDrawTest";
        case EntityType::encoder_test: return "Encoder Test";
        case EntityType::calibration_sphere: return "Calibration Sphere";
        case EntityType::video_composition: return "Video Composition";
        default: return nullptr;
    }
}

TEST_F(EntityFactory, EveryKindMakesItsEntityOrNothing) {
    // Walks the raw values, so a kind cannot be passed over unnoticed; 28 lies one past the last
    // kind. A kind added to the enum needs this bound and the list of values without an entity
    // looked at again.
    for (int32_t value = 0; value <= 28; ++value) {
        const auto kind = static_cast<EntityType>(value);
        SCOPED_TRACE(value);
        EntitySettings record = entity_record("e", kind);
        // Made as the Streamer because an output alignment entity logs a warning in another
        // application.
        std::unique_ptr<Entity> e = instantiate_entity(&engine_, &record, ApplicationType::Streamer);
        if (value == 19 || value == 27 || value == 28) {  // realtime_audio_receiver, texture_export, outside
            EXPECT_EQ(e, nullptr);
            continue;
        }
        // An assertion rather than an expectation, since the lines below dereference the entity.
        ASSERT_NE(e, nullptr);
        // The entity points at the caller's record instead of a copy. The record is declared
        // before the entity, so it is destroyed after it.
        EXPECT_EQ(e->getSettings(), &record);
        auto* placeholder = dynamic_cast<PlaceholderEntity*>(e.get());
        if (value == 0) {
            EXPECT_EQ(placeholder, nullptr);
            EXPECT_STREQ(e->getTypeName(), "Root Entity");  // no parent yet
        } else if (kind == EntityType::plugin_entity) {
            // A plug-in entity even when its type is not loaded: it keeps its record and says so.
            EXPECT_NE(dynamic_cast<PluginEntity*>(e.get()), nullptr);
            EXPECT_STREQ(e->getTypeName(), "Unknown Plugin Entity");
        } else if (kind == EntityType::panorama_video) {
            EXPECT_NE(dynamic_cast<PanoramaVideo*>(e.get()), nullptr);
            EXPECT_STREQ(e->getTypeName(), "Stitched Video");
        } else if (kind == EntityType::text) {
            EXPECT_NE(dynamic_cast<Text*>(e.get()), nullptr);
            EXPECT_STREQ(e->getTypeName(), "Text");  // named "e"
        } else if (kind == EntityType::particle_system) {
            EXPECT_NE(dynamic_cast<ParticleSystem*>(e.get()), nullptr);
            EXPECT_STREQ(e->getTypeName(), "Particle System");
        } else if (kind == EntityType::gltf_model) {
            EXPECT_NE(dynamic_cast<GltfModel*>(e.get()), nullptr);
            EXPECT_STREQ(e->getTypeName(), "Model");
        } else if (kind == EntityType::model_light_source) {
            EXPECT_NE(dynamic_cast<ModelLightSource*>(e.get()), nullptr);
            EXPECT_STREQ(e->getTypeName(), "Model Light Source");
        } else if (kind == EntityType::remote_streamer) {
            EXPECT_NE(dynamic_cast<RemoteStreamer*>(e.get()), nullptr);
            EXPECT_STREQ(e->getTypeName(), "Remote Streamer");
        } else if (kind == EntityType::remote_stitched_video) {
            EXPECT_NE(dynamic_cast<RemoteStitchedVideo*>(e.get()), nullptr);
            EXPECT_STREQ(e->getTypeName(), "Remote Stitched Video");
        } else if (kind == EntityType::streamer_configurator) {
            EXPECT_NE(dynamic_cast<StreamerConfigurator*>(e.get()), nullptr);
            EXPECT_STREQ(e->getTypeName(), "Streamer Configurator");
        } else if (kind == EntityType::virtual_camera) {
            EXPECT_NE(dynamic_cast<VirtualCamera*>(e.get()), nullptr);
            EXPECT_STREQ(e->getTypeName(), "Virtual Camera");
        } else if (kind == EntityType::cubemap) {
            EXPECT_NE(dynamic_cast<Cubemap*>(e.get()), nullptr);
            EXPECT_STREQ(e->getTypeName(), "Virtual Cubemap Camera");
        } else if (kind == EntityType::persistence_map) {
            EXPECT_NE(dynamic_cast<PersistenceMap*>(e.get()), nullptr);
            EXPECT_STREQ(e->getTypeName(), "Persistence Map");
        } else if (kind == EntityType::output_alignment) {
            EXPECT_NE(dynamic_cast<OutputAlignmentEntity*>(e.get()), nullptr);
            // The name is looked up and tested in one step: a kind from the table enters this
            // branch, and null moves on to the next one.
            EXPECT_STREQ(e->getTypeName(), "Output Alignment");
        } else if (const char* name = scene_kind_type_name(kind)) {
            EXPECT_EQ(placeholder, nullptr);
            EXPECT_STREQ(e->getTypeName(), name);
        } else if (kind == EntityType::scene_mirror || kind == EntityType::follow_hmd ||
                   kind == EntityType::external_scene || kind == EntityType::flexbox ||
                   kind == EntityType::flexbox_group) {
            // For these kinds the type name is the plain display name, without the suffix a
            // placeholder adds.
            EXPECT_EQ(placeholder, nullptr);
            EXPECT_STREQ(e->getTypeName(), entity_kind_display_name(kind));
        } else {
            // Reached by every kind not named above, so giving such a kind its own class makes
            // this assertion fail until the kind gets a branch. It stops the test because the
            // pointer is used next.
            ASSERT_NE(placeholder, nullptr);
            EXPECT_EQ(placeholder->kind(), kind);
            EXPECT_EQ(std::string(e->getTypeName()), std::string(entity_kind_display_name(kind)) + " (not available)");
        }
    }
    // The display name of a kind and the type name of its entity can differ: the panorama video
    // entity above calls itself "Stitched Video".
    EXPECT_STREQ(entity_kind_display_name(EntityType::panorama_video), "Panorama Video");
    // A value outside the enum still yields a printable name, not null.
    EXPECT_STREQ(entity_kind_display_name(static_cast<EntityType>(99)), "Unknown");
}

TEST_F(EntityFactory, ChildrenFollowTheRecordsAndSkipKindsWithoutEntities) {
    // Four child records, of which T has no entity class: both T and V carry a child, to show that
    // a skipped kind takes its subtree along while a made one keeps it.
    EntitySettings record =
        entity_record("P", EntityType::entity,
                      {entity_record("A"), entity_record("T", EntityType::texture_export, {entity_record("T1")}),
                       entity_record("V", EntityType::panorama_video, {entity_record("V1")}), entity_record("B")});
    std::unique_ptr<Entity> e = instantiate_entity(&engine_, &record, engine_.appKind());
    ASSERT_NE(e, nullptr);
    // T1 is not lifted up to P when its parent T is skipped.
    EXPECT_EQ(child_names(e.get()), (std::vector<std::string>{"A", "V", "B"}));
    EXPECT_EQ(record.children.size(), 4u);  // the texture export record stays, with its child
    // Entity and record indices part after a skipped record: V is the entity at 1 but the record
    // at 2. Code that pairs them must go by the settings pointer, not by position.
    EXPECT_EQ(e->getChildren()[1]->getSettings(), &record.children[2]);
    EXPECT_EQ(child_names(e->getChildren()[1].get()), (std::vector<std::string>{"V1"}));
    TestUtil::expect_trees_in_step(e.get());
    // A kind without an entity class yields nothing, children included.
    EntitySettings audio = entity_record("R", EntityType::realtime_audio_receiver, {entity_record("R1")});
    // The child R1 could be made on its own, but nothing is returned to hold it.
    EXPECT_EQ(instantiate_entity(&engine_, &audio, engine_.appKind()), nullptr);
    // A null record is accepted and yields no entity.
    EXPECT_EQ(instantiate_entity(&engine_, nullptr, engine_.appKind()), nullptr);
}

TEST_F(EntityFactory, OutputAlignmentOutsideTheStreamerIsMadeWithAWarning) {
    TestUtil::LogCapture log;
    EntitySettings record = entity_record("O", EntityType::output_alignment);
    // The kind is still made outside the Streamer; the warning is the only difference checked
    // here. The entity is a temporary and is gone at the end of the statement.
    EXPECT_NE(instantiate_entity(&engine_, &record, ApplicationType::Player), nullptr);
    EXPECT_EQ(log.count("The Output Alignment entity is for Streamer only", "warn"), 1);
    // Emptied so that the last check sees only what making it as the Streamer logs.
    log.clear();
    EXPECT_NE(instantiate_entity(&engine_, &record, ApplicationType::Streamer), nullptr);
    // Searches for a shorter piece of the message than above, so a warning in other words about
    // the same entity would fail too.
    EXPECT_FALSE(log.has("Output Alignment"));
}

TEST_F(EntityFactory, PlaceholdersWriteTheirSettingsBackUnchanged) {
    // A scene file with kinds this build has no entities for, their own fields and children: it
    // goes through a scene and is written back as it came.
    EntitySettings root = entity_record("Root");
    EntitySettings image = entity_record("Label", EntityType::image, {entity_record("Under the label")});
    // The numbers here and the aspect below are exact in binary floating point, so writing and
    // reading them as text cannot round them.
    image.position = Vec3{0, 1, -0.5f};
    image.typeData.image().texture = "label.png";
    // The record is moved from here, so its fields have to be set before this line.
    root.children.push_back(std::move(image));
    EntitySettings sphere = entity_record("Sphere", EntityType::calibration_sphere);
    sphere.typeData.calibration_sphere().aspect = 3.5f;
    root.children.push_back(std::move(sphere));
    // This kind yields no entity, so its record has to survive the trip with nothing in the entity
    // tree standing for it.
    root.children.push_back(entity_record("Audio", EntityType::realtime_audio_receiver));
    std::string before;
    // The saved text serves twice: as the scene file to import and as the result expected at the
    // end.
    ASSERT_TRUE(root.saveToMemory(&before, false));

    const std::string path = dir_ + "kinds.tscene";
    TestUtil::write_text(path, before);
    Scene::importEntityFromFile(engine_, path);
    Scene& scene = activeScene();
    // Three records give two entities; the audio record lives on in the root's settings only.
    EXPECT_EQ(child_names(scene.getRootEntity()), (std::vector<std::string>{"Label", "Sphere"}));
    // Frames are run before saving so that a kind whose update changes its own settings would show
    // up in the comparison.
    frame();
    frame();
    std::string after;
    // Saved from the settings held by the live root entity, not from the local `root`, whose text
    // would match without any trip through the scene.
    ASSERT_TRUE(scene.getRootEntity()->getSettings()->saveToMemory(&after, false));
    // Comparing the whole text covers the order of the children, the nested child and the fields
    // of each kind at once.
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace Mirn
