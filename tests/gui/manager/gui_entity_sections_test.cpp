// The open sections of the property panel belong to the entity they were opened in, by its Uuid:
// in real Dear ImGui frames of the program's sidebar over an engine with scenes, an entity of the
// next project opened, or one added where a deleted one lived, starts with its sections closed,
// also at the very address of the entity before it; and the states of entities that are gone do
// not pile up.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity.h"
#include "entity/entity_factory.h"
#include "entity/entity_kind_info.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "gui/gui_parameters.h"
#include "gui/imgui_harness.h"
#include "gui/manager/gui_manager.h"
#include "interface_engine_config.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

constexpr const char* kKind = "test.sections";

// An entity with one section header, "Inputs". Every instance lives in the one slot below, so
// each new one stands at the address of the one before it, as the next project's entity may.
class SectionEntity final : public Entity {
public:
    using Entity::Entity;
    ~SectionEntity() override { live = nullptr; }

    static void* operator new(size_t size) {
        EXPECT_FALSE(slotTaken) << "one section entity at a time";
        EXPECT_LE(size, sizeof(slot));
        slotTaken = true;
        return slot;
    }
    static void operator delete(void*) { slotTaken = false; }

    void doDrawGuiProperties(GuiParameters*) override {
        live = this;
        header = ImGui::GetID("Inputs");
        open = ImGui::CollapsingHeader("Inputs");
    }

    // What the panel drew last: the header's ID and whether it stood open.
    static inline const SectionEntity* live = nullptr;
    static inline ImGuiID header = 0;
    static inline bool open = false;

private:
    alignas(std::max_align_t) static inline unsigned char slot[4096];
    static inline bool slotTaken = false;
};

Config::EntitySettings section_record(const Uuid& uuid) {
    Config::EntitySettings record;
    record.id = "Test pattern";
    record.uuid = uuid;
    record.type = Config::EntityType::plugin_entity;
    record.typeData.plugin_entity().type_id = kKind;
    return record;
}

class GuiEntitySections : public ::testing::Test {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();
        dir_ = TestUtil::make_temp_dir("gui_entity_sections");
        if (dir_.back() != '/') dir_ += '/';
        EngineConfig config = TestUtil::interface_engine_config(dir_);
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
        EntityKindInfo kind;
        kind.typeName = kKind;
        kind.displayName = "Sections";
        kind.create = [](Engine* engine, Config::EntitySettings* settings, ApplicationType) -> std::unique_ptr<Entity> {
            return std::make_unique<SectionEntity>(engine, settings);
        };
        ASSERT_TRUE(register_plugin_entity_kind(engine_.entityKinds(), std::move(kind)));
        engine_.connectServices();
        engine_.guiManager().initRenderThread(engine_);
        ImGui::GetIO().DisplaySize = ImVec2(1280, 1000);
        step();
    }
    void TearDown() override { engine_ = Engine(); }

    // A project of one scene whose root holds one section entity with this Uuid.
    std::string project(const char* name, const Uuid& entity) {
        Config::ProjectSettings p;
        p.scene_manager.scenes.resize(1);
        p.scene_manager.scenes[0].root_entity.uuid = Uuid::generate();
        p.scene_manager.scenes[0].root_entity.children.push_back(section_record(entity));
        const std::string path = dir_ + name;
        EXPECT_TRUE(p.save(path.c_str(), false));
        return path;
    }
    // A GUI frame of the whole interface, then an engine frame as the render loop runs it.
    void step() {
        harness_.frame([this] { engine_.guiManager().drawInterface(); });
        engine_.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
        engine_.update(Ray(), Ray(), PointerButtons());
    }
    // Opens the project as File > Open does: requested, then taken in by the next frame.
    void open(const std::string& path) {
        engine_.requestProjectChange(path.c_str());
        step();
        ASSERT_EQ(engine_.projectPath(), path);
        ASSERT_NE(engine_.sceneManager().getActiveScene(), nullptr);
        step();
    }
    Scene& scene() { return *engine_.sceneManager().getActiveScene(); }
    // Selects the section entity, draws its panel and says whether its "Inputs" stand open.
    bool shownOpen(Entity& entity) {
        scene().setSelectedEntity(&entity);
        SectionEntity::live = nullptr;
        step();
        EXPECT_EQ(SectionEntity::live, &entity) << "the panel did not draw the entity";
        return SectionEntity::open;
    }
    // Opens its "Inputs" with a click (ImGui's activation of the header).
    void openInputs(Entity& entity) {
        ASSERT_FALSE(shownOpen(entity));
        harness_.activate(SectionEntity::header, [this] { engine_.guiManager().drawInterface(); });
        ASSERT_TRUE(shownOpen(entity));
    }
    Entity& onlyEntity() {
        const auto& children = scene().getRootEntity()->getChildren();
        EXPECT_EQ(children.size(), 1u);
        return *children.front();
    }

    ImGuiHarness harness_;
    std::string dir_;
    Engine engine_;
};

