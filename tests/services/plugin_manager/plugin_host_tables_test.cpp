// The host functions for entities and scenes, called by a real plug-in (host_tables.c) from its
// tables of valid and invalid calls inside a windowless engine; and a plug-in's edits of a loaded
// project (add, hide, remove) saved to the same file as the same edits through the editor's tree
// operations.

#include <gtest/gtest.h>

#include <string>

#include "entity/gltf_model/gltf_model.h"
#include "entity/gltf_model/gltf_model_data.h"
#include "entity/gltf_model/gltf_test_files.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "entity/scene_camera/virtual_camera.h"
#include "plugin_fixture.h"
#include "plugin_options.h"
#include "processing/raw_recorder/recording_manager.h"
#include "scene/entity_register.h"
#include "scene/stream_walks.h"
#include "support/gl_test_context.h"
#include "utils/file.h"

namespace Mirn {
namespace {

using TestUtil::int_option;
using TestUtil::text_option;

Config::EntitySettings plain_entity(const char* name) {
    Config::EntitySettings entity;
    entity.id = name;
    entity.type = Config::EntityType::entity;
    return entity;
}

// The settings text the plug-in adds: an entity "Added" with a fixed Uuid no project uses.
std::string added_text() {
    Config::EntitySettings added = plain_entity("Added");
    EXPECT_TRUE(Uuid::parse("0d0d0d0d-0d0d-4d0d-8d0d-0d0d0d0d0d0d", &added.uuid));
    added.position = Vec3{1, 2, 3};
    std::string text;
    EXPECT_TRUE(added.saveToMemory(&text, false));
    return text;
}

class PluginHostTables : public TestUtil::PluginEngine {
protected:
    void configure(EngineConfig& config) override {
        config.services.faultHandler = config.services.recordingManager = config.services.playbackControls = true;
        config.services.videoPackingState = true;
    }
    TestHostTableReport* report() {
        const RegisteredPlugin* p = plugin("libtest_host_tables.so");
        if (p == nullptr) return nullptr;
        auto get = reinterpret_cast<TestHostTableReportFn>(p->current().library.getSymbol("test_host_table_report"));
        return get != nullptr ? get() : nullptr;
    }
    static std::string failures(const TestHostTableReport& r) {
        std::string out;
        for (int32_t i = 0; i < std::min(r.failures, 16); ++i) out += std::string(r.failed[i]) + "\n";
        return out;
    }
};

TEST_F(PluginHostTables, EntityAndSceneFunctionsAnswerTheirTableOfValidAndInvalidCalls) {
    TestUtil::place_plugin("test_host_tables", programDir_);
    loadProgramPlugins();
    ASSERT_NE(addPluginEntity(TEST_HOST_TABLES_ENTITY, "host",
                              {int_option("tables", 4), text_option("add", added_text()), text_option("camera", "Cam")}),
              nullptr);
    // A virtual camera's record for the plug-in to place (whatever entity the kind makes here).
    Config::EntitySettings camera = plain_entity("Cam");
    camera.type = Config::EntityType::virtual_camera;
    Entity* root = scenes().getActiveScene()->getRootEntity();
    root->addChildWithSettings(instantiate_entity(&engine_, &camera, engine_.appKind()), std::move(camera));
    const Config::EntitySettings* cam = root->getChildren().back()->getSettings();
    for (int i = 0; i < 4; ++i) frame();
    // Without a placement of its own (and a circular crop of 1) the entity's transform moves:
    // its position and its (first applied) rotation.
    EXPECT_EQ(cam->position, (Vec3{1, 2, 3}));
    EXPECT_FLOAT_EQ(cam->typeData.virtual_camera().fov, 60.0f);
    EXPECT_EQ(cam->typeData.virtual_camera().width, 640);
    EXPECT_EQ(cam->typeData.virtual_camera().height, 480);
    EXPECT_FLOAT_EQ(cam->typeData.virtual_camera().circular_crop, 0.5f);
    EXPECT_FALSE(cam->pre_rotation.isIdentity());
    TestHostTableReport* r = report();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->tablesDone & 4, 4) << r->updates;
    EXPECT_GE(r->checks, 50);
    EXPECT_EQ(r->failures, 0) << failures(*r);
    // The addition withdrawn in the frame it was made never became an entity.
    Uuid added;
    ASSERT_TRUE(Uuid::parse("0d0d0d0d-0d0d-4d0d-8d0d-0d0d0d0d0d0d", &added));
    EXPECT_EQ(engine_.entityRegister().findEntity(added), nullptr);
}

TEST_F(PluginHostTables, ProjectStreamingAndNeuralNetworkFunctionsAnswerTheirTables) {
    TestUtil::place_plugin("test_host_tables", programDir_);
    loadProgramPlugins();
    ASSERT_NE(addPluginEntity(TEST_HOST_TABLES_ENTITY, "host", {int_option("tables", 16 | 32)}), nullptr);
    for (int i = 0; i < 4; ++i) frame();
    TestHostTableReport* r = report();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->tablesDone & (16 | 32), 16 | 32) << r->updates;
    EXPECT_EQ(r->failures, 0) << failures(*r);
    // What the calls left in the project: the plug-in removed both networks it added; the
    // entity's recorder settings took the limit and the ring buffer.
    EXPECT_TRUE(engine_.projectSettings().inference_settings.neural_network_settings.empty());
    const Config::EntitySettings* host = scenes().getActiveScene()->getRootEntity()->getChildren().back()->getSettings();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->typeData.plugin_entity().raw_recorder_settings.size_limit_mb, 100);
    EXPECT_TRUE(host->typeData.plugin_entity().raw_recorder_settings.use_ring_buffer);
    EXPECT_EQ(engine_.projectSettings().raw_rec_loop_settings.start_time_s, 0.5f);
    // The bitrate is stored in either application kind (bits per second, clamped to 200 Mbit/s).
    EXPECT_EQ(engine_.projectSettings().stream_settings.typeData.realtime_nvenc_gstreamer.encoder_settings.bitrate,
              200000000);
}

