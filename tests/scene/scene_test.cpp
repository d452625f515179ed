// A scene: names, loading its tree, entity references, queued additions (with parents that
// cannot be found yet), imports of scene files and text, the tree panel's drag bookkeeping and
// when scene events become visible.

#include <gtest/gtest.h>

#include "common/scene_events.h"
#include "config/log_capture.h"
#include "gui/gui_parameters.h"
#include "scene/entity_reference.h"
#include "scene/entity_register.h"
#include "scene/pending_entity.h"
#include "scene/scene_fixture.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using Config::EntityType;
using TestUtil::child_names;
using TestUtil::entity_record;
using TestUtil::expect_trees_in_step;
using TestUtil::record_child_names;

class SceneTest : public TestUtil::EngineFixture {
protected:
    // Loads Root -> tree into the active scene's record.
    void load(EntitySettings tree) {
        Scene& scene = activeScene();
        scene.setRootEntity(std::make_unique<Entity>(&engine_, nullptr));
        EntitySettings& record = engine_.projectSettings().scene_manager.scenes.back().root_entity;
        record = std::move(tree);
        scene.loadEntities(&record);
    }
    Entity* named(const std::string& name, Entity* from = nullptr) {
        return find_entity_by_reference(name.c_str(), from != nullptr ? from : &root());
    }
};

TEST_F(SceneTest, NamesFollowTheRootOrThePosition) {
    EXPECT_EQ(activeScene().getName(), "Scene 1");
    scenes().addScene();
    Scene& second = activeScene();
    EXPECT_EQ(second.getName(), "Scene 2");
    ASSERT_TRUE(scenes().moveActiveSceneUp());
    EXPECT_EQ(second.getName(), "Scene 1");
    EXPECT_EQ(scenes().getScenes()[1]->getName(), "Scene 2");
    second.getRootEntity()->getSettings()->id = "Front";
    EXPECT_EQ(second.getName(), "Front");
}

TEST_F(SceneTest, LoadingSelectsTheFirstLeaf) {
    load(entity_record("Root", EntityType::entity,
                       {entity_record("A", EntityType::entity, {entity_record("B"), entity_record("C")})}));
    ASSERT_NE(activeScene().getSelectedEntity(), nullptr);
    EXPECT_EQ(activeScene().getSelectedEntity()->getName(), "B");
    expect_trees_in_step(&root());
    // An empty root selects itself; a setRootEntity selects nothing.
    load(entity_record("Alone"));
    EXPECT_EQ(activeScene().getSelectedEntity(), &root());
    activeScene().setRootEntity(std::make_unique<Entity>(&engine_, nullptr));
    EXPECT_EQ(activeScene().getSelectedEntity(), nullptr);
}

TEST_F(SceneTest, EntityReferencesParse) {
    struct Case {
        const char* text;
        bool ok;
        const char* scene;
        const char* entity;
    };
    for (const Case& c : std::initializer_list<Case>{{"Scene 2@Camera", true, "Scene 2", "Camera"},
                                                     {"Camera:1", true, "", "Camera"},
                                                     // The stream index is split off the entity part.
                                                     {"Scene 2@Camera:1", true, "Scene 2", "Camera"},
                                                     {"a@b@c", true, "", "a@b@c"},
                                                     {"a:b:c", true, "", "a:b:c"},
                                                     {"Camera", true, "", "Camera"},
                                                     {"", false, "untouched", "untouched"}}) {
        SCOPED_TRACE(c.text);
        std::string scene = "untouched", entity = "untouched";
        EXPECT_EQ(parse_entity_reference(c.text, &scene, &entity), c.ok);
        EXPECT_EQ(scene, c.scene);
        EXPECT_EQ(entity, c.entity);
    }
    std::string scene, entity;
    EXPECT_FALSE(parse_entity_reference(nullptr, &scene, &entity));
}

