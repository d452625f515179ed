// The scene manager: scenes built from a project's records, indices kept unique, adding,
// removing and moving scenes, the active scene and its requests, project replacement, and the
// order of one frame's updates and deferred calls.

#include <gtest/gtest.h>

#include "common/scene_events.h"
#include "config/log_capture.h"
#include "generated_settings/mirn_settings.h"
#include "scene/scene_fixture.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using Config::EntityType;
using TestUtil::child_names;
using TestUtil::entity_record;

// The name becomes the id of the root entity, which is where a scene takes its name from. An empty
// name makes the scene show a numbered one, such as "Scene 3". The id is not checked, so tests can
// pass repeated or negative ones.
Config::SceneSettings scene_record(int32_t id, const std::string& name, std::vector<EntitySettings> children = {}) {
    Config::SceneSettings s;
    s.scene_id = id;
    s.root_entity = entity_record(name, EntityType::entity, std::move(children));
    return s;
}

// Records the order in which entities are updated, across scenes.
std::vector<std::string>* g_updates = nullptr;

class OrderEntity : public Entity {
public:
    // Hands nullptr to the base class in place of a settings record, so these entities exist in
    // the entity tree only and are added with addChild, not addChildWithSettings.
    OrderEntity(Engine* engine, std::string name) : Entity(engine, nullptr), name_(std::move(name)) {}
    void doUpdate(UpdateContext* context, Mat4* /*world*/) override {
        // The null check lets frames run without recording. The deferred lambda below has no such
        // check, so g_updates must stay set until frame() has returned, by which time the deferred
        // calls have run.
        if (g_updates != nullptr) g_updates->push_back(name_);
        if (context->deferredCalls != nullptr) {
            // The lambda captures nothing and gets its text through the argument pointer, which
            // points into this entity. The last field names the entity as owner; when the owner is
            // removed before the calls run, its call is dropped and the pointer is never used.
            context->deferredCalls->push_back({[](void* arg) { g_updates->push_back(*static_cast<std::string*>(arg)); },
                                               &deferredName_, this});
        }
    }

private:
    std::string name_;
    // Built from name_, so it must be declared after it: members are initialised in the order of
    // their declaration.
    std::string deferredName_ = "deferred " + name_;
};

class SceneManagerTest : public TestUtil::EngineFixture {
protected:
    // Loads a project with these scene records, as opening a project file does.
    void loadProject(std::vector<Config::SceneSettings> records, int32_t nextSceneId) {
        // The scenes go first because their entities point into the project's records. Assigning
        // the new settings under live scenes would leave those pointers on replaced records.
        scenes().clear();
        Config::ProjectSettings project;
        project.scene_manager.scenes = std::move(records);
        project.scene_manager.next_scene_id = nextSceneId;
        // The settings must be in the engine before loadFromProject, which takes no argument and
        // builds the scenes from them.
        engine_.projectSettings() = project;
        scenes().loadFromProject();
    }
    // Read from the live scenes, while recordIds reads the settings. Comparing both with the same
    // list shows that a change reached the two sides.
    std::vector<int32_t> indices() {
        std::vector<int32_t> out;
        for (const auto& s : scenes().getScenes()) out.push_back(s->getIndex().value);
        return out;
    }
    std::vector<int32_t> recordIds() {
        std::vector<int32_t> out;
        for (const auto& r : engine_.projectSettings().scene_manager.scenes) out.push_back(r.scene_id);
        return out;
    }
    // Every scene's root edits its own record, in list order.
    void expectRootsOnRecords() {
        auto& records = engine_.projectSettings().scene_manager.scenes;
        // The sizes must agree before the loop indexes both lists. A failed assertion leaves only
        // this helper, not the test that called it.
        ASSERT_EQ(records.size(), scenes().getScenes().size());
        for (size_t i = 0; i < records.size(); ++i) {
            // Compares addresses, not contents. Erasing or moving an element of the record vector
            // shifts the others, so an equal copy at another place would still mean that edits go
            // to the wrong record.
            EXPECT_EQ(scenes().getScenes()[i]->getRootEntity()->getSettings(), &records[i].root_entity) << i;
            EXPECT_EQ(scenes().getScenes()[i]->getIndex().value, records[i].scene_id) << i;
            TestUtil::expect_trees_in_step(scenes().getScenes()[i]->getRootEntity());
        }
    }
    int32_t nextId() { return engine_.projectSettings().scene_manager.next_scene_id; }
};