TEST_F(PluginHostTables, APluginSavesRecordsAndClosesItsProject) {
    Config::ProjectSettings project;
    Config::SceneSettings scene;
    Config::EntitySettings host = plain_entity("host");
    host.type = Config::EntityType::plugin_entity;
    host.typeData.plugin_entity().type_id = TEST_HOST_TABLES_ENTITY;
    host.typeData.plugin_entity().options = {int_option("tables", 64)};
    scene.root_entity.children = {host};
    project.scene_manager.scenes.push_back(scene);
    const std::string path = dir_ + "life.tproj";
    ASSERT_TRUE(project.save(path.c_str(), false));
    TestUtil::place_plugin("test_host_tables", programDir_);
    loadProgramPlugins();
    engine_.requestProjectChange(path.c_str());
    for (int i = 0; i < 6; ++i) frame();
    TestHostTableReport* r = report();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->tablesDone & 64, 64) << r->updates;
    EXPECT_EQ(r->failures, 0) << failures(*r);
    // Saved by the plug-in: the loaded plug-in's type name is in the file now.
    EXPECT_NE(read_entire_text_file(path).find("type_name : \"Host Tables\""), std::string::npos);
    // The recording went into a folder of its own, and the project is closed.
    EXPECT_FALSE(engine_.recordingManager().lastRecordingFolder().empty());
    EXPECT_TRUE(engine_.projectPath().empty());
}

TEST_F(PluginHostTables, InvalidCallsAreLoggedOncePerFunctionAndPlugin) {
    TestUtil::LogCapture log;
    TestUtil::place_plugin("test_host_tables", programDir_);
    loadProgramPlugins();
    ASSERT_NE(addPluginEntity(TEST_HOST_TABLES_ENTITY, "host", {int_option("tables", 4), text_option("add", added_text())}),
              nullptr);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(log.count("entity_world_matrix refused: null output"), 1) << log.dump();
    // From a thread of the plug-in's own: once in the process (an earlier test may have logged it).
    EXPECT_LE(log.count("camera_mode refused: called outside the render thread"), 1) << log.dump();
    EXPECT_TRUE(log.has("plugin_add_entity: Invalid Entity config!", "error")) << log.dump();
    EXPECT_TRUE(log.has("Plugin remove entity function: cannot remove Root entity", "warn")) << log.dump();
    // Outside a phase call (a thread of the plug-in's own with no context) nothing happens.
    int32_t count = 5;
    EXPECT_FALSE(plugin_host::scene_indices(nullptr, &count));
    EXPECT_EQ(count, 5);
}