TEST_F(SceneTest, EntityReferencesResolve) {
    load(entity_record("Main", EntityType::entity, {entity_record("Rig", EntityType::entity, {entity_record("Camera")})}));
    Entity* camera = named("Camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->getName(), "Camera");
    scenes().addScene();
    load(entity_record("Other", EntityType::entity, {entity_record("Camera")}));
    Entity* otherCamera = child(root(), 0);
    frame();  // the register knows every entity from now on

    EXPECT_EQ(named("Camera", otherCamera), otherCamera);        // the context's own tree
    EXPECT_EQ(named("Main@Camera", otherCamera), camera);         // another scene by its name
    EXPECT_EQ(named("Main@Camera:1", otherCamera), camera);       // with a stream index
    EXPECT_EQ(named("Nowhere@Camera", otherCamera), otherCamera);  // an unknown scene: own tree
    EXPECT_EQ(named("Camera:3", otherCamera), otherCamera);
    EXPECT_EQ(named("Missing", otherCamera), nullptr);
    EXPECT_EQ(find_entity_by_reference("", otherCamera), nullptr);
    EXPECT_EQ(find_entity_by_reference(nullptr, otherCamera), nullptr);
    // A Uuid text is looked up in the register and nowhere else.
    EXPECT_EQ(find_entity_by_reference(camera->getUuid().toString().c_str(), otherCamera), camera);
    const std::string stranger = Uuid::generate().toString();
    otherCamera->getSettings()->id = stranger;  // an entity bearing that text as its name
    EXPECT_EQ(find_entity_by_reference(stranger.c_str(), otherCamera), nullptr);
}

// A search for an entity of a kind: the first entity of the name ends its branch; of another
// kind it is passed over together with its children, and the search goes on with its siblings.
TEST_F(SceneTest, TypedEntityReferencesStopAtTheFirstNameOfTheirBranch) {
    load(entity_record("Main", EntityType::entity,
                       {entity_record("Cam", EntityType::entity, {entity_record("Cam", EntityType::entity, {entity_record("leaf")})}),
                        entity_record("Cam", EntityType::entity, {entity_record("x")})}));
    frame();
    // "Of the kind": an entity whose only child is named "x".
    const auto kind = [](Entity* e) { return e->getChildren().size() == 1 && e->getChildren()[0]->getName() == "x"; };
    Entity* wanted = child(root(), 1);
    EXPECT_EQ(find_entity_by_reference("Cam", &root(), kind), wanted);
    // The nested "Cam" under the first is never looked at: nothing of the kind there.
    const auto nested = [](Entity* e) { return e->getParent() != nullptr && e->getParent()->getName() == "Cam"; };
    EXPECT_EQ(find_entity_by_reference("Cam", &root(), nested), nullptr);
    // A Uuid of an entity of another kind gives nothing.
    EXPECT_EQ(find_entity_by_reference(child(root(), 0)->getUuid().toString().c_str(), &root(), kind), nullptr);
    EXPECT_EQ(find_entity_by_reference(wanted->getUuid().toString().c_str(), &root(), kind), wanted);
}

TEST_F(SceneTest, PendingTreesInsertCollectAndTrim) {
    PendingEntity top(nullptr, entity_record("top"));
    EXPECT_EQ(top.parentReference, "");
    EntitySettings first = entity_record("first");
    const Uuid firstId = first.uuid;
    EXPECT_TRUE(top.insertChild(top.settings.uuid.toString(), first));
    EntitySettings grand = entity_record("grand");
    const std::string firstText = firstId.toString();
    EXPECT_TRUE(top.insertChild(firstText, grand));
    ASSERT_EQ(top.children[0].children.size(), 1u);
    EXPECT_EQ(top.children[0].children[0].parentReference, firstText);
    EntitySettings second = entity_record("second");
    EXPECT_TRUE(top.insertChild(top.settings.uuid.toString(), second));
    EntitySettings stray = entity_record("stray");
    const Uuid strayId = stray.uuid;
    EXPECT_FALSE(top.insertChild(Uuid::generate().toString(), stray));
    EXPECT_EQ(stray.uuid, strayId);  // not taken
    // Pre-order: node, first child, its child, second child.
    const std::vector<Uuid> ids = top.collectUuids();
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[0], top.settings.uuid);
    EXPECT_EQ(ids[1], firstId);
    EXPECT_EQ(ids[2], top.children[0].children[0].settings.uuid);
    EXPECT_EQ(ids[3], top.children[1].settings.uuid);
    // Only direct children are removed.
    top.removeChildren(top.children[0].children[0].settings.uuid);
    EXPECT_EQ(top.collectUuids().size(), 4u);
    top.removeChildren(firstId);
    EXPECT_EQ(top.collectUuids().size(), 2u);
}

