// The per-frame walks: local and world transforms, the disabled and eye rules, timings, the
// kind's hooks, templates and transform resets.

#include <gtest/gtest.h>

#include <cmath>

#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec_ops.h"
#include "scene/scene_fixture.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using TestUtil::entity_record;

// Counts the kind's calls and can replace the world matrix it is handed.
class ProbeEntity : public Entity {
public:
    using Entity::Entity;
    void doUpdate(UpdateContext* context, Mat4* world) override {
        ++updates;
        lastContext = context;
        if (replaceWorld) *world = replacement;
    }
    void doDraw(DrawContext* /*context*/, const Mat4& model, const Mat4& /*viewProjection*/) override {
        ++draws;
        lastModel = model;
    }
    int updates = 0;
    int draws = 0;
    UpdateContext* lastContext = nullptr;
    bool replaceWorld = false;
    Mat4 replacement = mat4_identity();
    Mat4 lastModel = mat4_identity();
};

Vec3 apply(const Mat4& m, Vec3 p) { return mat4_transform_point(m, p); }

void expect_near(Vec3 a, Vec3 b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

constexpr float kPi = 3.14159265f;

class EntityFrame : public TestUtil::EngineFixture {
protected:
    // A probe entity with its own record, appended under `parent`.
    ProbeEntity* probe(Entity& parent, const std::string& name) {
        EntitySettings record = entity_record(name);
        auto made = std::make_unique<ProbeEntity>(&engine_, &record);
        ProbeEntity* raw = made.get();
        parent.addChildWithSettings(std::move(made), std::move(record));
        return raw;
    }
    void update() {
        UpdateContext context;
        root().updateRecursive(&context, mat4_identity());
    }
    void draw(StereoPass stereoMode, StereoEye eye) {
        DrawContext context;
        context.stereoMode = stereoMode;
        context.eye = eye;
        root().drawRecursive(&context, mat4_identity(), mat4_identity());
    }
};

TEST_F(EntityFrame, LocalTransformScalesTurnsMovesThenTurnsAboutTheParent) {
    // The point (1, 0, 0) worked out by hand for each case:
    // scale, then pre_rotation about the entity's origin, then position, then rotation.
    struct Case {
        const char* name;
        Vec3 position;
        Vec3 preRotationDeg;
        Vec3 rotationDeg;
        Vec3 scale;
        Vec3 expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"identity", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 0, 0}},
             {"scale", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {2, 3, 4}, {2, 0, 0}},
             {"position", {1, 2, 3}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {2, 2, 3}},
             // pre_rotation 90 deg about Z: (1,0,0) -> (0,1,0), then moved by (1,0,0).
             {"pre rotation then position", {1, 0, 0}, {0, 0, 90}, {0, 0, 0}, {1, 1, 1}, {1, 1, 0}},
             // rotation 90 deg about Z turns the moved point: (2,0,0) -> (0,2,0).
             {"position then rotation", {1, 0, 0}, {0, 0, 0}, {0, 0, 90}, {1, 1, 1}, {0, 2, 0}},
             // scale 2, pre 90 about Y: (2,0,0) -> (0,0,-2); moved (0,1,0): (0,1,-2); rotation 90
             // about X: (x, y, z) -> (x, -z, y) = (0, 2, 1).
             {"all", {0, 1, 0}, {0, 90, 0}, {90, 0, 0}, {2, 2, 2}, {0, 2, 1}}}) {
        SCOPED_TRACE(c.name);
        EntitySettings record;
        record.position = c.position;
        record.pre_rotation = Rotation::fromEulerDegrees(c.preRotationDeg);
        record.rotation = Rotation::fromEulerDegrees(c.rotationDeg);
        record.scale = c.scale;
        Entity e(&engine_, &record);
        expect_near(apply(e.getLocalMatrix(), Vec3{1, 0, 0}), c.expected);
    }
}