// With graphics: the virtual camera and the model are the real entity kinds, with a camera and
// meshes of their own.
class PluginHostEntityKinds : public PluginHostTables {
protected:
    void configure(EngineConfig& config) override {
        PluginHostTables::configure(config);
        gl_ = std::make_unique<TestUtil::GlTestContext>(64, 64);
        config.services.meshFactory = config.services.shaderFactory = config.services.uuidStringMap = true;
        config.services.cubemapBackground = true;  // the model's light probe asks for it
        config.placeholderTextures = true;
    }
    void TearDown() override {
        PluginHostTables::TearDown();
        gl_.reset();
    }
    // A model file of `nodes` quads.
    std::string modelFile(const std::string& name, int nodes) {
        TestUtil::GltfWriter w;
        TestUtil::add_quad_mesh(w);
        std::string list = "[";
        for (int i = 0; i < nodes; ++i) list += std::string(i > 0 ? "," : "") + "{\"mesh\":0}";
        w.set("nodes", list + "]");
        return w.writeWithBin(dir_, name);
    }
    template <typename Kind>
    Kind* addChild(const char* name, Config::EntitySettings settings) {
        settings.id = name;
        Entity* root = scenes().getActiveScene()->getRootEntity();
        root->addChildWithSettings(instantiate_entity(&engine_, &settings, engine_.appKind()), std::move(settings));
        return dynamic_cast<Kind*>(root->getChildren().back().get());
    }
    std::unique_ptr<TestUtil::GlTestContext> gl_;
};

TEST_F(PluginHostEntityKinds, VirtualCameraAndModelFunctionsDriveTheEntities) {
    ASSERT_TRUE(gl_->ok()) << gl_->error();
    const std::string first = modelFile("first", 1), second = modelFile("second", 2);
    TestUtil::place_plugin("test_host_tables", programDir_);
    loadProgramPlugins();
    ASSERT_NE(addPluginEntity(TEST_HOST_TABLES_ENTITY, "host",
                              {int_option("tables", 128), text_option("camera", "Cam"), text_option("model", "Model"),
                               text_option("model_file", second)}),
              nullptr);
    Config::EntitySettings camera;
    camera.type = Config::EntityType::virtual_camera;
    camera.typeData.virtual_camera().width = 320;
    camera.typeData.virtual_camera().height = 240;
    camera.typeData.virtual_camera().fov = 60.0f;
    VirtualCamera* cam = addChild<VirtualCamera>("Cam", camera);
    Config::EntitySettings model;
    model.type = Config::EntityType::gltf_model;
    model.typeData.gltf_model().file = first;
    GltfModel* gltf = addChild<GltfModel>("Model", model);
    ASSERT_NE(cam, nullptr);
    ASSERT_NE(gltf, nullptr);
    frame();  // the plug-in's first update; the model loads its first file
    EXPECT_EQ(gltf->modelData().nodes.size(), 1u);
    frame();  // the calls
    TestHostTableReport* r = report();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->tablesDone & 128, 128) << r->updates;
    EXPECT_EQ(r->failures, 0) << failures(*r);

    // 90 degrees on a 640 x 360 camera: x scale 1, y scale 640 / 360, near plane 0.01.
    const Mat4 projection = cam->cameraProjection();
    EXPECT_NEAR(projection[0], 1.0f, 1e-5f);
    EXPECT_NEAR(projection[5], 640.0f / 360.0f, 1e-5f);
    EXPECT_NEAR(projection[14], 0.01f, 1e-6f);
    const Config::EntitySettings* s = cam->getSettings();
    EXPECT_EQ(s->typeData.virtual_camera().width, 640);  // the out-of-range width was refused
    EXPECT_EQ(s->typeData.virtual_camera().height, 360);
    EXPECT_FLOAT_EQ(s->typeData.virtual_camera().fov, 90.0f);
    EXPECT_FLOAT_EQ(s->typeData.virtual_camera().circular_crop, 0.75f);
    EXPECT_EQ(s->position, (Vec3{0, 0, 2}));
    EXPECT_FALSE(s->pre_rotation.isIdentity());
    frame();  // the camera renders at its new size
    EXPECT_EQ(cam->targetSize(), (Vec2i{640, 360}));

    // The model reloaded at once from the new file, and keeps the path as given; the missing file
    // changed nothing before it.
    EXPECT_EQ(gltf->modelData().nodes.size(), 2u);
    EXPECT_EQ(gltf->getSettings()->typeData.gltf_model().file, second);
}