TEST_F(SceneManagerTest, TheFirstSceneComesWithTheRenderThread) {
    // The fixture's SetUp has already made this scene; the test itself does nothing before
    // checking. It takes index 0 and leaves 1 as the next one.
    ASSERT_EQ(scenes().getScenes().size(), 1u);
    EXPECT_EQ(scenes().getActiveSceneIndex(), SceneId(0));
    EXPECT_EQ(nextId(), 1);
    expectRootsOnRecords();
    // The scene the engine made by itself does not count as a change by the user.
    EXPECT_FALSE(engine_.hasUnsavedChanges());
}

TEST_F(SceneManagerTest, AProjectWithoutScenesGetsOne) {
    // The project's next id, 7, becomes the index of the scene that is filled in, and the counter
    // moves on to 8.
    loadProject({}, 7);
    EXPECT_EQ(indices(), (std::vector<int32_t>{7}));
    EXPECT_EQ(scenes().getActiveSceneIndex(), SceneId(7));
    EXPECT_EQ(nextId(), 8);
    expectRootsOnRecords();
}

TEST_F(SceneManagerTest, LoadingKeepsIndicesAndMakesTheLastActive) {
    // The stored next id of 3 is too low because 5 is in use, so loading raises it to 6. The list
    // keeps the order of the records, and the active scene is the last in that order (2), not the
    // one with the highest id.
    loadProject({scene_record(0, "Zero"), scene_record(5, "Five"), scene_record(2, "Two", {entity_record("A")})}, 3);
    EXPECT_EQ(indices(), (std::vector<int32_t>{0, 5, 2}));
    EXPECT_EQ(nextId(), 6);
    EXPECT_EQ(scenes().getActiveSceneIndex(), SceneId(2));
    EXPECT_EQ(activeScene().getName(), "Two");
    EXPECT_EQ(child_names(&root()), (std::vector<std::string>{"A"}));
    expectRootsOnRecords();
    // Event 0 (restore the camera) is raised on the active scene for the next frame.
    frame();
    EXPECT_TRUE(activeScene().getEvents().has(0));
    frame();
    EXPECT_FALSE(activeScene().getEvents().has(0));
    // A new scene takes the next index.
    EXPECT_EQ(scenes().addScene(), 6);
}

TEST_F(SceneManagerTest, RepeatedOrInvalidIdsGetFreshOnes) {
    TestUtil::LogCapture log;
    // The first 4 and the 1 are kept. The second 4 becomes 5 and the -1 becomes 6, counting up
    // from the highest id in use and not from the stored 0. The next free id is then 7.
    loadProject({scene_record(4, "A"), scene_record(4, "B"), scene_record(-1, "C"), scene_record(1, "D")}, 0);
    EXPECT_EQ(indices(), (std::vector<int32_t>{4, 5, 6, 1}));
    // The fresh ids are written back to the records too, so scenes and settings still agree.
    EXPECT_EQ(recordIds(), (std::vector<int32_t>{4, 5, 6, 1}));
    EXPECT_EQ(nextId(), 7);
    // One warning for each replaced id: scenes B and C.
    EXPECT_EQ(log.count("gets", "warn"), 2);
    expectRootsOnRecords();
    EXPECT_EQ(scenes().addScene(), 7);
}