TEST_F(EntityFrame, WorldMatrixComposesParentsAndTheExtraTransform) {
    ProbeEntity* parent = probe(root(), "P");
    ProbeEntity* kid = probe(*parent, "K");
    parent->getSettings()->position = Vec3{1, 0, 0};
    kid->getSettings()->position = Vec3{0, 2, 0};
    update();
    expect_near(apply(kid->getWorldMatrix(), Vec3{}), Vec3{1, 2, 0});
    // The extra transform is the last factor: at the top of the scene with an identity
    // transform the world matrix becomes the given matrix at the next update.
    ProbeEntity* top = probe(root(), "T");
    Mat4 extra = mat4_from_quat(quat_from_angle_axis(0.7f, Vec3{0, 1, 0}));
    extra.m[12] = 5;
    top->setExtraTransform(extra);
    EXPECT_EQ(top->getWorldMatrix(), mat4_identity());  // not before the update
    update();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(top->getWorldMatrix().m[i], extra.m[i], 1e-6f) << i;
    // The kind may change its world matrix; that is what it keeps and its children build on.
    parent->replaceWorld = true;
    parent->replacement = mat4_identity();
    parent->replacement.m[13] = 10;
    update();
    expect_near(apply(kid->getWorldMatrix(), Vec3{}), Vec3{0, 12, 0});
    // Without a record the local transform is the extra transform alone.
    Entity bare(&engine_, nullptr);
    bare.setExtraTransform(extra);
    EXPECT_EQ(bare.getLocalMatrix(), extra);
}

TEST_F(EntityFrame, ADisabledEntityPrunesItsSubtree) {
    ProbeEntity* parent = probe(root(), "P");
    ProbeEntity* kid = probe(*parent, "K");
    update();
    draw(StereoPass::everyEye, StereoEye::both);
    EXPECT_EQ(parent->updates, 1);
    EXPECT_EQ(kid->draws, 1);
    parent->setHidden(true);
    const double drawTime = parent->getDrawTimeMs();
    for (int i = 0; i < 3; ++i) {
        update();
        draw(StereoPass::everyEye, StereoEye::both);
    }
    EXPECT_EQ(parent->updates, 1);
    EXPECT_EQ(kid->updates, 1);
    EXPECT_EQ(parent->draws, 1);
    EXPECT_EQ(kid->draws, 1);
    EXPECT_EQ(parent->getDrawTimeMs(), drawTime);  // frozen
    EXPECT_GE(parent->getUpdateTimeMs(), 0.0);     // kept current (smoothed towards the new samples)
    // Removals queued on it still happen.
    parent->queueChildRemoval(kid);
    update();
    EXPECT_TRUE(parent->getChildren().empty());
    EXPECT_TRUE(parent->getSettings()->children.empty());
}

TEST_F(EntityFrame, EyeRulesOfTheDrawWalk) {
    struct Case {
        StereoEye entityEye;
        StereoPass stereoMode;
        StereoEye passEye;
        bool drawn;
    };
    constexpr StereoPass every = StereoPass::everyEye, one = StereoPass::oneEye;
    for (const Case& c : std::initializer_list<Case>{
             {StereoEye::both, every, StereoEye::both, true},   {StereoEye::both, one, StereoEye::left, true},
             {StereoEye::both, one, StereoEye::right, true},  {StereoEye::left, every, StereoEye::both, true},
             {StereoEye::left, one, StereoEye::left, true},   {StereoEye::left, one, StereoEye::right, false},
             {StereoEye::right, every, StereoEye::both, true},  {StereoEye::right, one, StereoEye::left, false},
             {StereoEye::right, one, StereoEye::right, true}, {StereoEye::none, every, StereoEye::both, false},
             {StereoEye::none, one, StereoEye::left, false},  {StereoEye::none, one, StereoEye::right, false}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.entityEye)) + " mode " + std::to_string(static_cast<int>(c.stereoMode)) +
                     " eye " + std::to_string(static_cast<int>(c.passEye)));
        ProbeEntity* e = probe(root(), "E");
        ProbeEntity* kid = probe(*e, "K");
        e->setEye(c.entityEye);
        update();
        draw(c.stereoMode, c.passEye);
        EXPECT_EQ(e->draws, c.drawn ? 1 : 0);
        // The children are visited whatever the parent's eye.
        EXPECT_EQ(kid->draws, 1);
        root().queueChildRemoval(e);
        root().processChildRemovals(nullptr);
    }
    // Without a record the entity's own eye stands in.
    Entity bare(&engine_, nullptr);
    bare.setEye(StereoEye::left);
    EXPECT_EQ(bare.getEye(), StereoEye::left);
}

