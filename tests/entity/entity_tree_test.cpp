// The entity tree under edits: insertions, removals, moves, queued removals and copy and paste,
// with the settings tree kept in the same shape after every change and every entity pointing at
// its own record (the tests run under AddressSanitizer in the test command, so a stale pointer
// into a moved record fails there).

#include <gtest/gtest.h>

#include <random>

#include "config/log_capture.h"
#include "config/reflection.h"
#include "entity/entity_factory.h"
#include "scene/entity_clipboard.h"
#include "scene/entity_register.h"
#include "scene/scene_fixture.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using Config::EntityType;
using TestUtil::child_names;
using TestUtil::entity_record;
using TestUtil::expect_trees_in_step;
using TestUtil::record_child_names;

class EntityTree : public TestUtil::EngineFixture {
protected:
    // Root -> A, B (-> B1, B2), C
    void SetUp() override {
        EngineFixture::SetUp();
        a_ = add(root(), entity_record("A"));
        b_ = add(root(), entity_record("B", EntityType::entity, {entity_record("B1"), entity_record("B2")}));
        c_ = add(root(), entity_record("C"));
    }
    std::vector<std::string> names() { return child_names(&root()); }
    std::vector<std::string> recordNames() { return record_child_names(*root().getSettings()); }
    void expectInStep() {
        expect_trees_in_step(&root());
        EXPECT_EQ(names(), recordNames());
    }
    Entity* a_ = nullptr;
    Entity* b_ = nullptr;
    Entity* c_ = nullptr;
};

TEST_F(EntityTree, InsertionAfterASiblingEditsBothTrees) {
    struct Case {
        const char* after;  // null: first
        std::vector<std::string> expected;
    };
    for (const Case& c : std::initializer_list<Case>{{nullptr, {"X", "A", "B", "C"}},
                                                     {"A", {"A", "X", "B", "C"}},
                                                     {"B", {"A", "B", "X", "C"}},
                                                     {"C", {"A", "B", "C", "X"}}}) {
        SCOPED_TRACE(c.after ? c.after : "first");
        SetUp();
        Entity* b1 = child(*b_, 0);
        const EntitySettings* b1Record = b1->getSettings();
        Entity* sibling = c.after == nullptr ? nullptr : (std::string(c.after) == "A" ? a_ : std::string(c.after) == "B" ? b_ : c_);
        EntitySettings x = entity_record("X");
        auto made = instantiate_entity(&engine_, &x, engine_.appKind());
        Entity* inserted = root().addChildAfter(sibling, std::move(made), std::move(x));
        ASSERT_NE(inserted, nullptr);
        EXPECT_EQ(inserted->getName(), "X");
        EXPECT_EQ(names(), c.expected);
        expectInStep();
        // The grandchildren's records moved with B's record: untouched pointers, still right.
        EXPECT_EQ(b1->getSettings(), b1Record);
        EXPECT_EQ(b1->getSettings()->id, "B1");
        TearDown();
    }
}

TEST_F(EntityTree, RefusedInsertionsChangeNothing) {
    TestUtil::LogCapture log;
    // A sibling that is no child of this entity.
    EntitySettings x = entity_record("X");
    EXPECT_EQ(root().addChildAfter(child(*b_, 0), instantiate_entity(&engine_, &x, engine_.appKind()), std::move(x)),
              nullptr);
    EXPECT_TRUE(log.has("Could not find sibling!", "error"));
    // A child that has a parent already (here a stand-in parent it was taken from unannounced).
    Entity holder(&engine_, nullptr);
    holder.addChild(std::make_unique<Entity>(&engine_, nullptr));
    std::unique_ptr<Entity> parented(holder.getChildren().back().release());
    holder.getChildren().pop_back();
    EntitySettings y = entity_record("Y");
    EXPECT_EQ(root().addChildAfter(a_, std::move(parented), std::move(y)), nullptr);
    EXPECT_TRUE(log.has("Child already has a parent", "error"));
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));
    expectInStep();
}

