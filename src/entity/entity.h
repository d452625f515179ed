#pragma once
// Mirn::Entity: the base of everything that stands in a scene. Each entity mirrors one
// Config::EntitySettings record, and a scene's entities form a tree of the same shape as its
// settings tree: child for child, in the same order. A record holds its children by value, so an
// entity keeps a pointer to its own record inside its parent's record, and every change of
// structure (insert, remove, move) goes through the operations here, which edit both trees
// together and re-point the entities whose records moved. Moving a record takes its children's
// storage with it, so only the direct children of the changed parent are ever re-pointed.
//
// A record whose kind has no entity class (realtime_audio_receiver, texture_export) stays in the
// settings tree without an entity; the tree operations find records by address, not position,
// so such records are stepped over.
//
// Every frame the scene walks its tree twice: updateRecursive (world transforms, the kind's
// doUpdate, the gizmo on the selected entity, queued removals) and drawRecursive (the kind's
// doDraw once per view and eye).
//
// Render thread only: created, updated, drawn, edited and destroyed there; nothing locks.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "entity/entity_context.h"
#include "generated_settings/template_settings.h"
#include "math/vec.h"
#include "scene/change_origin.h"
#include "utils/uuid.h"

namespace Mirn {

class Engine;
struct GuiParameters;
namespace Config {
struct EntitySettings;
}

class Entity;

// What removeChild hands back: the detached entity and its record, moved out of the parent's
// record. The record is declared first so that it outlives the entity, whose destruction still
// reads its Uuid.
struct DetachedEntity {
    std::unique_ptr<Config::EntitySettings> settings;  // null when the parent's record did not hold it
    std::unique_ptr<Entity> entity;                     // null when it was no child
};

// Where relocateEntity puts the moved entity.
enum class RelocateMode : int32_t {
    AfterTarget = 0,       // directly after the target, among the target's siblings
    FirstChildOfTarget = 1,
};

class Entity {
public:
    // `settings` may be null (a scene's empty root); it must outlive the entity.
    Entity(Engine* engine, Config::EntitySettings* settings);
    // Removes the record's Uuid from the engine's entity register (when both are set), then
    // destroys the subtree, child by child.
    virtual ~Entity();
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // ---- The kind's part ------------------------------------------------------------------
    // "Root Entity" without a parent, else "Entity".
    virtual const char* getTypeName() const;
    // UTF-8 of one glyph of the icon font, shown before the name in the tree.
    virtual const char* getIcon() const;
    // Per-frame work. `world` holds the world matrix just computed; the value it holds on return
    // is what the entity keeps.
    virtual void doUpdate(UpdateContext* context, Mat4* world);
    // `model` is the draw call's base matrix times the world matrix.
    virtual void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection);
    virtual void doDrawGuiProperties(GuiParameters* parameters);
    virtual bool usesPostRotation() const;

    // ---- Access -----------------------------------------------------------------------------
    Engine* getEngine() const { return engine_; }
    Entity* getParent() const { return parent_; }
    Config::EntitySettings* getSettings() const { return settings_; }
    void setSettings(Config::EntitySettings* settings) { settings_ = settings; }
    std::vector<std::unique_ptr<Entity>>& getChildren() { return children_; }
    const std::vector<std::unique_ptr<Entity>>& getChildren() const { return children_; }
    // The record's uuid, nil without a record.
    Uuid getUuid() const;
    // The record's `id` (the entity's name), empty without a record.
    std::string getName() const;
    const Mat4& getWorldMatrix() const { return worldMatrix_; }
    // Until the entity's next update recomputes it from its settings (plug-ins place entities so).
    void setWorldMatrix(const Mat4& world) { worldMatrix_ = world; }
    // Folded into the local transform by the next update (worldMatrix is not written here).
    void setExtraTransform(const Mat4& m) { extraTransform_ = m; }
    const Mat4& getExtraTransform() const { return extraTransform_; }
    // R(rotation) T(position) R(pre_rotation) S(scale) E with the record, E alone without: the
    // entity is scaled, turned about its origin, moved, then turned about its parent's origin.
    Mat4 getLocalMatrix() const;
    // position 0, scale 1 (locked), both rotations the identity; the orders stay.
    void resetTransform();
    void lockTransform(bool locked) { transformLocked_ = locked; }
    void lockEyeVisibility(bool locked) { eyeVisibilityLocked_ = locked; }
    bool isTransformLocked() const { return transformLocked_; }
    bool isEyeVisibilityLocked() const { return eyeVisibilityLocked_; }
    // The record's `disabled`, or the entity's own flag without a record.
    void setHidden(bool hidden);
    bool isDisabled() const;
    StereoEye getEye() const;
    void setEye(StereoEye eye);  // the record's `eye`, or the entity's own without a record
    // True when this entity or an ancestor is disabled (an ancestor without a record answers
    // with its own flag and ends the walk).
    bool isHiddenInTree() const;
    // True when `entity` is a child of this one or a descendant of a child.
    bool isDescendant(const Entity* entity) const;
    // The Uuids of every descendant (not of this entity), pre-order; nil for one without a record.
    std::vector<Uuid> visitRecursive() const;
    void swapSettings(Entity* other);
    double getUpdateTimeMs() const { return updateTimeMs_; }
    double getDrawTimeMs() const { return drawTimeMs_; }

    // Tree GUI state (the entity tree panel only).
    bool treeNodeWasActive = false;
    bool treeNodeWasOpen = false;
    bool treeNodeOpen = false;

