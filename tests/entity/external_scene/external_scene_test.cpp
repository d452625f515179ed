// The External Scene entity in an engine with scenes (no GL): scene files loaded as children
// through the scene's queue, written back by auto save and "Save Scene", the project file without
// the linked children, renewed identifiers for a second link of one file, streams of running
// captures made clones, files replaced over two updates, and the refusals that protect the user's
// files (failed loads, a file linked by an ancestor, an empty path).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/scene_events.h"
#include "entity/external_scene/external_scene.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_harness.h"
#include "modules/video_capture/video_capture.h"
#include "sync/image_transfer_api.h"
#include "scene/entity_register.h"
#include "scene/scene_fixture.h"
#include "services/undo_history.h"
#include "services/uuid_string_map.h"
#include "utils/file.h"
#include "utils/path.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using Config::EntityType;
using TestUtil::child_names;
using TestUtil::entity_record;

// A capture that only stands in the register (a device the project runs already).
class StandingCapture final : public VideoCaptureBase {
public:
    StandingCapture(Engine& engine, const Uuid& id) : VideoCaptureBase(0, id, &engine.entityRegister(), nullptr) {}
    const char* name() const override { return "Standing"; }
};

class ExternalSceneTest : public TestUtil::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EngineConfig config;
        config.applicationName = "MirnVR";
        config.settingsFilePath = dir_ + "mirn.conf";
        config.services.sceneManager = config.services.cameraRequests = config.services.uuidStringMap = true;
        engine_ = Engine::New::createWith(config);
        engine_.connectServices();
        // A saved project: relative scene paths resolve against its folder.
        engine_.saveProject(dir_ + "project");
        frame();
        frame();  // the saved event has passed
    }
    // A scene file whose root holds these entities.
    std::string writeScene(const std::string& name, std::vector<EntitySettings> children) {
        EntitySettings root;
        root.children = std::move(children);
        const std::string path = dir_ + name;
        EXPECT_TRUE(root.save(path.c_str(), false));
        return path;
    }
    static EntitySettings link(const std::string& name, const std::string& scenePath, bool autoSave = true) {
        EntitySettings e = entity_record(name, EntityType::external_scene);
        e.typeData.external_scene().scene_path = scenePath;
        e.typeData.external_scene().auto_save = autoSave;
        return e;
    }
    ExternalScene* addLink(const std::string& name, const std::string& scenePath, bool autoSave = true) {
        return dynamic_cast<ExternalScene*>(add(root(), link(name, scenePath, autoSave)));
    }
    // Scene files a (A1, A2) and b (B1), and a link "Switch" to a with a's entities in place.
    ExternalScene* linkOfTwoFiles() {
        writeScene("a.tscene", {entity_record("A1"), entity_record("A2")});
        writeScene("b.tscene", {entity_record("B1")});
        ExternalScene* e = addLink("Switch", "a");
        frame();
        frame();
        return e;
    }
    std::vector<std::string> errorsOf(const Entity* e) {
        std::vector<const char*> list;
        engine_.uuidStringMap().collectErrors(e->getUuid(), &list, false);
        return std::vector<std::string>(list.begin(), list.end());
    }
    void saveProject() {
        engine_.saveProject(dir_ + "project");
        frame();
        frame();
    }
};

bool contains(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& t : texts) {
        if (t.find(part) != std::string::npos) return true;
    }
    return false;
}

TEST_F(ExternalSceneTest, AMissingRelativeFileIsCreatedEmptyWithTheExtension) {
    ExternalScene* e = addLink("Parts", "new_parts");
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(file_exists(dir_ + "new_parts.tscene"));
    EXPECT_FALSE(file_exists(dir_ + "new_parts"));
    EXPECT_EQ(e->getSettings()->typeData.external_scene().scene_path, "new_parts");  // the setting is kept
    Option<EntitySettings> written = EntitySettings::New::load((dir_ + "new_parts.tscene").c_str());
    ASSERT_TRUE(written);
    EXPECT_TRUE(written.value.children.empty());
    frame();
    frame();
    EXPECT_TRUE(e->getChildren().empty());
    EXPECT_FALSE(e->hasPendingScene());
    EXPECT_TRUE(errorsOf(e).empty());
}

