#pragma once
// Mirn::FollowHmd: a group whose world transform is the viewer's (entity type 21). Every frame it
// replaces its own world matrix by the viewing camera's matrix as the camera requests publish it,
// or, with `follow_hmd_camera` and a headset front camera that reports a pose, by the orientation
// of that camera (its translation is not used). Children therefore stay fixed relative to the
// viewer's head, for example a video shown in front of the eyes. It draws nothing itself; its own
// position, rotation and scale have no effect.
//
// The headset's front camera streams only while somebody holds a request on it, so the entity
// holds one while following it; the camera may be destroyed and re-created with its headset, and
// the request then reports no pose until it is renewed against the new device.
//
// The trap: a pose with a zero-length (or non-finite) rotation column has no orientation; that
// frame uses the viewing camera instead, so no division by zero reaches the children.
//
// Render thread only.

#include <memory>

#include "entity/entity.h"
#include "math/vec.h"

namespace Mirn {

// The rotation of a pose: its first three columns each scaled to unit length, no translation.
// False (out untouched) when a column has zero length or a component is not finite.
bool pose_orientation(const Mat4& pose, Mat4* out);

class FollowHmd final : public Entity {
public:
    struct Impl;

    // The entity factory's function for entity type 21.
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);

    FollowHmd(Engine* engine, Config::EntitySettings* settings, std::unique_ptr<Impl> impl);
    ~FollowHmd() override;

    const char* getTypeName() const override;
    const char* getIcon() const override;
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;
    bool usesPostRotation() const override { return true; }

    // Whether the last update took the headset camera's pose (false: the viewing camera).
    bool followedHmdCamera() const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
