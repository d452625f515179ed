#pragma once
// Per-scene event flags with a one-frame delay. A user action in one part of the frame (a menu
// entry, a shortcut, a plug-in call, a gizmo drag) raises an event id; other parts read it in
// the next frame. Ids in use: 0 restore the scene's start view, 1 an entity is being
// manipulated or mouse look is inhibited, 3 undo, 4 redo, 5 copy, 6 cut, 7 paste, 8 delete the
// selected entity, 9 capture a calibration image set, 10 playback step, 11 project saved, 12
// calibration panel, 13 keyboard shortcuts inhibited.
// Render thread only.

#include <cstdint>
#include <vector>

namespace Mirn {

class SceneEventsApi {
public:
    virtual ~SceneEventsApi() = default;
    // Raising an id twice in a frame is the same as once.
    virtual void raise(int32_t id) = 0;
    // Whether the id was raised during the previous frame.
    virtual bool has(int32_t id) const = 0;
};

class SceneEvents final : public SceneEventsApi {
public:
    void raise(int32_t id) override;
    bool has(int32_t id) const override;
    // The ids raised this frame become the visible ones; the raise set starts empty. The owning
    // scene calls it once per frame after its entity tree has been updated.
    void endFrame();

private:
    std::vector<int32_t> visible_;
    std::vector<int32_t> raised_;
};

}  // namespace Mirn