TEST_F(ExternalSceneTest, TheFileBecomesChildrenAndTheProjectFileHoldsNoneOfThem) {
    writeScene("garage.tscene", {entity_record("Car", EntityType::entity, {entity_record("Wheel")}), entity_record("Lamp")});
    ExternalScene* e = addLink("Garage", "garage");
    frame();
    frame();
    EXPECT_EQ(child_names(e), (std::vector<std::string>{"Car", "Lamp"}));
    EXPECT_EQ(child_names(e->getChildren()[0].get()), (std::vector<std::string>{"Wheel"}));
    EXPECT_EQ(TestUtil::expect_trees_in_step(&root()), 5);
    // The project file keeps the link without its children.
    saveProject();
    const std::string text = read_entire_text_file(dir_ + "project.tproj");
    EXPECT_NE(text.find("garage"), std::string::npos);
    EXPECT_EQ(text.find("Wheel"), std::string::npos) << text;
    EXPECT_EQ(text.find("Lamp"), std::string::npos) << text;
    // Loading the project brings them back from the file.
    engine_.requestProjectChange((dir_ + "project.tproj").c_str());
    frame();
    frame();
    Entity* reloaded = engine_.entityRegister().findEntityByName("Garage");
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(child_names(reloaded), (std::vector<std::string>{"Car", "Lamp"}));
}

TEST_F(ExternalSceneTest, TwoLinksOfOneFileGetFreshIdentifiersWithReferencesRewritten) {
    EntitySettings label = entity_record("Label", EntityType::text);
    EntitySettings map = entity_record("Map", EntityType::persistence_map);
    map.typeData.persistence_map().only_render_entities = {label.uuid};
    const Uuid labelId = label.uuid, mapId = map.uuid, mapCapture = map.typeData.persistence_map().capture_uuid;
    writeScene("shared.tscene", {label, map});
    // Both links in one project file: they load in the same frame.
    Config::ProjectSettings project;
    Config::SceneSettings scene;
    scene.root_entity.children = {link("First", "shared"), link("Second", "shared")};
    project.scene_manager.scenes.push_back(scene);
    ASSERT_TRUE(project.save((dir_ + "two.tproj").c_str(), false));
    engine_.requestProjectChange((dir_ + "two.tproj").c_str());
    frame();
    frame();
    Entity* first = engine_.entityRegister().findEntityByName("First");
    Entity* second = engine_.entityRegister().findEntityByName("Second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(child_names(first), (std::vector<std::string>{"Label", "Map"}));
    ASSERT_EQ(child_names(second), (std::vector<std::string>{"Label", "Map"}));
    const EntitySettings& a0 = *first->getChildren()[0]->getSettings();
    const EntitySettings& a1 = *first->getChildren()[1]->getSettings();
    const EntitySettings& b0 = *second->getChildren()[0]->getSettings();
    const EntitySettings& b1 = *second->getChildren()[1]->getSettings();
    // The first copy keeps the file's identifiers, the second gets its own for every one in use.
    EXPECT_EQ(a0.uuid, labelId);
    EXPECT_EQ(a1.uuid, mapId);
    EXPECT_EQ(a1.typeData.persistence_map().capture_uuid, mapCapture);
    EXPECT_NE(b0.uuid, labelId);
    EXPECT_NE(b1.uuid, mapId);
    EXPECT_NE(b1.typeData.persistence_map().capture_uuid, mapCapture);
    // The references inside each copy name that copy's own entities.
    EXPECT_EQ(a1.typeData.persistence_map().only_render_entities, (std::vector<Uuid>{a0.uuid}));
    EXPECT_EQ(b1.typeData.persistence_map().only_render_entities, (std::vector<Uuid>{b0.uuid}));
    EXPECT_EQ(engine_.entityRegister().findEntity(b0.uuid), second->getChildren()[0].get());
}

TEST_F(ExternalSceneTest, AStreamOfARunningCaptureBecomesACloneOfIt) {
    const Uuid running = Uuid::generate();
    StandingCapture capture(engine_, running);
    engine_.entityRegister().registerVideoCapture(running, &capture);
    EntitySettings video = entity_record("Video", EntityType::panorama_video);
    Config::PanoramaVideoStream stream;
    stream.uuid = running;
    stream.type = Config::PanoramaVideoStreamType::video;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::image;
    Config::PanoramaVideoStream idle = stream;
    idle.uuid = Uuid::generate();
    video.typeData.panorama_video().pv.streams = {stream, idle};
    writeScene("cameras.tscene", {video});
    ExternalScene* e = addLink("Cameras", "cameras");
    frame();
    frame();
    ASSERT_EQ(child_names(e), (std::vector<std::string>{"Video"}));
    const auto& streams = e->getChildren()[0]->getSettings()->typeData.panorama_video().pv.streams;
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].typeData.video.capture.impl, Config::PanoramaVideoStreamCaptureVideoType::clone);
    EXPECT_EQ(streams[0].typeData.video.capture.implData.clone().clone_stream, running.toString());
    EXPECT_EQ(streams[1].typeData.video.capture.impl, Config::PanoramaVideoStreamCaptureVideoType::image);
    e->queueChildRemoval(e->getChildren()[0].get());  // the clone goes before its source
    frame();
    EXPECT_TRUE(e->getChildren().empty());
}