TEST_F(SceneManagerTest, RemovingScenes) {
    loadProject({scene_record(0, "A"), scene_record(1, "B"), scene_record(2, "C")}, 3);
    scenes().setActiveScene(SceneId(1));
    scenes().removeScene(1);  // the active one: the first remaining becomes active
    EXPECT_EQ(indices(), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(scenes().getActiveSceneIndex(), SceneId(0));
    // Removing B moves C's record from the third place to the second, so C's root has to point at
    // the new place.
    expectRootsOnRecords();
    scenes().removeScene(42);  // unknown: nothing changes
    EXPECT_EQ(indices(), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(scenes().getActiveSceneIndex(), SceneId(0));
    scenes().removeScene(0);
    scenes().removeScene(2);
    EXPECT_TRUE(scenes().getScenes().empty());
    EXPECT_EQ(scenes().getActiveScene(), nullptr);
    EXPECT_FALSE(scenes().getActiveSceneIndex().isValid());
    frame();  // nothing to update
    // Indices are not used again: with no scene left, the next one still gets 3, not 0.
    EXPECT_EQ(scenes().addScene(), 3);
    EXPECT_EQ(scenes().getActiveSceneIndex(), SceneId(3));
}

TEST_F(SceneManagerTest, ARemovalRequestIsCarriedOutOnce) {
    loadProject({scene_record(0, "A"), scene_record(1, "B")}, 2);
    scenes().requestRemoveScene(0);
    // The request alone changes nothing; the removal happens in the following frame.
    EXPECT_EQ(indices(), (std::vector<int32_t>{0, 1}));
    frame();
    EXPECT_EQ(indices(), (std::vector<int32_t>{1}));
    // A later load brings index 0 back; it stays.
    loadProject({scene_record(0, "A"), scene_record(1, "B")}, 2);
    // If the request were still pending after the first frame, this one would remove the reloaded
    // scene 0.
    frame();
    EXPECT_EQ(indices(), (std::vector<int32_t>{0, 1}));
}

TEST_F(SceneManagerTest, MovingTheActiveSceneMovesItsRecord) {
    loadProject({scene_record(0, ""), scene_record(1, "Named"), scene_record(2, "")}, 3);
    Scene* third = scenes().getScenes()[2].get();
    scenes().setActiveScene(SceneId(2));
    // An unnamed scene is named after its place in the list, counted from 1, so this name changes
    // when the scene moves.
    EXPECT_EQ(third->getName(), "Scene 3");
    EXPECT_FALSE(scenes().moveActiveSceneDown());  // already last
    ASSERT_TRUE(scenes().moveActiveSceneUp());
    ASSERT_TRUE(scenes().moveActiveSceneUp());
    // At the top there is nowhere left to go, so the call reports false and the order stays as it
    // was.
    EXPECT_FALSE(scenes().moveActiveSceneUp());
    EXPECT_EQ(indices(), (std::vector<int32_t>{2, 0, 1}));
    EXPECT_EQ(recordIds(), (std::vector<int32_t>{2, 0, 1}));
    // The scene object itself moves within the list and is not rebuilt, so pointers to it stay
    // good.
    EXPECT_EQ(scenes().getScenes()[0].get(), third);
    EXPECT_EQ(scenes().getActiveSceneIndex(), SceneId(2));
    EXPECT_EQ(third->getName(), "Scene 1");
    EXPECT_EQ(scenes().getScenes()[1]->getName(), "Scene 2");
    // The number in front is the place, not the index: scene 1 now stands third.
    EXPECT_EQ(scenes().getSceneName(SceneId(1), true), "3: Named");
    expectRootsOnRecords();
    // Editing through a root edits its own record.
    add(*third->getRootEntity(), entity_record("Added"));
    // The scene is at the front now, so the added entity must show up in record 0, not in record 2
    // where it was loaded.
    EXPECT_EQ(engine_.projectSettings().scene_manager.scenes[0].root_entity.children.size(), 1u);
    ASSERT_TRUE(scenes().moveActiveSceneDown());
    // The moved record has a child by now, so the walk also checks that child entities follow
    // their records to the new place.
    expectRootsOnRecords();
}

TEST_F(SceneManagerTest, RequestsSwitchAtTheNextUpdateUnlessInhibited) {
    loadProject({scene_record(0, "A"), scene_record(1, "B"), scene_record(2, "C")}, 3);
    scenes().requestActiveScene(0);
    EXPECT_EQ(scenes().getActiveSceneIndex(), SceneId(2));
    frame();
    EXPECT_EQ(scenes().getActiveSceneIndex(), SceneId(0));
    // An index that no scene has is ignored: the active scene stays.
    scenes().requestActiveScene(9);
    frame();
    EXPECT_EQ(scenes().getActiveSceneIndex(), SceneId(0));
    // A request for a scene removed before the update is ignored too.
    scenes().requestActiveScene(1);
    // Scene 1 still exists when the request is made. Only the lookup at the update finds it
    // missing, so a request is judged when it is carried out.
    scenes().removeScene(1);
    frame();
    EXPECT_EQ(scenes().getActiveSceneIndex(), SceneId(0));
    // Inhibited: requests are dropped, a direct switch still works; a load clears the flag.
    scenes().setChangeInhibited(true);
    scenes().requestActiveScene(2);
    // The result says only whether such a scene exists, not that a switch will follow.
    EXPECT_TRUE(scenes().selectSceneByIndex(1));  // exists, but the request is dropped
    frame();
    EXPECT_EQ(scenes().getActiveSceneIndex(), SceneId(0));
    // setActiveScene acts at once and does not go through the request, so the flag does not hold
    // it back.
    scenes().setActiveScene(SceneId(2));
    EXPECT_EQ(scenes().getActiveSceneIndex(), SceneId(2));
    EXPECT_FALSE(scenes().selectSceneByIndex(5));
    EXPECT_FALSE(scenes().selectSceneByIndex(-1));
    EXPECT_FALSE(scenes().selectSceneByUuid(Uuid::generate()));
    loadProject({scene_record(0, "A"), scene_record(1, "B")}, 2);
    EXPECT_FALSE(scenes().isChangeInhibited());
    EXPECT_TRUE(scenes().selectSceneByUuid(scenes().getScenes()[0]->getUuid()));
    // Selecting by uuid is a request as well. The load made scene 1 active, so finding scene 0
    // afterwards shows that the switch took place in this frame.
    frame();
    EXPECT_EQ(scenes().getActiveSceneIndex(), SceneId(0));
    EXPECT_EQ(scenes().getActiveSceneUuid(), scenes().getScenes()[0]->getUuid());
}

TEST_F(SceneManagerTest, HeaderLabel) {
    const std::string icon = "\xEE\x8F\x93";
    // With a single scene the label carries no count. The part from ### on is the same in every
    // label below, whatever text stands before it.
    EXPECT_EQ(scenes().headerLabel(), icon + "Scenes###_player_scenes");
    loadProject({scene_record(0, "A"), scene_record(1, "Front"), scene_record(2, "")}, 3);
    scenes().setActiveScene(SceneId(1));
    // Place and count, both counted from 1: the scene with index 1 is the second of three.
    EXPECT_EQ(scenes().headerLabel(), icon + "Scenes (2/3: Front)###_player_scenes");
    // Clears the name directly in the record. The label follows without any further call because
    // it is put together from the current name.
    scenes().getScenes()[1]->getRootEntity()->getSettings()->id.clear();
    EXPECT_EQ(scenes().headerLabel(), icon + "Scenes (2/3)###_player_scenes");
    scenes().setChangeInhibited(true);
    // While changes are inhibited, the notice takes the place of the count, although three scenes
    // are loaded.
    EXPECT_EQ(scenes().headerLabel(), icon + "Scenes CHANGE INHIBITED###_player_scenes");
}

TEST_F(SceneManagerTest, LookupsByIndexUuidNameAndEntity) {
    // The indices 3 and 1 differ from the places 0 and 1, so a lookup that mixed up the two would
    // fail.
    loadProject({scene_record(3, "A", {entity_record("x")}), scene_record(1, "")}, 4);
    Scene* a = scenes().getScenes()[0].get();
    Scene* b = scenes().getScenes()[1].get();
    EXPECT_EQ(scenes().findSceneByIndex(SceneId(3)), a);
    EXPECT_EQ(scenes().findSceneByIndex(SceneId(7)), nullptr);
    EXPECT_EQ(scenes().findSceneByUuid(b->getUuid()), b);
    EXPECT_EQ(scenes().findSceneByName("A"), a);
    EXPECT_EQ(scenes().findSceneByName("Scene 2"), b);
    // The number in front belongs to the displayed name only; the search compares the bare name.
    EXPECT_EQ(scenes().findSceneByName("2: A"), nullptr);
    EXPECT_EQ(scenes().findSceneContainingEntity(a->getRootEntity()->getChildren()[0].get()), a);
    // A root entity counts as contained in its own scene.
    EXPECT_EQ(scenes().findSceneContainingEntity(b->getRootEntity()), b);
    int32_t position = -1;
    EXPECT_TRUE(scenes().findScenePosition(SceneId(1), &position));
    EXPECT_EQ(position, 1);
    EXPECT_FALSE(scenes().findScenePosition(SceneId(2), &position));
    EXPECT_EQ(scenes().getSceneName(SceneId(3), true), "1: A");
    // An unnamed scene gets no number in front even when asked for, since its name already holds
    // its place.
    EXPECT_EQ(scenes().getSceneName(SceneId(1), true), "Scene 2");
    EXPECT_EQ(scenes().getSceneName(SceneId(9), false), "");
}

TEST_F(SceneManagerTest, ProjectReplacementKeepsTheSelectionAndTheActiveScene) {
    loadProject({scene_record(0, "A", {entity_record("x"), entity_record("y")}), scene_record(1, "B")}, 2);
    scenes().setActiveScene(SceneId(0));
    Entity* y = child(root(), 1);
    activeScene().setSelectedEntity(y);
    // The uuid is copied before the replacement so that the selection can be compared by identity;
    // the pointer y is not used again after it.
    const Uuid yId = y->getUuid();
    // Edits a copy, so the engine's own settings stay as they are until applyProjectChange takes
    // the new ones.
    Config::ProjectSettings changed = engine_.projectSettings();
    changed.scene_manager.scenes[0].root_entity.children[0].id = "renamed";
    std::vector<int> calls;
    scenes().applyProjectChange(changed, [&] { calls.push_back(1); }, [&] { calls.push_back(2); },
                                [&] { calls.push_back(3); });
    // Each callback runs exactly once, in the order in which they are passed.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(scenes().getActiveSceneIndex(), SceneId(0));
    ASSERT_NE(activeScene().getSelectedEntity(), nullptr);
    EXPECT_EQ(activeScene().getSelectedEntity()->getUuid(), yId);
    EXPECT_EQ(child_names(&root()), (std::vector<std::string>{"renamed", "y"}));
    expectRootsOnRecords();
    // The selected entity gone: the first leaf is selected. The active scene gone: the first.
    changed.scene_manager.scenes[0].root_entity.children.pop_back();
    changed.scene_manager.scenes.erase(changed.scene_manager.scenes.begin() + 1);
    // Makes active the very scene that `changed` no longer has, so the replacement must choose
    // another. The callbacks may be null.
    scenes().setActiveScene(SceneId(1));
    scenes().applyProjectChange(changed, nullptr, nullptr, nullptr);
    EXPECT_EQ(scenes().getActiveSceneIndex(), SceneId(0));
    EXPECT_EQ(activeScene().getSelectedEntity()->getName(), "renamed");
    // Ids of the new settings stay unique and next_scene_id above them.
    changed.scene_manager.scenes.push_back(changed.scene_manager.scenes[0]);
    changed.scene_manager.next_scene_id = 0;
    scenes().applyProjectChange(changed, nullptr, nullptr, nullptr);
    EXPECT_EQ(indices(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(nextId(), 2);
    expectRootsOnRecords();
}

TEST_F(SceneManagerTest, OneFrameUpdatesTheActiveSceneFirstThenRunsDeferredCalls) {
    loadProject({scene_record(0, "A"), scene_record(1, "B"), scene_record(2, "C")}, 3);
    std::vector<std::string> order;
    g_updates = &order;
    for (const auto& s : scenes().getScenes()) {
        s->getRootEntity()->addChild(std::make_unique<OrderEntity>(&engine_, s->getRootEntity()->getName()));
    }
    scenes().setActiveScene(SceneId(1));
    frame();
    g_updates = nullptr;
    // The active scene B goes first, then the others in list order. The deferred calls wait until
    // all the scenes are updated and then run in the order in which they were queued.
    EXPECT_EQ(order, (std::vector<std::string>{"B", "A", "C", "deferred B", "deferred A", "deferred C"}));
    // A removal of an owner drops its deferred call.
    order.clear();
    g_updates = &order;
    Entity* rootC = scenes().getScenes()[2]->getRootEntity();
    // The removal is only queued, so C is still updated in this frame. It is carried out before
    // the deferred calls, which is why "C" appears below but "deferred C" does not.
    rootC->queueChildRemoval(rootC->getChildren()[0].get());
    frame();
    // `order` is a local variable, so the global pointer must be cleared before the test ends.
    g_updates = nullptr;
    EXPECT_EQ(order, (std::vector<std::string>{"B", "A", "C", "deferred B", "deferred A"}));
    EXPECT_GT(scenes().getFrameDt(), 0.0);
}

TEST_F(SceneManagerTest, InhibitedMouseLookRaisesEventOne) {
    engine_.settings().window.inhibit_mouse_look = true;
    frame();
    // An event shows in the frame after the one that raised it, so a second frame is run before
    // looking. After the setting is switched off, two frames likewise let the last raised event
    // pass.
    frame();
    EXPECT_TRUE(activeScene().getEvents().has(1));
    engine_.settings().window.inhibit_mouse_look = false;
    frame();
    frame();
    EXPECT_FALSE(activeScene().getEvents().has(1));
}

TEST_F(SceneManagerTest, TheStreamSceneOfTheStreamer) {
    loadProject({scene_record(0, "A"), scene_record(1, "B")}, 2);
    scenes().setStreamSceneEnabled(true);
    // Even with the stream scene enabled, the player application has no separate one.
    EXPECT_EQ(scenes().getStreamScene(), scenes().getActiveScene());  // the player: the active one
    engine_.setAppKind(ApplicationType::Streamer);
    scenes().setStreamScene(SceneId(0));
    scenes().setActiveScene(SceneId(1));
    // In the streamer the chosen scene stays the stream scene while another one is active.
    EXPECT_EQ(scenes().getStreamScene(), scenes().getScenes()[0].get());
    scenes().removeScene(0);
    // The chosen scene is gone, so the active scene B takes its place.
    EXPECT_EQ(scenes().getStreamScene(), scenes().getActiveScene());  // falls back and follows
    scenes().setStreamSceneEnabled(false);
    EXPECT_EQ(scenes().getStreamScene(), scenes().getActiveScene());
}

}  // namespace
}  // namespace Mirn
