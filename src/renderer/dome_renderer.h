#pragma once
// Mirn::DomeRenderer: the scene on a dome lit by several projectors. The window spans all
// projector outputs side by side (each `monitor_res`); every frame the scene is rendered from the
// desktop camera into a cube map, then one pass over the window gives each output pixel the cube
// map's colour along the direction that the dome calibration measured for it, faded in the blend
// zones between neighbouring projectors and at the dome's borders, with the projectors' gamma.
// One monitor of the row may be kept for the interface and show the ordinary camera view.
//
// Settings: the application's window record `dome`, read every frame and clamped first (they come
// from a file and from the panel): a value out of range is drawn as its nearest allowed value.
// The cube map, its targets, the shader and the calibration are made at the first draw, so a
// station that never shows a dome spends no memory on them; they are made anew when a setting
// that shapes them changes (also by a reload of the settings file).
//
// Render thread only, with the GL context current.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "math/vec.h"

namespace Mirn {

class Camera;
class DomeCalibration;
class Engine;
class ImDrawContext;
class Scene;
class Texture;
namespace Config {
struct DomeOutputSettings;
}

// Blend zones the projector pass takes at most (a longer list is cut, logged by the panel).
inline constexpr int32_t kMaxDomeBlendZones = 32;

// The settings as the renderer uses them: cube map 8..min(8192, maxCubeSize), projector size
// 1..16384 each way, GUI monitor -1..100, at most kMaxDomeBlendZones zones, gamma 0.2..10 per
// channel, cut-off monitors 0..100 and pixels 0..10000, every float finite.
Config::DomeOutputSettings clamped_dome_settings(const Config::DomeOutputSettings& settings, int32_t maxCubeSize);
// The define lines of the projector program for clamped settings.
std::vector<std::string> dome_shader_defines(const Config::DomeOutputSettings& settings);

class DomeRenderer {
public:
    // When the dome settings' `enabled` is set, it is cleared and the window's rendering mode
    // becomes dome. Makes no GL object yet.
    static std::unique_ptr<DomeRenderer> create(Engine& engine);
    ~DomeRenderer();
    DomeRenderer(const DomeRenderer&) = delete;
    DomeRenderer& operator=(const DomeRenderer&) = delete;

    // Once per frame before the engine update: a pending rebuild (from the panel) is taken on,
    // then the calibration steps.
    void applyChangedSettings();
    // The dome output of the scene seen by `camera` over the whole window. `guiInset` is the room
    // the interface takes from the GUI monitor's view (sidebar width, toolbar height; zero when
    // the interface is hidden or does not shrink the view).
    void draw(Camera& camera, ImDrawContext& imDraw, Scene& scene, Vec2i guiInset = {});
    // The settings panel.
    void drawGui();

    // The projector pass alone, from a ready cube map into the viewport (0, 0, outputSize) of the
    // bound target. False (nothing drawn) when the outputs cannot be made.
    bool drawOutputs(const Texture& cube, Vec2i outputSize);
    // The calibration in use (made at the first draw, or given here, e.g. by tests).
    DomeCalibration* calibration();
    void setCalibration(std::unique_ptr<DomeCalibration> calibration);
    // The cube map of the last draw (empty before it).
    const Texture& cubeMap() const;

private:
    DomeRenderer();
    bool ensureOutputs();  // the projector program and the calibration
    bool ensureCube();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