TEST_F(ExternalSceneTest, AnotherFileReplacesTheChildrenOverTwoUpdates) {
    ExternalScene* e = linkOfTwoFiles();
    ASSERT_EQ(child_names(e), (std::vector<std::string>{"A1", "A2"}));
    // A path to a missing file changes nothing.
    e->setScenePath("missing");
    EXPECT_FALSE(e->hasPendingScene());
    EXPECT_FALSE(file_exists(dir_ + "missing.tscene"));
    e->setScenePath("b.tscene");
    EXPECT_TRUE(e->hasPendingScene());
    frame();
    EXPECT_TRUE(e->getChildren().empty());  // removal first
    EXPECT_TRUE(e->getSettings()->children.empty());
    EXPECT_TRUE(e->hasPendingScene());
    frame();
    EXPECT_EQ(child_names(e), (std::vector<std::string>{"B1"}));
    EXPECT_FALSE(e->hasPendingScene());
    EXPECT_EQ(TestUtil::expect_trees_in_step(&root()), 3);
}

// The entities of the file an External Scene names come of the path the operator set: they go
// with that edit. On an engine without a window, where every change counts as the operator's,
// the path change is one step however many updates the file's entities take to come, and its
// undo and redo bring back each path with its own file's entities.
TEST_F(ExternalSceneTest, APathsUndoAndRedoBringBackEachFilesEntitiesInOneStep) {
    ExternalScene* e = linkOfTwoFiles();
    ASSERT_EQ(child_names(e), (std::vector<std::string>{"A1", "A2"}));
    engine_.undoHistory() = UndoHistory::New::create();
    UndoHistory& history = engine_.undoHistory();
    frame();
    const auto link = [&] { return engine_.entityRegister().findEntityByName("Switch"); };
    const auto expectLinked = [&](const char* path, const std::vector<std::string>& names) {
        for (int i = 0; i < 6; ++i) frame();
        const Entity* linked = link();
        ASSERT_NE(linked, nullptr);
        EXPECT_EQ(linked->getSettings()->typeData.external_scene().scene_path, path);
        EXPECT_EQ(child_names(linked), names);
    };
    e->setScenePath("b.tscene");
    expectLinked("b.tscene", {"B1"});
    EXPECT_EQ(history.undoCount(), 1) << "the file's entities made steps of their own";
    engine_.raiseSceneEvent(kSceneEventUndo);
    expectLinked("a", {"A1", "A2"});
    EXPECT_FALSE(history.canUndo());
    ASSERT_TRUE(history.canRedo()) << "what the file filled in after the undo took the redo away";
    engine_.raiseSceneEvent(kSceneEventRedo);
    expectLinked("b.tscene", {"B1"});
    EXPECT_EQ(history.undoCount(), 1);
    engine_.undoHistory() = UndoHistory();
}