TEST_F(SceneTest, QueuedEntitiesJoinAfterTheSceneUpdates) {
    load(entity_record("Main", EntityType::entity, {entity_record("Rig")}));
    Scene& scene = activeScene();
    EntitySettings parent = entity_record("Queued parent");
    const std::string parentText = parent.uuid.toString();
    scene.addPluginEntity("", std::move(parent));
    // Queued under a parent queued earlier in the same frame: attached below it in one pass.
    scene.addPluginEntity(parentText.c_str(), entity_record("Queued child"));
    scene.addPluginEntity("Rig", entity_record("Under rig", EntityType::image));
    EXPECT_EQ(scene.getPendingEntityUuids().size(), 3u);
    frame();
    EXPECT_TRUE(scene.getPendingEntityUuids().empty());
    EXPECT_EQ(child_names(&root()), (std::vector<std::string>{"Rig", "Queued parent"}));
    EXPECT_EQ(child_names(child(root(), 1)), (std::vector<std::string>{"Queued child"}));
    EXPECT_EQ(child_names(child(root(), 0)), (std::vector<std::string>{"Under rig"}));
    EXPECT_STREQ(child(*child(root(), 0), 0)->getTypeName(), "2D Image");  // made by its kind
    expect_trees_in_step(&root());
    // The register knows them after this frame's rebuild.
    EXPECT_EQ(engine_.entityRegister().findEntity(child(root(), 1)->getUuid()), child(root(), 1));
}

