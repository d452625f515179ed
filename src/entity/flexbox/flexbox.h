#pragma once
// Mirn::Flexbox (entity type 23) arranges flat panorama videos in the window with flexbox rules
// and places each one in 3D so that it covers its rectangle in the desktop camera's view;
// Mirn::FlexboxGroup (type 24) nests inside it as a flex container of its own. Every frame the
// Flexbox walks its subtree into an item list, lays it out (mirn_rs/flexbox) only when the list,
// its settings or the viewport changed, then writes every video's transform from the stored
// rectangles and locks the children's transform editors for that frame.
//
// The trap: the field of view is the one the desktop camera reported while drawing the previous
// frame, so the very first frame places with a zero scale. Items refer to entities by Uuid only;
// a group index must fit the 8-bit parent field, so a group at index 255 or later is left out
// with its subtree (and a warning) instead of being attached to the wrong parent.
//
// Render thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "entity/entity.h"
#include "generated_settings/flexbox_settings.h"
#include "math/vec.h"
#include "utils/uuid.h"

namespace Mirn {

struct FlexboxItem {
    Uuid uuid;
    int32_t kind = 1;  // 0 group, 1 video
    Config::FlexboxData flexbox_data;
    int32_t orientation = 0;  // quarter turns of a remote streamer's packing (videos only)
    int32_t x = 0, y = 0;     // laid-out top-left in window pixels from the top-left
    Vec2 crop;                // cropped fraction of the source in width and height
    int32_t width = 0, height = 0;
    Vec2i source_size;
    uint8_t parent = 255;  // index of the parent item; 255: the Flexbox
    bool has_signal = true;
};

// Where a video's transform goes for its rectangle: scale, position and the pre-rotation about z
// in degrees (not reduced modulo 360).
struct FlexboxPlacement {
    Vec3 scale;
    Vec3 position;
    float preRotationZ = 0;
};
FlexboxPlacement flexbox_place_video(const FlexboxItem& item, Vec2i viewport, float fovDeg);

// Whether two item lists lay out differently (rectangles, has_signal and parents are not compared).
bool flexbox_items_changed(const std::vector<FlexboxItem>& stored, const std::vector<FlexboxItem>& next);

// Lays the items out in the viewport; on success every item's rectangle is written (values
// beyond 32 bits are clamped and `clamped` set), on failure nothing is.
bool flexbox_layout_items(Vec2i viewport, const Vec4& padding, std::vector<FlexboxItem>& items, bool* clamped);

// "Flexbox Group <name> does not have Flexbox Group / Flexbox parent!" (no name: no blank).
std::string flexbox_group_orphan_text(const std::string& name);

// The label of the box over a video without signal: "No Signal", then " for " and the name.
std::string flexbox_no_signal_label(const std::string& name);

// Every Flexbox entity of a subtree, the root included.
std::vector<Entity*> collect_flexbox_entities(Entity* root);

class Flexbox final : public Entity {
public:
    struct Impl;
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);
    Flexbox(Engine* engine, Config::EntitySettings* settings, std::unique_ptr<Impl> impl);
    ~Flexbox() override;

    const char* getTypeName() const override;
    const char* getIcon() const override;
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    const std::vector<FlexboxItem>& getItems() const;
    // The runtime-only highlight flags (not saved).
    bool& highlightLayout();
    bool& highlightBounds();
    // How often the layout ran (tests: the change test keeps it still).
    int64_t layoutCount() const;

    // The item editor entry of one stored item ("Child: name at x, y (w x h)").
    void drawItemEntry(const FlexboxItem& item);

private:
    std::unique_ptr<Impl> impl_;
};

class FlexboxGroup final : public Entity {
public:
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);
    FlexboxGroup(Engine* engine, Config::EntitySettings* settings);

    const char* getTypeName() const override;
    const char* getIcon() const override;
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    // The nearest Flexbox above, through groups only; null when there is none.
    Flexbox* findFlexbox() const;
};

}  // namespace Mirn