TEST_F(ExternalSceneTest, AutoSaveWritesAfterAProjectSaveThroughARenamedTemporaryFile) {
    const std::string path = writeScene("room.tscene", {entity_record("Chair")});
    ExternalScene* e = addLink("Room", "room");
    frame();
    frame();
    ASSERT_EQ(child_names(e), (std::vector<std::string>{"Chair"}));
    add(*e, entity_record("Table"));
    // The old file held open (not a second link, which the write keeps by writing in place): a
    // write in place would change what it reads.
    const int old = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old, 0);
    const std::string before = read_entire_text_file(path);
    frame();
    EXPECT_EQ(read_entire_text_file(path), before);  // nothing without a project save
    saveProject();
    Option<EntitySettings> saved = EntitySettings::New::load(path.c_str());
    ASSERT_TRUE(saved);
    EXPECT_EQ(TestUtil::record_child_names(saved.value), (std::vector<std::string>{"Chair", "Table"}));
    std::string kept(before.size() + 1, '\0');
    const ssize_t n = ::pread(old, kept.data(), kept.size(), 0);
    EXPECT_EQ(kept.substr(0, n < 0 ? 0 : static_cast<size_t>(n)), before);
    struct stat a {}, b {};
    ASSERT_EQ(::stat(path.c_str(), &a), 0);
    ASSERT_EQ(::fstat(old, &b), 0);
    EXPECT_NE(a.st_ino, b.st_ino);
    ::close(old);
}

TEST_F(ExternalSceneTest, WithoutAutoSaveOnlySaveSceneWrites) {
    const std::string path = writeScene("desk", {entity_record("Pen")});
    std::filesystem::rename(path, path + ".tscene");
    ExternalScene* e = addLink("Desk", "desk", false);
    frame();
    frame();
    add(*e, entity_record("Paper"));
    const std::string before = read_entire_text_file(path + ".tscene");
    saveProject();
    EXPECT_EQ(read_entire_text_file(path + ".tscene"), before);
    EXPECT_TRUE(e->saveSceneNow());
    EXPECT_EQ(e->getSettings()->typeData.external_scene().scene_path, "desk.tscene");
    Option<EntitySettings> saved = EntitySettings::New::load((path + ".tscene").c_str());
    ASSERT_TRUE(saved);
    EXPECT_EQ(TestUtil::record_child_names(saved.value), (std::vector<std::string>{"Pen", "Paper"}));
}

TEST_F(ExternalSceneTest, AfterAFailedLoadAutoSaveLeavesTheFileUntilALoadOrSaveScene) {
    const std::string path = dir_ + "broken.tscene";
    const std::string garbage = "config : { children : ( { id : \"half\"; ";
    ASSERT_TRUE(write_entire_file(path.c_str(), garbage));
    ExternalScene* e = addLink("Broken", "broken");
    frame();
    frame();
    EXPECT_TRUE(e->getChildren().empty());
    EXPECT_TRUE(e->isAutoSaveBlocked());
    EXPECT_TRUE(contains(errorsOf(e), "Could not load the scene file"));
    add(*e, entity_record("Added"));
    saveProject();
    EXPECT_EQ(read_entire_text_file(path), garbage);
    // Mended on disk and picked again: the load succeeds and auto save writes again.
    writeScene("broken.tscene", {entity_record("Fixed")});
    e->setScenePath("broken");
    frame();
    frame();
    EXPECT_EQ(child_names(e), (std::vector<std::string>{"Fixed"}));
    EXPECT_FALSE(e->isAutoSaveBlocked());
    EXPECT_TRUE(errorsOf(e).empty());
    add(*e, entity_record("Later"));
    saveProject();
    Option<EntitySettings> saved = EntitySettings::New::load(path.c_str());
    ASSERT_TRUE(saved);
    EXPECT_EQ(TestUtil::record_child_names(saved.value), (std::vector<std::string>{"Fixed", "Later"}));
    // "Save Scene" lifts a block as well.
    ASSERT_TRUE(write_entire_file(path.c_str(), garbage));
    e->setScenePath("broken");
    EXPECT_TRUE(e->isAutoSaveBlocked());
    EXPECT_TRUE(e->saveSceneNow());
    EXPECT_FALSE(e->isAutoSaveBlocked());
    EXPECT_TRUE(EntitySettings::New::load(path.c_str()));
}