    // ---- Structure --------------------------------------------------------------------------
    // Appends the child to the entity tree only; the settings tree is not touched. A child that
    // has a parent already is a programming error.
    void addChild(std::unique_ptr<Entity> child);
    // Appends the child and moves its record to the end of this entity's record's children.
    // A child with a parent, or this entity without a record, is a programming error.
    void addChildWithSettings(std::unique_ptr<Entity> child, Config::EntitySettings&& settings);
    // Inserts child and record directly after `sibling` in both trees, or first when the sibling
    // is null. A child with a parent, or a sibling that is no child, is logged and the child and
    // the record are destroyed; the trees are unchanged. Returns the inserted child or null.
    Entity* addChildAfter(Entity* sibling, std::unique_ptr<Entity> child, Config::EntitySettings&& settings);
    // Detaches the child from both trees. Both halves are null when `child` is not a child of
    // this entity; the record half is null when this entity's record does not hold the child's.
    // The detached entity points at the returned record until it is attached again.
    DetachedEntity removeChild(Entity* child);
    // Moves this entity with its subtree next to or into `target`. The target is checked before
    // anything is detached: a target inside the moved subtree (or the entity itself), a target
    // without the needed parent, a destination without a record, an entity whose record its
    // parent does not hold, or an unknown mode is refused with an error and leaves both trees
    // as they were. True when moved.
    bool relocateEntity(Entity* target, RelocateMode mode);
    bool relocateEntity(Entity* target, int32_t mode);
    // Queues a child for removal at this entity's next update (null is ignored). For an outside
    // writer (a plug-in) the child's record, once removed, also goes from every state the undo
    // history keeps, for an entity's fill-in from the state of that moment
    // (scene/outside_changes.h).
    void queueChildRemoval(Entity* child, ChangeOrigin origin = ChangeOrigin::edit);
    // Carries out the queued removals: clears the selection of every scene holding a removed
    // entity (or a descendant), drops the deferred calls of the removed subtrees, then removes
    // entity and record. `deferredCalls` may be null.
    void processChildRemovals(std::vector<DeferredCall>* deferredCalls);
    bool hasQueuedRemovals() const { return !childrenToRemove_.empty(); }

    // ---- Templates --------------------------------------------------------------------------
    // Only for a record with `is_template`: remembers the placement and enable state and takes
    // those of the entry (whose name is not used).
    void applyTemplate(const Config::TemplateEntitySettings& entry);
    // Swaps the remembered and the current values; twice in a row restores the start.
    void toggleTemplate();
    bool isTemplateApplied() const { return templateApplied_; }
    void setTemplateApplied(bool applied) { templateApplied_ = applied; }
    // A template was applied at some time (its remembered values name an entry).
    bool hasSavedTemplate() const { return !savedTemplate_.name.empty(); }

    // ---- Per-frame walks --------------------------------------------------------------------
    // world = parentWorld x local; doUpdate; the gizmo on the selected entity; the children;
    // then the queued removals (also for a disabled entity, whose subtree is not updated).
    void updateRecursive(UpdateContext* context, const Mat4& parentWorld);
    // doDraw when the eye matches the pass, then the children (whatever this entity's eye).
    // A disabled entity draws nothing of its subtree.
    void drawRecursive(DrawContext* context, const Mat4& base, const Mat4& viewProjection);

    // ---- Subtree walks ------------------------------------------------------------------------
    // Removes from `calls` (null or empty: nothing) every call owned by `entity` or by an entity
    // of its subtree, keeping the order of the others.
    static void forgetSubtree(std::vector<DeferredCall>* calls, const Entity* entity);
    // True when an entity of `list`, or a descendant of one, has the settings Uuid of `entity`
    // (nil without a record, so two entities without records match).
    static bool subtreeContains(const Entity* entity, const std::vector<std::unique_ptr<Entity>>& list);

    // ---- Property panel -----------------------------------------------------------------------
    // On a right click over the item drawn just before, opens the popup named `label` with two
    // entries: `label` (runs `reset`) and "Reset color, position, scale and rotation" (runs
    // `resetAll`). Inside a Dear ImGui frame.
    static void drawPropertyResetPopup(std::string label, std::function<void()> reset,
                                       std::function<void()> resetAll);

private:
    // Insertion of a record at `index` of this entity's record's children, re-pointing the
    // child entities whose records moved; returns the new element.
    Config::EntitySettings* insertRecord(size_t index, Config::EntitySettings&& settings);
    void clearSelectionsOf(const Entity* removed) const;

    Engine* engine_ = nullptr;
    Entity* parent_ = nullptr;
    Config::EntitySettings* settings_ = nullptr;
    bool disabled_ = false;             // stands in for the record's while there is none
    StereoEye eye_ = StereoEye::both;   // likewise
    Mat4 extraTransform_ = mat4_identity();
    Mat4 worldMatrix_ = mat4_identity();
    std::vector<std::unique_ptr<Entity>> children_;
    std::vector<Entity*> childrenToRemove_;
    // Those of childrenToRemove_ that are no edit of the operator's, with who asked for them.
    std::vector<std::pair<const Entity*, ChangeOrigin>> notEditRemovals_;
    bool transformLocked_ = false;
    bool eyeVisibilityLocked_ = false;
    bool templateApplied_ = false;
    Config::TemplateEntitySettings savedTemplate_;
    double updateTimeMs_ = 0;
    double drawTimeMs_ = 0;
};

// The top of the entity's tree (the entity itself for a root); null for null.
Entity* get_root_entity(Entity* entity);

}  // namespace Mirn
