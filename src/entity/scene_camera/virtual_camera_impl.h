#pragma once
// The working state of Mirn::VirtualCamera (virtual_camera.h): targets, camera, capture and GUI.

#include <memory>

#include "camera/camera_fps.h"
#include "entity/panorama/border.h"
#include "entity/scene_camera/scene_camera_common.h"
#include "entity/scene_camera/virtual_camera.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "graphics/target/target.h"
#include "gui/gui_open_file.h"

namespace Mirn {

struct VirtualCamera::Impl {
    explicit Impl(Engine* engine);
    // New textures and targets of that size; the read-back starts over.
    void resize(Vec2i size);
    void createCameraModel(const Config::VirtualCameraSettings& s);

    Engine* engine = nullptr;
    bool graphics = false;
    Mesh quad;
    Shader imageShader;
    Shader linesShader;
    Mesh cameraModel;
    Texture textureA, textureB;  // mono or left eye, right eye
    Target targetA, targetB;
    Vec2i size{0, 0};
    std::unique_ptr<CameraFps> camera;
    Mat4 cameraTransform = mat4_identity();
    Border border;
    PictureReadBack readBack;
    PictureShare share;
    float aspect = 1.0f;
    bool drawCameraModel = false;
    bool modelRebuild = false;
    bool textureWindow = false;
    GuiOpenFile saveDialog;
    Uuid picked;
};

}  // namespace Mirn