TEST_F(EntityFrame, TheModelMatrixIsTheBaseTimesTheWorld) {
    ProbeEntity* e = probe(root(), "E");
    e->getSettings()->position = Vec3{0, 0, -2};
    update();
    Mat4 base = mat4_identity();
    base.m[12] = 3;
    DrawContext context;
    root().drawRecursive(&context, base, mat4_identity());
    expect_near(apply(e->lastModel, Vec3{}), Vec3{3, 0, -2});
}

TEST_F(EntityFrame, TheSceneHandsItsContextToEveryUpdate) {
    ProbeEntity* e = probe(root(), "E");
    activeScene().setSelectedEntity(e);
    frame();
    ASSERT_EQ(e->updates, 1);
    const UpdateContext& stored = activeScene().getContextBlock();
    EXPECT_EQ(e->lastContext, &stored);
    EXPECT_EQ(stored.selectedEntity, e);
    EXPECT_EQ(stored.events, &activeScene().getEvents());
    EXPECT_EQ(stored.gizmo, nullptr);  // no drawing context in this engine: no gizmo
    EXPECT_NE(stored.deferredCalls, nullptr);
    EXPECT_GT(stored.time, 0.0);
}

TEST_F(EntityFrame, TemplatesToggleBetweenSavedAndAppliedPlacements) {
    ProbeEntity* e = probe(root(), "E");
    EntitySettings& s = *e->getSettings();
    s.is_template = true;
    s.position = Vec3{1, 2, 3};
    s.scale = Vec3{2, 2, 2};
    Config::TemplateEntitySettings placement;
    placement.name = "ignored";
    placement.position = Vec3{9, 8, 7};
    placement.rotation = Rotation::fromEulerDegrees(Vec3{0, 45, 0});
    placement.disabled = true;
    e->applyTemplate(placement);
    EXPECT_TRUE(e->isTemplateApplied());
    EXPECT_EQ(s.position, (Vec3{9, 8, 7}));
    EXPECT_EQ(s.scale, (Vec3{1, 1, 1}));
    EXPECT_TRUE(s.disabled);
    EXPECT_EQ(s.id, "E");  // the entry's name is not used
    e->toggleTemplate();
    EXPECT_FALSE(e->isTemplateApplied());
    EXPECT_EQ(s.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(s.scale, (Vec3{2, 2, 2}));
    EXPECT_FALSE(s.disabled);
    e->toggleTemplate();
    EXPECT_TRUE(e->isTemplateApplied());
    EXPECT_EQ(s.position, (Vec3{9, 8, 7}));
    // Not a template: only the flag flips.
    ProbeEntity* plain = probe(root(), "F");
    plain->getSettings()->position = Vec3{4, 4, 4};
    plain->toggleTemplate();
    EXPECT_TRUE(plain->isTemplateApplied());
    EXPECT_EQ(plain->getSettings()->position, (Vec3{4, 4, 4}));
    plain->applyTemplate(placement);
    EXPECT_EQ(plain->getSettings()->position, (Vec3{4, 4, 4}));
}

TEST_F(EntityFrame, ResetTransformKeepsTheRotationOrders) {
    ProbeEntity* e = probe(root(), "E");
    EntitySettings& s = *e->getSettings();
    s.position = Vec3{1, 1, 1};
    s.scale = Vec3{3, 3, 3};
    s.lock_scale = false;
    s.rotation = Rotation::fromEulerDegrees(Vec3{10, 20, 30});
    s.pre_rotation = Rotation::fromEulerDegrees(Vec3{1, 2, 3});
    s.rotation_order = RotationOrder::z_y_x;
    e->resetTransform();
    EXPECT_EQ(s.position, Vec3{});
    EXPECT_EQ(s.scale, (Vec3{1, 1, 1}));
    EXPECT_TRUE(s.lock_scale);
    EXPECT_TRUE(s.rotation.isIdentity());
    EXPECT_TRUE(s.pre_rotation.isIdentity());
    EXPECT_EQ(s.rotation_order, RotationOrder::z_y_x);
    expect_near(apply(e->getLocalMatrix(), Vec3{1, 2, 3}), Vec3{1, 2, 3});
    (void)kPi;
}

}  // namespace
}  // namespace Mirn