TEST_F(ExternalSceneTest, AFileLinkedByAnAncestorIsRefusedWithAnError) {
    // The file links itself: its own entity would add one level every frame.
    writeScene("loop.tscene", {link("Inner", "loop"), entity_record("Thing")});
    const std::string before = read_entire_text_file(dir_ + "loop.tscene");
    ExternalScene* outer = addLink("Outer", "loop");
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_EQ(child_names(outer), (std::vector<std::string>{"Inner", "Thing"}));
    auto* inner = dynamic_cast<ExternalScene*>(outer->getChildren()[0].get());
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->getChildren().empty());
    EXPECT_FALSE(inner->hasPendingScene());
    EXPECT_TRUE(contains(errorsOf(inner), "already linked by the external scene \"Outer\""));
    EXPECT_TRUE(errorsOf(outer).empty());
    // Saving writes the outer children back as they were; the refused link writes nothing.
    saveProject();
    Option<EntitySettings> saved = EntitySettings::New::load((dir_ + "loop.tscene").c_str());
    ASSERT_TRUE(saved);
    EXPECT_EQ(TestUtil::record_child_names(saved.value), (std::vector<std::string>{"Inner", "Thing"}));
    EXPECT_TRUE(saved.value.children[0].children.empty());
    (void)before;
}

TEST_F(ExternalSceneTest, SaveSceneWithAnEmptyPathSaysSoOnTheEntity) {
    ExternalScene* e = addLink("Nowhere", "");
    add(*e, entity_record("Kept"));
    frame();
    EXPECT_TRUE(errorsOf(e).empty());
    EXPECT_FALSE(e->saveSceneNow());
    frame();
    EXPECT_TRUE(contains(errorsOf(e), "no scene file path is set"));
    EXPECT_EQ(child_names(e), (std::vector<std::string>{"Kept"}));
    EXPECT_FALSE(ExternalScene::saveScene("", *e->getSettings()));
}

TEST_F(ExternalSceneTest, TheEditorsSaveSceneButtonAndAutoSaveCheckbox) {
    ExternalScene* e = addLink("Shelf", "");
    add(*e, entity_record("Book"));
    frame();
    TestUtil::ImGuiHarness gui;
    const auto body = [&] { e->doDrawGuiProperties(nullptr); };
    gui.frame(body);
    const ImGuiID save = TestUtil::ImGuiHarness::idInWindow("test", {"Save Scene"});
    gui.activate(save, body);
    EXPECT_NE(e->message().find("no scene file path is set"), std::string::npos);
    e->getSettings()->typeData.external_scene().scene_path = "shelf";
    gui.activate(save, body);
    EXPECT_EQ(e->message(), "");
    EXPECT_EQ(e->getSettings()->typeData.external_scene().scene_path, "shelf.tscene");
    Option<EntitySettings> saved = EntitySettings::New::load((dir_ + "shelf.tscene").c_str());
    ASSERT_TRUE(saved);
    EXPECT_EQ(TestUtil::record_child_names(saved.value), (std::vector<std::string>{"Book"}));
    gui.activate(TestUtil::ImGuiHarness::idInWindow("test", {"Auto Save", "##checkbox"}), body);
    EXPECT_FALSE(e->getSettings()->typeData.external_scene().auto_save);
}

}  // namespace
}  // namespace Mirn