TEST_F(EntityTree, ManyInsertionsAndRemovalsKeepEveryPointerOnItsRecord) {
    // A parent with many children, each with a child of its own; random edits, checked after each.
    std::mt19937 random(20240501);
    Entity& parent = *add(root(), entity_record("P"));
    for (int i = 0; i < 40; ++i) {
        add(parent, entity_record("n" + std::to_string(i), EntityType::entity,
                                  {entity_record("n" + std::to_string(i) + "/child")}));
    }
    int made = 0;
    for (int step = 0; step < 300; ++step) {
        auto& children = parent.getChildren();
        std::uniform_int_distribution<size_t> pick(0, children.size() - 1);
        if (step % 3 == 0 && children.size() > 5) {
            DetachedEntity detached = parent.removeChild(children[pick(random)].get());
            ASSERT_NE(detached.entity, nullptr);
            ASSERT_NE(detached.settings, nullptr);
            EXPECT_EQ(detached.entity->getSettings(), detached.settings.get());
            EXPECT_EQ(detached.entity->getParent(), nullptr);
        } else {
            Entity* after = step % 5 == 0 ? nullptr : children[pick(random)].get();
            const std::string name = "m" + std::to_string(made++);
            EntitySettings record = entity_record(name, EntityType::entity, {entity_record(name + "/child")});
            auto entity = instantiate_entity(&engine_, &record, engine_.appKind());
            ASSERT_NE(parent.addChildAfter(after, std::move(entity), std::move(record)), nullptr);
        }
        ASSERT_EQ(child_names(&parent), record_child_names(*parent.getSettings()));
        expect_trees_in_step(&parent);
        for (const auto& c : parent.getChildren()) {
            ASSERT_EQ(c->getChildren().size(), 1u);
            EXPECT_EQ(c->getChildren()[0]->getName(), c->getName() + "/child");
        }
    }
}

TEST_F(EntityTree, RemoveChildHandsBackEntityAndRecord) {
    const Uuid bId = b_->getUuid();
    DetachedEntity detached = root().removeChild(b_);
    ASSERT_NE(detached.entity, nullptr);
    ASSERT_NE(detached.settings, nullptr);
    EXPECT_EQ(detached.settings->id, "B");
    EXPECT_EQ(detached.settings->uuid, bId);
    EXPECT_EQ(detached.settings->children.size(), 2u);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "C"}));
    expectInStep();
    // Not a child (any more): both halves empty, nothing changes.
    DetachedEntity none = root().removeChild(detached.entity.get());
    EXPECT_EQ(none.entity, nullptr);
    EXPECT_EQ(none.settings, nullptr);
    // A parent without a record detaches the entity only.
    Entity bare(&engine_, nullptr);
    bare.addChild(std::make_unique<Entity>(&engine_, nullptr));
    DetachedEntity only = bare.removeChild(bare.getChildren()[0].get());
    EXPECT_NE(only.entity, nullptr);
    EXPECT_EQ(only.settings, nullptr);
    // `detached` goes out of scope with its record outliving its entity (destruction order).
}

