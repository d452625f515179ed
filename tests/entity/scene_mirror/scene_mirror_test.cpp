// The Scene Mirror entity in an engine with several scenes (no GL): the mirrored scene's tree
// drawn where the mirror is drawn, placed by the mirror's transform; nothing drawn from a scene
// that holds a mirror itself (two scenes mirroring each other, a mirror of a third scene); the
// legacy scene index taken over once; the mirror collection order.

#include <gtest/gtest.h>

#include "entity/scene_mirror/scene_mirror.h"
#include "generated_settings/entity_settings.h"
#include "math/mat4.h"
#include "scene/entity_register.h"
#include "scene/scene_fixture.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using Config::EntityType;
using TestUtil::entity_record;

// Notes every draw call it gets: which entity, with which model matrix.
struct DrawLog {
    std::vector<std::string> names;
    std::vector<Mat4> models;
};

class LoggingEntity final : public Entity {
public:
    LoggingEntity(Engine* engine, EntitySettings* settings, DrawLog* log) : Entity(engine, settings), log_(log) {}
    void doDraw(DrawContext*, const Mat4& model, const Mat4&) override {
        log_->names.push_back(getName());
        log_->models.push_back(model);
    }

private:
    DrawLog* log_;
};

class SceneMirrorTest : public TestUtil::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        while (scenes().getScenes().size() < 3) scenes().addScene();
        frame();
    }
    Scene& sceneAt(size_t i) { return *scenes().getScenes().at(i); }
    Entity& rootOf(size_t i) { return *sceneAt(i).getRootEntity(); }
    SceneMirror* addMirror(Entity& parent, const Uuid& master, int32_t index = -1, Vec3 position = Vec3{}) {
        EntitySettings e = entity_record("Mirror", EntityType::scene_mirror);
        e.typeData.scene_mirror().master = master;
        e.typeData.scene_mirror().scene = index;
        e.position = position;
        return dynamic_cast<SceneMirror*>(add(parent, e));
    }
    void addLogging(Entity& parent, const std::string& name, Vec3 position) {
        EntitySettings e = entity_record(name);
        e.position = position;
        parent.addChildWithSettings(std::make_unique<LoggingEntity>(&engine_, nullptr, &log_), std::move(e));
    }
    // Draws scene i's tree as a camera does.
    void drawScene(size_t i) {
        DrawContext context;
        context.viewport = Vec4i{0, 0, 64, 64};
        rootOf(i).drawRecursive(&context, mat4_identity(), mat4_identity());
    }
    DrawLog log_;
};

TEST_F(SceneMirrorTest, TheMirroredTreeIsDrawnWhereTheMirrorIsDrawn) {
    addLogging(rootOf(1), "Far", Vec3{0, 0, -5});
    addLogging(rootOf(1), "Near", Vec3{1, 0, 0});
    SceneMirror* mirror = addMirror(rootOf(0), sceneAt(1).getUuid(), -1, Vec3{10, 0, 0});
    ASSERT_NE(mirror, nullptr);
    frame();
    drawScene(0);
    ASSERT_EQ(log_.names, (std::vector<std::string>{"Far", "Near"}));
    // Placed by the mirror: its translation comes first.
    EXPECT_EQ(mat4_transform_point(log_.models[0], Vec3{}), (Vec3{10, 0, -5}));
    EXPECT_EQ(mat4_transform_point(log_.models[1], Vec3{}), (Vec3{11, 0, 0}));
    // The mirrored scene drawn directly shows its own placement; the mirror draws nothing of its own.
    log_ = DrawLog();
    drawScene(1);
    ASSERT_EQ(log_.names, (std::vector<std::string>{"Far", "Near"}));
    EXPECT_EQ(mat4_transform_point(log_.models[0], Vec3{}), (Vec3{0, 0, -5}));
    // A mirror that names no scene draws nothing.
    mirror->getSettings()->typeData.scene_mirror().master = Uuid::generate();
    log_ = DrawLog();
    drawScene(0);
    EXPECT_TRUE(log_.names.empty());
}

TEST_F(SceneMirrorTest, ASceneHoldingAMirrorIsNeverDrawnThroughOne) {
    addLogging(rootOf(1), "InB", Vec3{});
    addLogging(rootOf(2), "InC", Vec3{});
    // A mirrors B; B holds a mirror of C (deep in its tree): A shows nothing of B.
    addMirror(rootOf(0), sceneAt(1).getUuid());
    Entity* group = add(rootOf(1), entity_record("Group"));
    addMirror(*group, sceneAt(2).getUuid());
    frame();
    drawScene(0);
    EXPECT_TRUE(log_.names.empty());
    // B itself still shows C through its mirror.
    drawScene(1);
    EXPECT_EQ(log_.names, (std::vector<std::string>{"InB", "InC"}));
    // Two scenes that mirror each other show nothing of each other.
    log_ = DrawLog();
    addMirror(rootOf(2), sceneAt(1).getUuid());
    frame();
    drawScene(1);
    drawScene(2);
    EXPECT_EQ(log_.names, (std::vector<std::string>{"InB", "InC"}));  // their own entities only
}

TEST_F(SceneMirrorTest, ALegacyIndexFillsTheMasterOnceClampedToTheLastScene) {
    struct Case {
        int32_t index;
        size_t expected;  // scene position, or 3 for none
    };
    for (const Case c : {Case{7, 2}, Case{1, 1}, Case{0, 0}, Case{-1, 3}, Case{-5, 3}}) {
        SCOPED_TRACE(c.index);
        SceneMirror* mirror = addMirror(rootOf(0), Uuid(), c.index);
        frame();
        const Config::SceneMirrorSettings& s = mirror->getSettings()->typeData.scene_mirror();
        EXPECT_EQ(s.master, c.expected < 3 ? sceneAt(c.expected).getUuid() : Uuid());
        EXPECT_EQ(s.scene, c.index < 0 ? c.index : -1);
    }
    // A master that is set wins over an index.
    const Uuid set = sceneAt(1).getUuid();
    SceneMirror* mirror = addMirror(rootOf(0), set, 2);
    frame();
    EXPECT_EQ(mirror->getSettings()->typeData.scene_mirror().master, set);
}

TEST_F(SceneMirrorTest, ThePickerNeverOffersTheSceneHoldingTheMirror) {
    SceneMirror* mirror = addMirror(rootOf(1), Uuid());
    frame();  // the register learns where the mirror is
    std::vector<Uuid> offered;
    for (const auto& item : engine_.entityRegister().scenePickerItems([&](const Uuid& s) { return mirror->offersScene(s); })) {
        offered.push_back(item.id);
    }
    EXPECT_EQ(offered.size(), 3u);  // "None" and the two other scenes
    EXPECT_EQ(std::count(offered.begin(), offered.end(), sceneAt(1).getUuid()), 0);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), sceneAt(0).getUuid()), 1);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), sceneAt(2).getUuid()), 1);
}

TEST_F(SceneMirrorTest, MirrorsAreCollectedFromTheTopDepthFirst) {
    SceneMirror* first = addMirror(rootOf(0), Uuid());
    Entity* group = add(rootOf(0), entity_record("Group"));
    SceneMirror* inner = addMirror(*group, Uuid());
    SceneMirror* last = addMirror(rootOf(0), Uuid());
    EXPECT_EQ(SceneMirror::collectMirrors(inner), (std::vector<SceneMirror*>{first, inner, last}));
    EXPECT_TRUE(SceneMirror::treeHoldsMirror(group));
    EXPECT_TRUE(SceneMirror::collectMirrors(&rootOf(1)).empty());
}

}  // namespace
}  // namespace Mirn