TEST_F(SceneTest, RemovingQueuedEntitiesTakesTheirQueuedChildren) {
    Scene& scene = activeScene();
    EntitySettings a = entity_record("a");
    const Uuid aId = a.uuid;
    scene.addPluginEntity("", std::move(a));
    scene.addPluginEntity(aId.toString().c_str(), entity_record("a1"));
    EntitySettings b = entity_record("b");
    const Uuid bId = b.uuid;
    scene.addPluginEntity("", std::move(b));
    scene.removePendingEntity(aId);
    EXPECT_EQ(scene.getPendingEntityUuids(), std::vector<Uuid>{bId});
    // Kinds without entities: a top node of such a kind yields nothing, a child of such a kind is
    // dropped while its siblings join in order.
    EntitySettings holder = entity_record("holder");
    const std::string holderText = holder.uuid.toString();
    scene.addPluginEntity("", entity_record("export", EntityType::texture_export));
    scene.addPluginEntity("", std::move(holder));
    scene.addPluginEntity(holderText.c_str(), entity_record("x"));
    scene.addPluginEntity(holderText.c_str(), entity_record("audio", EntityType::realtime_audio_receiver));
    scene.addPluginEntity(holderText.c_str(), entity_record("y"));
    frame();
    EXPECT_EQ(child_names(&root()), (std::vector<std::string>{"b", "holder"}));
    EXPECT_EQ(child_names(child(root(), 1)), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(record_child_names(*child(root(), 1)->getSettings()), (std::vector<std::string>{"x", "y"}));
    expect_trees_in_step(&root());
}

TEST_F(SceneTest, AnUnknownParentWaitsWithoutHoldingBackTheOthers) {
    TestUtil::LogCapture log;
    Scene& scene = activeScene();
    scene.addPluginEntity("Later", entity_record("waiting"));
    scene.addPluginEntity("", entity_record("now"));
    frame();
    EXPECT_EQ(child_names(&root()), (std::vector<std::string>{"now"}));
    EXPECT_EQ(scene.getPendingEntityUuids().size(), 1u);
    EXPECT_EQ(log.count("Error: Could not add entity, unable to find parent entity!", "error"), 1);
    frame();
    EXPECT_EQ(log.count("Error: Could not add entity, unable to find parent entity!", "error"), 1);  // once
    // The parent appears (queued in the meantime): the waiting entry joins it.
    scene.addPluginEntity("", entity_record("Later"));
    frame();  // "Later" joins; "waiting" is tried before it in this pass
    frame();
    EXPECT_EQ(child_names(&root()), (std::vector<std::string>{"now", "Later"}));
    EXPECT_EQ(child_names(child(root(), 1)), (std::vector<std::string>{"waiting"}));
    EXPECT_TRUE(scene.getPendingEntityUuids().empty());
    expect_trees_in_step(&root());

    // A parent that never appears: dropped after the bound, with an error.
    scene.addPluginEntity("Never", entity_record("lost"));
    for (int i = 0; i < Scene::kPendingParentFrames - 1; ++i) scene.addEntitiesToScene();
    EXPECT_EQ(scene.getPendingEntityUuids().size(), 1u);
    scene.addEntitiesToScene();
    EXPECT_TRUE(scene.getPendingEntityUuids().empty());
    EXPECT_TRUE(log.has("Dropped the queued entity", "error"));
}

TEST_F(SceneTest, ImportReusesASingleEmptySceneElseAddsOne) {
    EntitySettings file = entity_record("Imported", EntityType::entity, {entity_record("Thing")});
    const std::string path = dir_ + "a.tscene";
    std::string text;
    ASSERT_TRUE(file.saveToMemory(&text, false));
    TestUtil::write_text(path, text);

    Scene* first = &activeScene();
    const SceneId index = first->getIndex();
    const Uuid uuid = first->getUuid();
    Scene::importEntityFromFile(engine_, path);
    ASSERT_EQ(scenes().getScenes().size(), 1u);
    EXPECT_EQ(&activeScene(), first);
    EXPECT_EQ(first->getIndex(), index);
    EXPECT_EQ(first->getUuid(), uuid);
    EXPECT_EQ(first->getName(), "Imported");
    EXPECT_EQ(child_names(first->getRootEntity()), (std::vector<std::string>{"Thing"}));
    EXPECT_EQ(engine_.projectSettings().scene_manager.scenes[0].root_entity.id, "Imported");

    // Now the scene has a child: a second import adds a scene, which becomes active.
    Scene::importEntityFromFile(engine_, path);
    ASSERT_EQ(scenes().getScenes().size(), 2u);
    EXPECT_EQ(&activeScene(), scenes().getScenes()[1].get());
    EXPECT_EQ(activeScene().getName(), "Imported");
    expect_trees_in_step(&root());
    // A file that does not load changes nothing.
    TestUtil::LogCapture log;
    Scene::importEntityFromFile(engine_, dir_ + "missing.tscene");
    EXPECT_EQ(scenes().getScenes().size(), 2u);
    EXPECT_TRUE(log.has("Failed to load config file"));
}

TEST_F(SceneTest, ASecondImportGetsFreshIdsAndItsReferencesFollow) {
    // A virtual camera in the file refers to a sibling by Uuid.
    EntitySettings file = entity_record("Imported");
    EntitySettings target = entity_record("Target");
    EntitySettings camera = entity_record("Camera", EntityType::virtual_camera);
    camera.typeData.virtual_camera().only_render_entities.push_back(target.uuid);
    const Uuid targetId = target.uuid, cameraId = camera.uuid, fileId = file.uuid;
    file.children.push_back(std::move(target));
    file.children.push_back(std::move(camera));
    std::string text;
    ASSERT_TRUE(file.saveToMemory(&text, false));
    Scene::importEntityFromMemory(engine_, text);
    Scene::importEntityFromMemory(engine_, text);
    ASSERT_EQ(scenes().getScenes().size(), 2u);
    const EntitySettings& one = engine_.projectSettings().scene_manager.scenes[0].root_entity;
    const EntitySettings& two = engine_.projectSettings().scene_manager.scenes[1].root_entity;
    EXPECT_EQ(one.uuid, fileId);
    EXPECT_EQ(one.children[0].uuid, targetId);
    EXPECT_EQ(one.children[1].uuid, cameraId);
    EXPECT_NE(two.uuid, fileId);
    EXPECT_NE(two.children[0].uuid, targetId);
    EXPECT_NE(two.children[1].uuid, cameraId);
    ASSERT_EQ(two.children[1].typeData.virtual_camera().only_render_entities.size(), 1u);
    EXPECT_EQ(two.children[1].typeData.virtual_camera().only_render_entities[0], two.children[0].uuid);
    EXPECT_EQ(one.children[1].typeData.virtual_camera().only_render_entities[0], targetId);
    // addSceneFromSettings copies without renewing ids.
    const int32_t index = Scene::addSceneFromSettings(engine_, file);
    EXPECT_EQ(scenes().getActiveSceneIndex(), SceneId(index));
    EXPECT_EQ(engine_.projectSettings().scene_manager.scenes.back().root_entity.uuid, fileId);
}

TEST_F(SceneTest, DraggingInTheTreePanelMovesEntities) {
    load(entity_record("Root", EntityType::entity,
                       {entity_record("A", EntityType::entity, {entity_record("A1")}), entity_record("B")}));
    Scene& scene = activeScene();
    GuiParameters& gui = scene.guiParameters();
    Entity* a = child(root(), 0);
    Entity* a1 = child(*a, 0);
    Entity* b = child(root(), 1);
    // Each call is one tree draw: the bookkeeping runs, then the tree sets what is hovered.
    auto draw = [&](Vec2 cursor, bool down, Entity* hovered, bool between = false) {
        scene.trackTreeDrag(cursor, down);
        gui.hovered = hovered;
        gui.dropBetween = between;
    };
    draw({10, 10}, false, b);
    draw({10, 10}, true, b);   // press on B
    draw({10, 10}, true, b);   // no movement: no drag
    EXPECT_EQ(gui.dragged, nullptr);
    draw({12, 14}, true, b);   // moved with the button held over the pressed node
    EXPECT_EQ(gui.dragged, b);
    draw({12, 30}, true, a);   // over A
    draw({12, 30}, false, nullptr);  // released over A: B becomes A's first child
    EXPECT_EQ(gui.dragged, nullptr);
    EXPECT_EQ(child_names(a), (std::vector<std::string>{"B", "A1"}));
    EXPECT_EQ(record_child_names(*a->getSettings()), (std::vector<std::string>{"B", "A1"}));
    expect_trees_in_step(&root());

    // A dropped onto its own descendant: nothing changes, the drag ends.
    draw({0, 0}, false, a);
    draw({0, 0}, true, a);
    draw({1, 1}, true, a);
    ASSERT_EQ(gui.dragged, a);
    draw({1, 9}, true, a1);
    draw({1, 9}, false, nullptr);
    EXPECT_EQ(gui.dragged, nullptr);
    EXPECT_EQ(child_names(&root()), (std::vector<std::string>{"A"}));
    // A between-nodes drop next to the root is refused too; a release over nothing just ends.
    draw({0, 0}, false, a1);
    draw({0, 0}, true, a1);
    draw({3, 3}, true, a1);
    ASSERT_EQ(gui.dragged, a1);
    draw({3, 3}, true, &root(), true);
    draw({3, 3}, false, nullptr);
    EXPECT_EQ(child_names(a), (std::vector<std::string>{"B", "A1"}));
    draw({0, 0}, false, a1);
    draw({0, 0}, true, a1);
    draw({3, 3}, true, a1);
    ASSERT_EQ(gui.dragged, a1);
    draw({3, 3}, true, nullptr);
    draw({3, 3}, false, nullptr);
    EXPECT_EQ(gui.dragged, nullptr);
    EXPECT_EQ(child_names(a), (std::vector<std::string>{"B", "A1"}));
    // Dropped between nodes after A1: B becomes A1's next sibling.
    draw({0, 0}, false, b);
    draw({0, 0}, true, b);
    draw({3, 3}, true, b);
    ASSERT_EQ(gui.dragged, b);
    draw({3, 3}, true, a1, true);
    draw({3, 3}, false, nullptr);
    EXPECT_EQ(child_names(a), (std::vector<std::string>{"A1", "B"}));
    EXPECT_EQ(record_child_names(*a->getSettings()), (std::vector<std::string>{"A1", "B"}));
    expect_trees_in_step(&root());
}

TEST_F(SceneTest, RemovingADraggedEntityEndsTheDrag) {
    load(entity_record("Root", EntityType::entity, {entity_record("A", EntityType::entity, {entity_record("A1")})}));
    Scene& scene = activeScene();
    GuiParameters& gui = scene.guiParameters();
    Entity* a = child(root(), 0);
    gui.hovered = child(*a, 0);
    scene.trackTreeDrag({0, 0}, true);
    gui.hovered = child(*a, 0);
    scene.trackTreeDrag({5, 5}, true);
    ASSERT_EQ(gui.dragged, child(*a, 0));
    scene.setSelectedEntity(child(*a, 0));
    root().queueChildRemoval(a);
    frame();
    EXPECT_EQ(gui.dragged, nullptr);
    EXPECT_EQ(scene.getSelectedEntity(), nullptr);
    scene.trackTreeDrag({5, 5}, false);  // nothing left to drop
    EXPECT_TRUE(root().getChildren().empty());
}

TEST_F(SceneTest, EventsRaisedInAFrameAreSeenInTheNext) {
    // The scene ends its events' frame inside its update: an id raised before (by the GUI of
    // the previous frame) is visible from that update until the next one.
    SceneEvents& events = activeScene().getEvents();
    events.raise(5);
    EXPECT_FALSE(events.has(5));
    EXPECT_FALSE(engine_.sceneEventRaised(5));
    frame();
    EXPECT_TRUE(events.has(5));
    EXPECT_TRUE(engine_.sceneEventRaised(5));
    frame();
    EXPECT_FALSE(events.has(5));
    // The manager's own set stands in while no scene is active and is never ended.
    scenes().clear();
    engine_.raiseSceneEvent(7);
    frame();
    frame();
    EXPECT_FALSE(engine_.sceneEventRaised(7));
}

TEST_F(SceneTest, UnsavedChangesCompareWithTheSavedProject) {
    Scene& scene = activeScene();
    EXPECT_FALSE(scene.hasUnsavedChanges());  // the first scene counts as saved
    add(root(), entity_record("New"));
    EXPECT_TRUE(scene.hasUnsavedChanges());
    engine_.savedProjectSettings() = engine_.projectSettings();
    EXPECT_FALSE(scene.hasUnsavedChanges());
    scenes().addScene();
    EXPECT_TRUE(activeScene().hasUnsavedChanges());  // no saved record of that index
}

}  // namespace
}  // namespace Mirn