TEST_F(EntityTree, RelocationMovesSubtreesAndEditsBothTrees) {
    struct Case {
        const char* moved;
        const char* target;
        int32_t mode;
        std::vector<std::string> rootChildren;
        std::vector<std::string> bChildren;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"A", "C", 0, {"B", "C", "A"}, {"B1", "B2"}},        // after a sibling
             {"C", "A", 0, {"A", "C", "B"}, {"B1", "B2"}},        // before others
             {"A", "B", 1, {"B", "C"}, {"A", "B1", "B2"}},        // first child of a parent
             {"A", "B1", 0, {"B", "C"}, {"B1", "A", "B2"}},       // into another branch
             {"B2", "C", 1, {"A", "B", "C"}, {"B1"}},              // into a childless target
             {"B1", "B", 0, {"A", "B", "B1", "C"}, {"B2"}}}) {     // out to the parent's level
        SCOPED_TRACE(std::string(c.moved) + " to " + c.target);
        SetUp();
        auto find = [this](const std::string& name) -> Entity* {
            for (Entity* e : {a_, b_, c_, child(*b_, 0), child(*b_, 1)}) {
                if (e->getName() == name) return e;
            }
            return nullptr;
        };
        Entity* moved = find(c.moved);
        Entity* target = find(c.target);
        ASSERT_TRUE(moved->relocateEntity(target, c.mode));
        EXPECT_EQ(names(), c.rootChildren);
        EXPECT_EQ(child_names(b_), c.bChildren);
        EXPECT_EQ(record_child_names(*b_->getSettings()), c.bChildren);
        expectInStep();
        if (std::string(c.target) == "C" && c.mode == 1) {
            EXPECT_EQ(child_names(c_), (std::vector<std::string>{"B2"}));
            EXPECT_EQ(record_child_names(*c_->getSettings()), (std::vector<std::string>{"B2"}));
            expect_trees_in_step(c_);
        }
        // B's first child (B1 unless it moved) still reads its own record.
        if (!b_->getChildren().empty()) {
            EXPECT_EQ(child(*b_, 0)->getSettings()->id, child(*b_, 0)->getName());
        }
        TearDown();
    }
}

TEST_F(EntityTree, ARefusedMoveLeavesTheTreesAsTheyWere) {
    TestUtil::LogCapture log;
    Entity* b1 = child(*b_, 0);
    struct Case {
        Entity* moved;
        Entity* target;
        int32_t mode;
        const char* message;
    };
    for (const Case& c : std::initializer_list<Case>{
             {b_, b1, 0, "own subtree"},               // after its own child
             {b_, b1, 1, "own subtree"},               // into its own child
             {b_, b_, 0, "own subtree"},               // after itself
             {a_, &root(), 0, "destination"},          // next to the root: the root has no parent
             {a_, c_, 2, "Internal error!"},           // no such mode
             {a_, nullptr, 1, "target"}}) {            // no target
        SCOPED_TRACE(c.message);
        const int32_t logged = log.count(c.message, "error");  // repeats count into one entry
        const std::vector<std::string> before = names();
        const EntitySettings* movedRecord = c.moved->getSettings();
        EXPECT_FALSE(c.moved->relocateEntity(c.target, c.mode));
        EXPECT_EQ(log.count(c.message, "error"), logged + 1) << log.dump();
        EXPECT_EQ(names(), before);
        EXPECT_EQ(child_names(b_), (std::vector<std::string>{"B1", "B2"}));
        EXPECT_EQ(c.moved->getSettings(), movedRecord);
        EXPECT_NE(c.moved->getParent(), nullptr);
        expectInStep();
    }
    // The root itself has no parent to leave.
    EXPECT_FALSE(root().relocateEntity(c_, 1));
    // A destination without a record would drop the moved record: refused.
    Entity* bare = c_;
    bare->addChild(std::make_unique<Entity>(&engine_, nullptr));
    Entity* recordless = bare->getChildren().back().get();
    EXPECT_FALSE(a_->relocateEntity(recordless, 1));
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(EntityTree, QueuedRemovalHappensAtTheParentsNextUpdate) {
    Entity* b1 = child(*b_, 0);
    activeScene().setSelectedEntity(b1);
    frame();  // registers everything
    const Uuid bId = b_->getUuid(), b1Id = b1->getUuid(), b2Id = child(*b_, 1)->getUuid();
    ASSERT_EQ(engine_.entityRegister().findEntity(b1Id), b1);

    // Deferred calls owned by the subtree are dropped before it goes.
    static int ran = 0;
    ran = 0;
    std::vector<DeferredCall> calls{{[](void*) { ++ran; }, nullptr, b1},
                                    {[](void*) { ran += 10; }, nullptr, a_},
                                    {[](void*) { ++ran; }, nullptr, b_}};
    root().queueChildRemoval(b_);
    root().queueChildRemoval(nullptr);  // ignored
    root().queueChildRemoval(b_);       // a second entry finds no child any more
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));
    root().processChildRemovals(&calls);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].owner, a_);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "C"}));
    expectInStep();
    EXPECT_EQ(activeScene().getSelectedEntity(), nullptr);
    // Gone from the register at once, before the next rebuild.
    EXPECT_EQ(engine_.entityRegister().findEntity(bId), nullptr);
    EXPECT_EQ(engine_.entityRegister().findEntity(b1Id), nullptr);
    EXPECT_EQ(engine_.entityRegister().findEntity(b2Id), nullptr);
    EXPECT_EQ(engine_.entityRegister().findEntity(a_->getUuid()), a_);
}