// The report: the Test pattern's "Inputs" of the second project showed open, though nobody had
// opened it; it had taken the address of the first project's entity.
TEST_F(GuiEntitySections, TheNextProjectsEntityAtTheSameAddressStartsClosed) {
    const std::string first = project("first.tproj", Uuid::generate());
    const std::string second = project("second.tproj", Uuid::generate());
    ASSERT_NO_FATAL_FAILURE(open(first));
    Entity& a = onlyEntity();
    const void* address = &a;
    openInputs(a);
    EXPECT_TRUE(shownOpen(a));  // it stays open over frames

    ASSERT_NO_FATAL_FAILURE(open(second));
    Entity& b = onlyEntity();
    ASSERT_EQ(static_cast<const void*>(&b), address);
    EXPECT_FALSE(shownOpen(b));

    // The first project opened again is a new scene: its sections start closed as well.
    ASSERT_NO_FATAL_FAILURE(open(first));
    EXPECT_FALSE(shownOpen(onlyEntity()));
}

// Within one scene: an entity added where a deleted one lived starts closed, round after round;
// and only the states of entities still in the scene are kept, however many came and went.
TEST_F(GuiEntitySections, AnEntityAddedWhereADeletedOneLivedStartsClosedAndGoneStatesAreDropped) {
    ASSERT_NO_FATAL_FAILURE(open(project("one.tproj", Uuid::generate())));
    Entity& root = *scene().getRootEntity();
    // A plain entity that stays, shown between the rounds.
    Config::EntitySettings plain;
    plain.id = "Stays";
    plain.uuid = Uuid::generate();
    root.addChildWithSettings(instantiate_entity(&engine_, &plain, engine_.appKind()), std::move(plain));
    Entity& stays = *root.getChildren().back();
    const Uuid staysId = stays.getUuid();
    auto sectionEntity = [&]() -> Entity& {
        for (const auto& child : root.getChildren()) {
            if (dynamic_cast<SectionEntity*>(child.get()) != nullptr) return *child;
        }
        ADD_FAILURE() << "no section entity";
        return stays;
    };

    const void* address = &sectionEntity();
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Entity& entity = sectionEntity();
        ASSERT_EQ(static_cast<const void*>(&entity), address);
        openInputs(entity);
        scene().setSelectedEntity(&stays);
        step();
        // Deleted, and a new one of another Uuid made in its place.
        root.queueChildRemoval(&entity);
        root.processChildRemovals(nullptr);
        Config::EntitySettings record = section_record(Uuid::generate());
        std::unique_ptr<Entity> made = instantiate_entity(&engine_, &record, engine_.appKind());
        ASSERT_EQ(static_cast<const void*>(made.get()), address);
        root.addChildWithSettings(std::move(made), std::move(record));
    }
    // Entities gone leave nothing behind: the states are those of the scene's entities at most.
    const EntitySectionStates& states = scene().guiParameters().sections;
    EXPECT_LE(states.size(), 3u);  // the section entity, the one that stays, the root
    EXPECT_TRUE(states.holds(staysId));
}

}  // namespace
}  // namespace Mirn
