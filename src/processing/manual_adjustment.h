#pragma once
// Mirn::ManualAdjustment: the stitching distance overridden by hand in parts of the surround
// view, on top of whatever geometry the video cube projects onto. Three kinds of adjustment live
// in the panorama's settings (`manual_adjustment`): vertical sectors around the rig, a ground
// plane below it and circular regions placed with two clicks in the scene. They are turned into
// a small equirectangular map of 64 x 32 cells, each holding a distance in metres (red) and a
// weight (green); the cube's vertex program moves every surface vertex towards its direction
// times that distance, by that weight.
//
// Map layout (the video cube's direction convention): cell (i, j) at index j * 64 + i is the
// value for azimuth u = i / 64 and elevation v = j / 32, where a unit direction (x, y, z) has
// u = 0.5 - atan2(-x, -z) / 2 pi and v = 1 - acos(y) / pi. Row 0 is straight down, column 32
// straight ahead (-z), column 48 towards +x; each column and row is 5.625 degrees.
//
// The video cube owns one per cube and drives it: update in its update, drawGui in its
// stitching editor, isActive and getTexture when it draws. Render thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/texture/texture.h"
#include "math/vec.h"

namespace Mirn {

class Engine;
struct GuiParameters;
struct UpdateContext;
namespace Config {
struct ManualAdjustmentSettings;
struct PanoramaVideoSettings;
}  // namespace Config

inline constexpr int32_t kAdjustmentMapWidth = 64;
inline constexpr int32_t kAdjustmentMapHeight = 32;
inline constexpr float kAdjustmentCellDegrees = 5.625f;  // 360 / 64 = 180 / 32

// One cell of the map as the texture stores it (RGB 32-bit float).
struct AdjustmentCell {
    float distance = 0;
    float weight = 0;
    float unused = 0;
};
static_assert(sizeof(AdjustmentCell) == 3 * sizeof(float), "the map is uploaded as packed RGB floats");

// The unit direction of a map cell (column 0..63, row 0..31).
Vec3 adjustment_cell_direction(int32_t column, int32_t row);
// The azimuth of a column in degrees from straight ahead towards +x, in [-180, 180).
float adjustment_column_azimuth(int32_t column);
// The map as it follows from the settings: sectors in order, then the ground plane, then the
// regions, each set in its inner part and blended over its soft edge. 64 * 32 cells.
std::vector<AdjustmentCell> build_adjustment_map(const Config::ManualAdjustmentSettings& settings);

// What the placement reads of the window in one frame.
struct AdjustmentInput {
    bool leftPressed = false;   // mouse button 0 went down this frame
    bool rightPressed = false;  // mouse button 1 went down this frame
    bool escapePressed = false;
};

class ManualAdjustment {
public:
    // Region placement: idle, waiting for the first click, waiting for the second click.
    enum class AddState : int32_t { Idle = 0, WaitingForStart = 1, WaitingForEnd = 2 };

    // Needs a current GL context (the map texture). The engine may be null: then no window input
    // reaches the placement.
    static std::unique_ptr<ManualAdjustment> create(Engine* engine);
    ~ManualAdjustment();

    // Per frame: cancels a placement whose editor was not drawn since the last update, draws the
    // regions and the placement preview in the panorama's frame on the context's draw list,
    // places regions from the mouse and rebuilds the map when the settings changed. Reads the
    // window of the engine for the clicks and Escape.
    void update(UpdateContext* context, const Mat4& world, Config::PanoramaVideoSettings* settings);
    // The same with the frame's input given (the engine's window is not read).
    void update(UpdateContext* context, const Mat4& world, Config::PanoramaVideoSettings* settings,
                const AdjustmentInput& input);
    // The editor (inside the cube's stitching section); changes the settings in place.
    void drawGui(GuiParameters* parameters, Config::PanoramaVideoSettings* settings);
    // Nothing to draw: the regions go through the update's draw list.
    void draw() {}

    // Any sector or region, or the ground plane on.
    static bool isActive(const Config::PanoramaVideoSettings& settings);
    // The map: 2D, 64 x 32, RGB 32-bit float, linear, clamped to the edges.
    Texture getTexture() const;

    // The state the editor and tests read.
    AddState addState() const;
    void setAddState(AddState state);
    bool showRegions() const;
    void setShowRegions(bool show);
    // The CPU copy of the map (all zero until the first settings that differ from the defaults).
    const std::vector<AdjustmentCell>& grid() const;
    // Map rebuilds since creation (each one an upload).
    int32_t rebuilds() const;

private:
    ManualAdjustment();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