TEST_F(EntityTree, RemovalQueuedDuringAFrameTakesEffectInThatUpdate) {
    c_->queueChildRemoval(nullptr);
    root().queueChildRemoval(a_);
    frame();
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "C"}));
    expectInStep();
    // On a disabled parent too.
    b_->setHidden(true);
    b_->queueChildRemoval(child(*b_, 1));
    frame();
    EXPECT_EQ(child_names(b_), (std::vector<std::string>{"B1"}));
    EXPECT_EQ(record_child_names(*b_->getSettings()), (std::vector<std::string>{"B1"}));
}

TEST_F(EntityTree, CopyAndPasteThroughTheClipboardText) {
    std::string text;
    ASSERT_TRUE(entity_clipboard_text(*b_->getSettings(), &text));
    Option<EntitySettings> pasted = read_entity_clipboard_text(text);
    ASSERT_TRUE(pasted.hasValue());
    // What a paste does: ids that the project uses already are renewed, then the record and its
    // entity go in after the selection.
    PodVec<Uuid> inUse;
    reflection::collect_uuids(engine_.projectSettings(), &inUse);
    PodVec<reflection::UuidPair> pairs;
    reflection::regenerate_uuids(&pasted.value, inUse, &pairs);
    EXPECT_GE(pairs.len, 3);  // B, B1, B2 at least
    pairs.free();
    inUse.free();
    auto entity = instantiate_entity(&engine_, &pasted.value, engine_.appKind());
    Entity* copy = root().addChildAfter(b_, std::move(entity), std::move(pasted.value));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "B", "C"}));
    expectInStep();
    EXPECT_NE(copy->getUuid(), b_->getUuid());
    EXPECT_EQ(child_names(copy), (std::vector<std::string>{"B1", "B2"}));
    EXPECT_NE(child(*copy, 0)->getUuid(), child(*b_, 0)->getUuid());
    // Cut: the original goes at the next update, the copy stays whole.
    root().queueChildRemoval(b_);
    frame();
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(child_names(child(root(), 1)), (std::vector<std::string>{"B1", "B2"}));
    expectInStep();
}

TEST_F(EntityTree, RecordsWithoutEntitiesAreSteppedOver) {
    // A texture export record (no entity class) between A and B stays where it is. The records
    // are edited directly, so the tree that points into them goes first.
    activeScene().setRootEntity(std::make_unique<Entity>(&engine_, nullptr));
    EntitySettings& rootRecord = engine_.projectSettings().scene_manager.scenes.back().root_entity;
    rootRecord.children.clear();
    rootRecord.children.push_back(entity_record("A"));
    rootRecord.children.push_back(entity_record("T", EntityType::texture_export));
    rootRecord.children.push_back(entity_record("B"));
    activeScene().loadEntities(&rootRecord);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));
    EntitySettings x = entity_record("X");
    root().addChildAfter(child(root(), 0), instantiate_entity(&engine_, &x, engine_.appKind()), std::move(x));
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "X", "B"}));
    EXPECT_EQ(record_child_names(rootRecord), (std::vector<std::string>{"A", "T", "X", "B"}));
    expect_trees_in_step(&root());
    root().queueChildRemoval(child(root(), 0));
    root().processChildRemovals(nullptr);
    EXPECT_EQ(record_child_names(rootRecord), (std::vector<std::string>{"T", "X", "B"}));
    expect_trees_in_step(&root());
    ASSERT_TRUE(child(root(), 1)->relocateEntity(child(root(), 0), 0));  // B after X: no change
    ASSERT_TRUE(child(root(), 0)->relocateEntity(child(root(), 1), 0));  // X after B
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "X"}));
    EXPECT_EQ(record_child_names(rootRecord), (std::vector<std::string>{"T", "B", "X"}));
    expect_trees_in_step(&root());
}

