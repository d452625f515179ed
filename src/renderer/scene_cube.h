#pragma once
// Mirn::SceneCube: the scene as the desktop camera sees it in every direction, rendered into the
// six faces of a cube map each frame for the outputs that re-project it (the dome and the
// cylinder). The faces follow the camera's position and orientation, so a lookup with the
// camera-frame direction d (x right, y up, -z forward) at the cube-map direction (d.x, -d.y, -d.z)
// returns what the camera sees along d. Face k uses environment_face_matrix(k), the layout every
// cube of the program shares.
//
// Render thread only, with the GL context current. The trap: the gizmo's draw list is drawn into
// every face but not released here; the caller releases it once the frame's views are drawn.

#include <array>
#include <cstdint>

#include "graphics/environment/environment_cube.h"  // max_cube_size
#include "graphics/gl/tex.h"
#include "graphics/target/target.h"
#include "graphics/texture/texture.h"
#include "math/vec.h"

namespace Mirn {

class Camera;
class Engine;
class ImDrawContext;
class Mesh;
class Scene;
class Shader;

// The cube map sizes a dome or cylinder output may ask for, in pixels a face (further held to what
// the context offers, max_cube_size()).
inline constexpr int32_t kMinCubeSize = 8;
inline constexpr int32_t kMaxCubeSize = 8192;

class SceneCube {
public:
    static constexpr int32_t kFaces = 6;

    // Makes the cube map (RGBA, linear, clamped) and its face targets with `depthFormat` anew
    // when the size or the depth format differ from the present ones. `size` must lie in
    // 1..max_cube_size() (callers clamp settings first); outside it nothing is made, and false.
    bool ensure(int32_t size, TextureFormat depthFormat);
    // Draws the scene's entity tree, its draw list and the active scene's gizmo into every face,
    // each face cleared to opaque black; `withBackground` puts the engine's sky behind them.
    void render(Engine& engine, Camera& camera, ImDrawContext& imDraw, Scene& scene, bool withBackground);
    void destroy();

    bool valid() const { return cube_.valid(); }
    const Texture& texture() const { return cube_; }
    int32_t size() const { return size_; }

private:
    Texture cube_;
    std::array<Target, kFaces> faces_;
    int32_t size_ = 0;
    TextureFormat depthFormat_ = TextureFormat::Invalid;
};

// One re-projection pass of an output: the viewport `rect` (at least 1 x 1), the bound target
// cleared to opaque black, then `quad` drawn with `shader` over it, blended (one, one minus source
// alpha) without the depth test; the blend and depth state are the program's again afterwards.
void draw_output_pass(const Mesh& quad, Shader& shader, Vec4i rect);
// Lets go of the active scene's gizmo draw list once every view of the frame has drawn it.
void release_active_gizmo_list(Engine& engine);

}  // namespace Mirn
