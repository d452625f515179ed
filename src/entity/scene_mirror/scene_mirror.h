#pragma once
// Mirn::SceneMirror: shows another scene of the project inside the scene that holds it (entity
// type 11). Wherever the mirror is drawn, the mirrored scene's entity tree and its draw list are
// drawn too, for the same view, placed by the mirror's own transform. The other scene's entities
// are neither copied nor updated here: their own scene owns and updates them.
//
// The trap is a loop: a scene that holds a mirror is never drawn through one (not even when that
// mirror shows a third scene), so two scenes that mirror each other show nothing of each other.
//
// Settings: `master` names the mirrored scene by Uuid; `scene`, an index into the scene list kept
// by older projects, fills `master` once at the first update and is then set back to -1.
//
// Render thread only. No pointer to a scene or entity is kept across frames.

#include <memory>
#include <vector>

#include "entity/entity.h"

namespace Mirn {

class SceneMirror final : public Entity {
public:
    // The entity factory's function for entity type 11.
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);

    SceneMirror(Engine* engine, Config::EntitySettings* settings);
    ~SceneMirror() override;

    const char* getTypeName() const override;
    const char* getIcon() const override;
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    // Whether the "Scene To Mirror" picker offers the scene: every scene but the one that holds
    // this mirror (all of them while that scene is not known).
    bool offersScene(const Uuid& scene) const;

    // Every scene mirror of the tree that holds `entity` (from its topmost ancestor down), depth
    // first, a parent before its children, children in order.
    static std::vector<SceneMirror*> collectMirrors(Entity* entity);
    // Whether the tree of `entity` holds a scene mirror (stops at the first).
    static bool treeHoldsMirror(Entity* entity);
};

}  // namespace Mirn