TEST_F(EntityTree, DestroyingAParentUnregistersItsWholeSubtreeAtOnce) {
    frame();
    EntityRegister& reg = engine_.entityRegister();
    const Uuid ids[3] = {b_->getUuid(), child(*b_, 0)->getUuid(), child(*b_, 1)->getUuid()};
    for (const Uuid& id : ids) EXPECT_NE(reg.findEntity(id), nullptr);
    DetachedEntity detached = root().removeChild(b_);
    detached.entity.reset();
    for (const Uuid& id : ids) EXPECT_EQ(reg.findEntity(id), nullptr);
    // An entity without a record touches the register not at all.
    { Entity loose(&engine_, nullptr); }
    EXPECT_NE(reg.findEntity(a_->getUuid()), nullptr);
}

TEST_F(EntityTree, WalksAndQueries) {
    Entity* b1 = child(*b_, 0);
    EXPECT_TRUE(root().isDescendant(b1));
    EXPECT_TRUE(b_->isDescendant(b1));
    EXPECT_FALSE(a_->isDescendant(b1));
    EXPECT_FALSE(b1->isDescendant(b_));
    EXPECT_FALSE(b_->isDescendant(nullptr));
    const std::vector<Uuid> visited = root().visitRecursive();
    const std::vector<Uuid> expected{a_->getUuid(), b_->getUuid(), b1->getUuid(), child(*b_, 1)->getUuid(),
                                     c_->getUuid()};
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(get_root_entity(b1), &root());
    EXPECT_EQ(get_root_entity(&root()), &root());
    // Hidden in the tree: through a disabled ancestor.
    EXPECT_FALSE(b1->isHiddenInTree());
    b_->setHidden(true);
    EXPECT_TRUE(b_->getSettings()->disabled);
    EXPECT_TRUE(b1->isHiddenInTree());
    EXPECT_FALSE(a_->isHiddenInTree());
    // The subtree test matches by settings Uuid.
    EXPECT_TRUE(Entity::subtreeContains(b1, root().getChildren()));
    EXPECT_FALSE(Entity::subtreeContains(b_, b_->getChildren()));
    // Deferred calls of a subtree.
    std::vector<DeferredCall> calls{{nullptr, nullptr, b1}, {nullptr, nullptr, c_}, {nullptr, nullptr, b_}};
    Entity::forgetSubtree(&calls, b_);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].owner, c_);
    Entity::forgetSubtree(nullptr, b_);
    // Names and type names.
    EXPECT_STREQ(root().getTypeName(), "Root Entity");
    EXPECT_STREQ(a_->getTypeName(), "Entity");
    Entity bare(&engine_, nullptr);
    EXPECT_EQ(bare.getName(), "");
    EXPECT_TRUE(bare.getUuid().isNil());
    bare.setHidden(true);
    EXPECT_TRUE(bare.isDisabled());
    EXPECT_TRUE(bare.isHiddenInTree());
    // Two entities without records share the nil Uuid.
    std::vector<std::unique_ptr<Entity>> list;
    list.push_back(std::make_unique<Entity>(&engine_, nullptr));
    EXPECT_TRUE(Entity::subtreeContains(&bare, list));
}

TEST_F(EntityTree, SwappedSettingsFollowSwappedRecords) {
    EntitySettings* aRecord = a_->getSettings();
    EntitySettings* cRecord = c_->getSettings();
    a_->swapSettings(c_);
    EXPECT_EQ(a_->getSettings(), cRecord);
    EXPECT_EQ(c_->getSettings(), aRecord);
    a_->swapSettings(c_);
    a_->swapSettings(nullptr);
    EXPECT_EQ(a_->getSettings(), aRecord);
}

}  // namespace
}  // namespace Mirn
