/*
 * Fills a cube map with a sky once, then draws that map on a cube each time it is asked. create()
 * only allocates the state, initRenderThread() fills it and draw() samples the result, so the
 * calls must come in that order. The face matrices aim one quad at each cube face in turn during
 * the fill.
 */
#include "graphics/mesh/cubemap_background.h"

#include "graphics/gl/global.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/target/target.h"
#include "graphics/texture/texture.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/r32.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

constexpr int32_t kFaceSize = 1024;

Mat4 rotation(float degrees, Vec3 axis) { return mat4_from_quat(quat_from_angle_axis(deg_to_rad(degrees), axis)); }

}  // namespace

// The y and z faces hold the opposite world directions because the cube shader samples with y
// and z negated; together every world direction shows where it is looked up.
Mat4 cubemap_face_matrix(int32_t face) {
    Mat4 t = mat4_identity();
    // Element 14 is the z translation, so the quad sits at z = -1 before it is turned. For face 1
    // the 90 degree turn about x carries its centre (0, 0, -1) to (0, 1, 0), so the -Y face holds
    // the +Y direction.
    t[14] = -1.0f;
    switch (face) {
    case 1: return mat4_mul(rotation(90, {1, 0, 0}), t);
    case 2: return mat4_mul(rotation(-90, {1, 0, 0}), t);
    case 3: return mat4_mul(rotation(90, {0, 1, 0}), t);
    case 4: return mat4_mul(rotation(-90, {0, 1, 0}), t);
    case 5: return t;
    case 6: return mat4_mul(rotation(180, {0, 1, 0}), t);
    default: dump_core_and_abort("Illegal enum value");
    }
}

struct CubemapBackground::Impl {
    Texture cubeMap;
    Shader cubeShader;
    Mesh cube;
};

CubemapBackground CubemapBackground::New::create() {
    CubemapBackground background;
    background.impl_ = std::make_unique<Impl>();
    return background;
}

// Defaulted here because unique_ptr can delete Impl only where its type is complete. A background
// made this way holds no Impl until one from create() is moved in.
CubemapBackground::CubemapBackground() = default;
CubemapBackground::~CubemapBackground() = default;
CubemapBackground::CubemapBackground(CubemapBackground&&) noexcept = default;
CubemapBackground& CubemapBackground::operator=(CubemapBackground&&) noexcept = default;

void CubemapBackground::destroy() { impl_.reset(); }

// The reference points into Impl and dangles after destroy().
const Texture& CubemapBackground::cubeMap() const { return impl_->cubeMap; }

void CubemapBackground::initRenderThread(ShaderFactory& shaders, MeshFactory& meshes) {
    Impl& s = *impl_;
    s.cubeMap = Texture::create({kFaceSize, kFaceSize}, TextureType::CubeMap, TextureFormat::RGBA,
                                TextureFilter::Linear, TextureWrap::ClampToEdge);
    s.cubeShader = shaders.instanceVertFrag("cubemap_cube");
    s.cube = meshes.instanceVertTex("cube");

    Mesh quad = meshes.instanceVert("quad");
    Shader sky = shaders.instanceVertFrag("background");
    // Counts from 1 because the same number selects both the CubeFace and its matrix; 0 would
    // abort in cubemap_face_matrix().
    for (int32_t face = 1; face <= 6; ++face) {
        Target target = Target::fromTexture(s.cubeMap, static_cast<CubeFace>(face), TextureFormat::DepthStencil);
        target.bind();
        target.clear({0, 0, 0, 0});
        sky.setMat4("quad_to_cube_coord_mat", cubemap_face_matrix(face));
        quad.draw(sky);
        target.unbind();
        target.destroy();
    }
}

void CubemapBackground::draw(const Mat4& mvp) {
    Impl& s = *impl_;
    set_depth_write(false);
    s.cubeShader.setTexture("cube_tex", s.cubeMap);
    s.cubeShader.setMat4("mvp", mvp);
    s.cube.draw(s.cubeShader);
    // Switched on whatever the setting was before, so a caller that had depth writes off must turn
    // them off again.
    set_depth_write(true);
}

void draw_cubemap_background(CubemapBackground& background, const Mat4& mvp) { background.draw(mvp); }

}  // namespace Mirn
