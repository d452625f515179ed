#include "graphics/environment/environment_cube.h"

#include <glad/gl.h>

#include <algorithm>

#include "camera/camera_fps.h"
#include "engine/engine.h"
#include "entity/entity.h"
#include "graphics/mesh/cubemap_background.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/target/target.h"
#include "math/mat4.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

// 90 degrees across a face, no far plane, reversed depth: clip z is the near distance, clip w
// the distance along the view axis, so depth = 0.001 / distance (1 at the near plane).
constexpr float kNear = 0.001f;

}  // namespace

Mat4 environment_face_projection() {
    Mat4 p;
    p[0] = 1.0f;  // 1 / tan(45 degrees)
    p[5] = 1.0f;
    p[11] = -1.0f;
    p[14] = kNear;
    return p;
}

namespace {

struct FaceView {
    Vec3 towards;
    Vec3 up;
};

// Stored into cube faces 1..6 in this order: the y and z faces get the opposite world
// directions, matching the (x, -y, -z) lookup of the cube programs.
constexpr FaceView kFaceViews[EnvironmentCube::kFaces] = {
    {{0, 1, 0}, {0, 0, 1}}, {{0, -1, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, 1, 0}},
    {{1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}},  {{0, 0, 1}, {0, 1, 0}},
};

}  // namespace

int32_t max_cube_size() {
    GLint limit = 0;
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &limit);
    return std::max<int32_t>(limit, 1);
}

Mat4 environment_face_view(int32_t k) {
    MIRN_ASSERT(k >= 0 && k < EnvironmentCube::kFaces);
    const FaceView& view = kFaceViews[k];
    return mat4_look_at(Vec3{}, view.towards, view.up);
}

Mat4 environment_face_matrix(int32_t k) { return mat4_mul(environment_face_projection(), environment_face_view(k)); }

struct EnvironmentCube::Impl {
    Engine* engine = nullptr;
    int32_t size = 0;
    Texture texture;
    std::array<Target, kFaces> targets;
    std::unique_ptr<CameraFps> camera;
    bool withBackground = true;
};

EnvironmentCube::EnvironmentCube() : impl_(std::make_unique<Impl>()) {}

EnvironmentCube::~EnvironmentCube() {
    // Targets before the texture reference; readers may still hold the texture.
    for (Target& target : impl_->targets) target.destroy();
    impl_->camera.reset();
    impl_->texture = Texture();
}

std::unique_ptr<EnvironmentCube> EnvironmentCube::create(Engine* engine, int32_t size, bool withBackground) {
    if (engine == nullptr || !engine->meshFactory().valid() || !engine->shaderFactory().valid()) {
        MIRN_LOG_ERROR("Environment cube needs the engine's graphics");
        return nullptr;
    }
    const int32_t limit = max_cube_size();
    if (size < 1 || size > limit) {
        MIRN_LOG_ERROR("Environment cube size %d is outside 1..%d", size, limit);
        return nullptr;
    }
    std::unique_ptr<EnvironmentCube> cube(new EnvironmentCube());
    Impl& m = *cube->impl_;
    m.engine = engine;
    m.size = size;
    m.withBackground = withBackground;
    m.texture = Texture::create({size, size}, TextureType::CubeMap, TextureFormat::RGBA, TextureFilter::Linear,
                                TextureWrap::ClampToEdge);
    m.camera = std::make_unique<CameraFps>(engine);
    m.camera->setProjection(environment_face_projection());
    for (int32_t k = 0; k < kFaces; ++k) {
        m.targets[k] = Target::fromTexture(m.texture, static_cast<CubeFace>(k + 1), TextureFormat::DepthStencil);
        m.targets[k].bind();
        m.targets[k].clear({0, 0, 0, 1});
        m.targets[k].unbind();
    }
    return cube;
}

const Texture& EnvironmentCube::texture() const { return impl_->texture; }

int32_t EnvironmentCube::size() const { return impl_->size; }

void EnvironmentCube::renderFaces(Slice<Entity* const> entities, const Mat4& transform, StereoEye drawMode,
                                  int32_t face) {
    MIRN_ASSERT_THREAD(kThreadRender);
    if (entities.empty()) return;
    impl_->camera->setTransform(transform);
    const Mat4 world = mat4_inverse(transform);
    for (int32_t k = 0; k < kFaces; ++k) {
        if (face >= 0 && face < kFaces && k != face) continue;
        drawFace(k, entities, mat4_mul(environment_face_view(k), world), drawMode);
    }
}

void EnvironmentCube::drawFace(int32_t k, Slice<Entity* const> entities, const Mat4& view, StereoEye drawMode) {
    Impl& m = *impl_;
    const Mat4 projection = environment_face_projection();
    const Mat4 viewProjection = mat4_mul(projection, view);
    Target& target = m.targets[k];
    target.bind();
    target.clear({0, 0, 0, 1});

    // The background is a large cube around its viewer: centred on the capture point.
    CubemapBackground& background = m.engine->cubemapBackground();
    if (m.withBackground && background.valid() && background.cubeMap().valid()) {
        const Mat4& t = m.camera->getTransform();
        draw_cubemap_background(background, mat4_mul(viewProjection, mat4_translation(Vec3{t[12], t[13], t[14]})));
    }

    DrawContext context;
    context.targetSize = Vec2i{m.size, m.size};
    context.viewport = Vec4i{0, 0, m.size, m.size};
    // A pass for one eye carries that eye, so entities shown to that eye alone are drawn too.
    const bool oneEye = drawMode == StereoEye::left || drawMode == StereoEye::right;
    context.stereoMode = oneEye ? StereoPass::oneEye : StereoPass::everyEye;
    context.eye = oneEye ? drawMode : StereoEye::both;
    context.camera = m.camera.get();
    context.offscreenView = true;
    set_view_and_projection(context, view, projection);
    for (Entity* entity : entities) {
        if (entity != nullptr) entity->drawRecursive(&context, mat4_identity(), viewProjection);
    }
    target.unbind();
}

}  // namespace Mirn
