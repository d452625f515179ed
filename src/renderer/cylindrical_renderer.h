#pragma once
// Mirn::CylindricalRenderer: the scene as a cylindrical panorama in the view rectangle. Every
// frame the scene is rendered from the desktop camera into a cube map (with the sky behind it),
// then every pixel of the rectangle shows the cube map along its direction on a cylinder around
// the camera: columns are equal steps of azimuth across `horizontal_angle_deg`, centred on the
// camera's forward direction, and rows a flat (perspective) vertical mapping whose full height
// spans `vertical_angle_deg`.
//
// Settings: the application's window record `cylindrical_projection`, read every frame and
// clamped (cube map 8..min(8192, GL limit), vertical angle 1..179 degrees, horizontal 1..360).
// The cube map is made at the first draw and anew when its size changes.
//
// Render thread only, with the GL context current.

#include <cstdint>
#include <memory>

#include "math/vec.h"

namespace Mirn {

class Camera;
class Engine;
class ImDrawContext;
class Scene;
class Texture;
namespace Config {
struct CylindricalProjectionSettings;
}

Config::CylindricalProjectionSettings clamped_cylindrical_settings(const Config::CylindricalProjectionSettings& settings,
                                                                   int32_t maxCubeSize);

class CylindricalRenderer {
public:
    static std::unique_ptr<CylindricalRenderer> create(Engine& engine);
    ~CylindricalRenderer();
    CylindricalRenderer(const CylindricalRenderer&) = delete;
    CylindricalRenderer& operator=(const CylindricalRenderer&) = delete;

    // The panorama of the scene seen by `camera` in `rect` (x, y, width, height; GL pixels from
    // the lower left of the bound target).
    void draw(Camera& camera, ImDrawContext& imDraw, Scene& scene, Vec4i rect);
    // The settings panel.
    void drawGui();

    // The output pass alone, from a ready cube map into `rect`. False when it cannot be made.
    bool drawOutput(const Texture& cube, Vec4i rect);
    const Texture& cubeMap() const;

private:
    CylindricalRenderer();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