// A project with the plug-in entity (its options say what to edit), "Keep" and "Gone".
std::string write_project(const std::string& path) {
    Config::ProjectSettings project;
    Config::SceneSettings scene;
    scene.scene_id = 0;
    Config::EntitySettings host = plain_entity("host");
    host.type = Config::EntityType::plugin_entity;
    host.typeData.plugin_entity().type_id = TEST_HOST_TABLES_ENTITY;
    host.typeData.plugin_entity().type_name = "Host Tables";  // as a station with the plug-in saved it
    host.typeData.plugin_entity().options = {int_option("tables", 8), text_option("add", added_text()),
                                           text_option("hide", "Keep"), text_option("remove", "Gone")};
    scene.root_entity.children = {host, plain_entity("Keep"), plain_entity("Gone")};
    project.scene_manager.scenes.push_back(scene);
    EXPECT_TRUE(project.save(path.c_str(), false));
    return path;
}

Entity* child_named(Entity& root, const std::string& name) {
    for (const auto& child : root.getChildren()) {
        if (child->getName() == name) return child.get();
    }
    return nullptr;
}

TEST_F(PluginHostTables, APluginsEditsSaveAsTheEditorsTreeOperationsDo) {
    const std::string project = write_project(dir_ + "edits.tproj");
    const std::string byPlugin = dir_ + "by_plugin.tproj";
    const std::string byEditor = dir_ + "by_editor.tproj";

    // The plug-in edits.
    TestUtil::place_plugin("test_host_tables", programDir_);
    loadProgramPlugins();
    engine_.requestProjectChange(project.c_str());
    for (int i = 0; i < 6; ++i) frame();
    TestHostTableReport* r = report();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->tablesDone & 8, 8) << r->updates;
    EXPECT_EQ(r->failures, 0) << failures(*r);
    Entity* root = scenes().getActiveScene()->getRootEntity();
    ASSERT_NE(child_named(*root, "Added"), nullptr);
    EXPECT_EQ(child_named(*root, "Gone"), nullptr);
    engine_.saveProject(byPlugin);

    // The same edits through the editor's operations, in an engine where the plug-in's type is
    // not loaded (its entity keeps its settings and does nothing).
    TearDown();
    SetUp();
    engine_.requestProjectChange(project.c_str());
    for (int i = 0; i < 2; ++i) frame();
    root = scenes().getActiveScene()->getRootEntity();
    Option<Config::EntitySettings> added = Config::EntitySettings::New::loadFromMemory(added_text().c_str());
    ASSERT_TRUE(added);
    EntityCopyOptions options;
    options.cloneLiveStreams = true;
    prepare_entity_copy(engine_, &added.value, options);  // as a paste does
    std::unique_ptr<Entity> made = instantiate_entity(&engine_, &added.value, engine_.appKind());
    ASSERT_NE(made, nullptr);
    root->addChildWithSettings(std::move(made), std::move(added.value));
    child_named(*root, "Keep")->setHidden(true);
    root->queueChildRemoval(child_named(*root, "Gone"));  // as the Delete button does
    for (int i = 0; i < 2; ++i) frame();
    engine_.saveProject(byEditor);

    const std::string a = read_entire_text_file(byPlugin);
    const std::string b = read_entire_text_file(byEditor);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_NE(a.find("id : \"Added\""), std::string::npos);
    EXPECT_EQ(a.find("id : \"Gone\""), std::string::npos);
    EXPECT_NE(a.find("disabled : true"), std::string::npos);
}

}  // namespace
}  // namespace Mirn
