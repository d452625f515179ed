#pragma once
// The working state of Mirn::Cubemap (cubemap.h): cube, flattening programs, capture and GUI.

#include <memory>
#include <string>

#include "entity/scene_camera/cubemap.h"
#include "entity/scene_camera/scene_camera_common.h"
#include "graphics/environment/cube_face_renderer.h"
#include "graphics/gl/fbo.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "gui/gui_open_file.h"

namespace Mirn {

struct Cubemap::Impl {
    explicit Impl(Engine* engine);

    Engine* engine = nullptr;
    bool graphics = false;
    Vec2i outputSize{0, 0};
    Mesh fullRenderQuad, quad, cube;
    Texture output;
    Shader imageShader, cubemapOut, equirectangularOut, cylindricalOut, cubemapCube;
    std::unique_ptr<Fbo> fbo;
    bool rebuildWanted = true;
    PictureReadBack readBack;
    PictureShare share;
    std::string savePath;
    int32_t saveFramesLeft = 0;  // a save waits this many more updates for an image
    std::unique_ptr<CubeFaceRenderer> cubeRenderer;
    Mat4 cameraTransform = mat4_identity();
    bool textureWindow = false;
    GuiOpenFile saveDialog;
    Uuid picked;
};

}  // namespace Mirn
