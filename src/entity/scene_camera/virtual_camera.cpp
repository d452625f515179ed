/*
 * Renders the scene from a camera entity into one texture, or one per eye, and shows that picture
 * on a quad in the scene. doUpdate fixes the camera's transform and queues the render; renderNow
 * then recreates the textures if the resolution changed, draws, builds the mipmaps and passes the
 * first texture to the read-back and the Spout share. doDraw shows the latest textures and leaves
 * offscreen passes at once, so cameras don't appear in rendered pictures. The setters write to a
 * settings record, and most of their changes take effect at the next update or render.
 */
#include "entity/scene_camera/virtual_camera.h"

#include <cmath>
#include <numbers>

#include "engine/engine.h"
#include "entity/entity_context.h"
#include "entity/scene_camera/virtual_camera_impl.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/global.h"
#include "graphics/mesh/mesh_generator.h"
#include "graphics/shader/shader_factory.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec_ops.h"
#include "utils/log.h"

namespace Mirn {

namespace {
// Distance of the perspective near plane, which projectionOf maps to depth 1.
constexpr float kNear = 0.01f;

Texture make_render_texture(Engine& engine, Vec2i size) {
    return Texture::create(size, TextureType::Tex2d, engine.renderPixelFormat(), TextureFilter::Mipmap,
                           TextureWrap::ClampToEdge);
}

Vec2i settings_size(const Config::VirtualCameraSettings& s) { return Vec2i{s.width, s.height}; }

}  // namespace

// Without graphics the camera, shaders and meshes stay unset, so later code tests graphics or the
// camera pointer before it uses them.
VirtualCamera::Impl::Impl(Engine* owner) : engine(owner) {
    graphics = engine != nullptr && *engine && engine->meshFactory().valid() && engine->shaderFactory().valid();
    if (!graphics) return;
    quad = engine->meshFactory().instanceVertTex("quad");
    imageShader = engine->shaderFactory().instanceVertFrag("virtual_camera_image");
    linesShader = engine->shaderFactory().instanceVertFrag("lines");
    camera = std::make_unique<CameraFps>(engine);
    border = Border::create(engine);
}

// The size asked for is stored, not the clamped one, because renderNow compares it with the
// settings; a clamped value would differ every frame and recreate the textures each time. Both
// eyes' textures are made even in mono. Call it only with graphics set.
void VirtualCamera::Impl::resize(Vec2i wanted) {
    size = wanted;
    const Vec2i made = clamp_picture_size(wanted, "Virtual camera resolution");
    textureA = make_render_texture(*engine, made);
    textureB = make_render_texture(*engine, made);
    targetA.destroy();
    targetB.destroy();
    targetA = Target::fromTexture(textureA, CubeFace::None, TextureFormat::DepthStencil32F8);
    targetB = Target::fromTexture(textureB, CubeFace::None, TextureFormat::DepthStencil32F8);
    readBack.reset();
}

// The model's shape follows the projection: field of view and aspect ratio for perspective, and
// for orthographic the width in world units, which is pixels times ortho_size. A height of zero or
// less gives an aspect ratio of 1.
void VirtualCamera::Impl::createCameraModel(const Config::VirtualCameraSettings& s) {
    if (!graphics) return;
    const float aspectRatio = s.height > 0 ? static_cast<float>(s.width) / static_cast<float>(s.height) : 1.0f;
    cameraModel = engine->meshFactory().instanceGenerated(MeshGeneratorDesc::camera(
        s.fov, aspectRatio, static_cast<float>(s.width) * s.ortho_size, s.orthographic_projection));
}

std::unique_ptr<Entity> VirtualCamera::create(Engine* engine, Config::EntitySettings* settings) {
    auto impl = std::make_unique<Impl>(engine);
    return std::make_unique<VirtualCamera>(engine, settings, std::move(impl));
}

VirtualCamera::VirtualCamera(Engine* engine, Config::EntitySettings* settings, std::unique_ptr<Impl> impl)
    : Entity(engine, settings), impl_(std::move(impl)) {
    Impl& m = *impl_;
    makeCapture(*this, settings != nullptr ? settings->typeData.virtual_camera().capture_uuid : Uuid::generate(), false,
                static_cast<HasDownloader*>(this));
    if (Config::VirtualCameraSettings* s = cameraSettings()) {
        // Clearing the switch here keeps the first render from logging a share error as well.
        if (!m.share.available()) s->share_via_spout = false;  // said once per run (PictureShare)
        m.aspect = s->height > 0 ? static_cast<float>(s->width) / static_cast<float>(s->height) : 1.0f;
        if (m.graphics) m.resize(settings_size(*s));
        m.createCameraModel(*s);
    } else if (m.graphics) {
        m.cameraModel = engine->meshFactory().instanceGenerated(MeshGeneratorDesc::camera(90.0f, 16.0f / 9.0f, 6.0f, false));
    }
}

VirtualCamera::~VirtualCamera() {
    if (!impl_) return;
    impl_->targetA.destroy();
    impl_->targetB.destroy();
}

Config::VirtualCameraSettings* VirtualCamera::cameraSettings() const {
    Config::EntitySettings* s = getSettings();
    return s != nullptr ? &s->typeData.virtual_camera() : nullptr;
}

// The camera's own pose counts only when it differs from zero position and identity rotation and
// the crop is not exactly 1; otherwise the entity's world transform places the camera. doUpdate
// and the setters share this test, so a new position or rotation is written to the pose that is in
// use.
bool VirtualCamera::usesCameraPose(const Config::VirtualCameraSettings& s) {
    const bool posed = !(s.camera_position == Vec3{}) || !s.camera_rotation.isIdentity();
    return posed && s.circular_crop != 1.0f;
}

Mat4 VirtualCamera::projectionOf(const Config::VirtualCameraSettings& s) {
    Mat4 p;
    const float width = static_cast<float>(s.width), height = static_cast<float>(s.height > 0 ? s.height : 1);
    if (!s.orthographic_projection) {
        // The field of view is horizontal: 90 degrees gives a factor of 1 for x, and at 1920 x
        // 1080 the factor for y is 1.78.
        const float f = 1.0f / std::tan(s.fov * 0.5f * std::numbers::pi_v<float> / 180.0f);
        p[0] = f;
        p[5] = f * width / height;
        p[11] = -1.0f;
        // There is no far plane. Depth is 0.01 divided by the distance: 1 at the near plane, 0.01
        // at distance 1, and towards 0 far away.
        p[14] = kNear;
        return p;
    }
    // The near plane at depth 1 and the far plane at 0: the whole slab shows under the
    // reversed depth test.
    const float sx = width * s.ortho_size, sy = height * s.ortho_size;
    const float n = s.ortho_near_far.x, f = s.ortho_near_far.y;
    // With near 0.1 and far 10.1 the range is 10: a point 0.1 ahead gets depth (10.1 - 0.1) / 10 =
    // 1, and one 10.1 ahead gets 0. Equal planes use 1 to avoid dividing by zero.
    const float range = f != n ? f - n : 1.0f;
    p[0] = 2.0f / sx;
    p[5] = 2.0f / sy;
    p[10] = 1.0f / range;
    p[14] = f / range;
    p[15] = 1.0f;
    return p;
}

void VirtualCamera::doUpdate(UpdateContext* context, Mat4* world) {
    Config::VirtualCameraSettings* s = cameraSettings();
    if (s == nullptr) return;
    Impl& m = *impl_;
    if (getEngine() != nullptr && *getEngine()) {
        // Runs before the render is queued, so an entity found by its old name is already in the
        // list when this frame is drawn.
        migrate_only_render_entity(*getEngine(), s->only_render_entity, s->only_render_entities);
    }
    if (usesCameraPose(*s)) {
        // Rotation applies first and translation second, so the camera turns about its own
        // position.
        m.cameraTransform = mat4_mul(mat4_translation(s->camera_position),
                                     mat4_from_quat(s->camera_rotation.toQuaternion(RotationOrder::x_y_z)));
    } else {
        m.cameraTransform = world != nullptr ? *world : mat4_identity();
    }
    // The transform is also kept in the Impl, because ray queries use it and the camera may not
    // exist.
    if (m.camera) m.camera->setTransform(m.cameraTransform);
    if (context != nullptr && context->deferredCalls != nullptr) {
        context->deferredCalls->push_back({&VirtualCamera::render, this, this});
    }
    updateCapture(context);
}

void VirtualCamera::render(void* entity) { static_cast<VirtualCamera*>(entity)->renderNow(); }

void VirtualCamera::renderNow() {
    Config::VirtualCameraSettings* s = cameraSettings();
    Impl& m = *impl_;
    if (s == nullptr || !m.graphics) return;
    Engine& engine = *getEngine();
    const std::vector<Entity*> entities = entities_to_render(engine, *this, s->only_render_entities);
    // The targets must match the settings before a pass binds them, since the viewport is taken
    // from the target's size.
    if (!(settings_size(*s) == m.size)) m.resize(settings_size(*s));
    // Set on each render, so edits to the field of view or projection type need no notification.
    // It also replaces whatever setFieldOfView put there.
    m.camera->setProjection(projectionOf(*s));
    // An unset option is decided once and written into the settings: on when the whole scene is
    // drawn, off when entities are listed. Changing the list later doesn't alter it.
    if (!s->draw_im_draw) s->draw_im_draw = Option<bool>::some(s->only_render_entities.empty());
    const bool drawImDraw = s->draw_im_draw.value;
    // The flip puts the top of the view in the texture's first row. It mirrors the triangles as
    // well, which is why the pass needs MirroredWinding.
    const Mat4 viewProjection = mat4_mul(mat4_flip_y(), m.camera->getViewProjection());

    auto pass = [&](Target& target, const Texture& texture, StereoPass mode, StereoEye eye) {
        target.bind();
        target.clear(s->clear_color);
        DrawContext context;
        context.targetSize = target.size();
        context.viewport = Vec4i{0, 0, target.size().x, target.size().y};
        context.stereoMode = mode;
        context.eye = eye;
        context.camera = m.camera.get();
        // Tells entities that this is not the desktop view. VirtualCamera::doDraw returns on it,
        // which keeps a camera's screen from sampling the texture being drawn into.
        context.offscreenView = true;
        set_view_and_projection(context, mat4_inverse(m.camera->getTransform()),
                                mat4_mul(mat4_flip_y(), m.camera->getProjection()));
        {
            // Lives only as long as this block, so normal winding is back before anything else is
            // drawn.
            const MirroredWinding mirrored;
            for (Entity* e : entities) {
                DrawContext entityContext = context;
                e->drawRecursive(&entityContext, mat4_identity(), viewProjection);
            }
            if (drawImDraw) draw_scene_extras(engine, getUuid(), context, viewProjection, s->render_global_entity_im_draw);
        }
        target.unbind();
        // The parameter is const, so mipmaps are generated through a second handle to the same
        // texture.
        Texture t = texture;
        t.generateMipmaps();
    };
    if (engine.projectSettings().stereo_mode == Config::OutputStereoMode::mono) {
        pass(m.targetA, m.textureA, StereoPass::everyEye, StereoEye::both);
    } else {
        // Both passes use the same camera matrices; they differ only in the stereo mode and eye
        // stored in the context.
        pass(m.targetA, m.textureA, StereoPass::oneEye, StereoEye::left);
        pass(m.targetB, m.textureB, StereoPass::oneEye, StereoEye::right);
    }
    // Must follow the passes, to read this frame's picture. In stereo both the read-back and the
    // share get the left eye. The rows already start at the top, hence the unflipped format.
    m.readBack.run(engine, m.textureA, DownloadFormat::rgb_unflipped);
    m.share.send(s->share_via_spout, s->spout_share_name, m.textureA);
}

void VirtualCamera::doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) {
    Config::VirtualCameraSettings* s = cameraSettings();
    Impl& m = *impl_;
    if (context == nullptr || context->offscreenView || s == nullptr || !m.graphics) return;
    const Mat4 mvp = mat4_mul(viewProjection, model);
    if (m.drawCameraModel) {
        // The mesh is rebuilt only when flagged, and only while the model is shown; a pending
        // rebuild waits until then.
        if (m.modelRebuild) {
            m.createCameraModel(*s);
            m.modelRebuild = false;
        }
        if (m.cameraModel.valid()) {
            m.linesShader.setMat4("mvp", mvp);
            m.linesShader.setVec4("color", s->camera_model_color);
            m.cameraModel.draw(m.linesShader);
        }
    }
    if (!s->show_screen || !m.textureA.valid()) return;
    const Vec2 imageSize{static_cast<float>(m.size.x), static_cast<float>(m.size.y)};
    // A crop of exactly 1 means the whole rectangle is shown, and the border is drawn only in that
    // case.
    const bool noCrop = s->circular_crop == 1.0f;
    if (noCrop && m.border.valid()) m.border.draw(s->border, imageSize, model, viewProjection);
    // Outside a one-eye right pass the first texture is used, which holds the mono picture or the
    // left eye.
    const bool rightEye = context->stereoMode == StereoPass::oneEye && context->eye == StereoEye::right;
    m.imageShader.setTexture("tex", rightEye ? m.textureB : m.textureA);
    m.imageShader.setMat4("mvp", mvp);
    m.imageShader.setFloat("circularCrop", s->circular_crop);
    m.imageShader.setVec2("imageSize", imageSize);
    const bool onBorder = s->border.active && noCrop;
    // Depth offset and write mask are global GL state, so both are put back after the quad; later
    // draws would otherwise inherit them.
    if (onBorder) {
        set_polygon_offset(-1.0f, -3.0f);
        set_depth_write(false);
    }
    // Blends premultiplied colour: at alpha 0.25 the picture's colour is added in full to 75% of
    // the background.
    set_blending(true, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
    m.quad.draw(m.imageShader);
    set_blending(false, BlendFactor::One, BlendFactor::Zero);
    if (onBorder) {
        set_polygon_offset(0.0f, 0.0f);
        set_depth_write(true);
    }
}

// ---- HasDownloader ----------------------------------------------------------------------------

Texture VirtualCamera::getDownloadTexture(DownloadTextureKind kind) {
    switch (kind) {
        case DownloadTextureKind::picture: return impl_->textureA;
        case DownloadTextureKind::rightEye: return impl_->textureB;
    }
    return Texture();
}

DownloadedPicture VirtualCamera::getDownloadedImage() {
    const Config::VirtualCameraSettings* s = cameraSettings();
    // The request is made even without settings, but a size of zero matches no image.
    const DownloadedPicture picture = impl_->readBack.request(s != nullptr ? settings_size(*s) : Vec2i{});
    return s != nullptr ? picture : DownloadedPicture{};
}

DownloadedImageRay VirtualCamera::getRayForDownloadedImageCoord(Vec2 coord) {
    const Config::VirtualCameraSettings* s = cameraSettings();
    const Impl& m = *impl_;
    if (s == nullptr || m.size.x <= 0 || m.size.y <= 0) return {};
    // Picture coordinates start at the top left while clip space has y up, so v is reversed. In a
    // 1920 x 1080 picture, (960, 270) gives u 0.5 and v 0.75, and so clip x 0 and y 0.5. Points
    // outside the picture return no ray.
    const float u = coord.x / static_cast<float>(m.size.x), v = 1.0f - coord.y / static_cast<float>(m.size.y);
    if (u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f) return {};
    // Uses the projection without the flip, because v has been reversed already.
    const Mat4 inverse =
        mat4_inverse(mat4_mul(projectionOf(*s), mat4_inverse(m.cameraTransform)));
    auto unproject = [&](float a, float b, float z) {
        const float in[4] = {a, b, z, 1.0f};
        float out[4] = {};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) out[r] += inverse.at(r, c) * in[c];
        }
        // The inverse of a perspective matrix yields homogeneous coordinates, so the division by
        // the fourth one is needed to get a point.
        return Vec3{out[0] / out[3], out[1] / out[3], out[2] / out[3]};
    };
    const float a = 2.0f * u - 1.0f, b = 2.0f * v - 1.0f;
    const Vec3 p0 = unproject(a, b, -1.0f), p1 = unproject(a, b, 1.0f);
    DownloadedImageRay out;
    out.status = DownloadedRayStatus::valid;
    out.ray.origin = p0;
    out.ray.direction = normalize(p1 - p0);
    return out;
}

// ---- Plug-in setters --------------------------------------------------------------------------

namespace {

Config::VirtualCameraSettings* camera_record(Config::EntitySettings& record) {
    // The setters may be handed any entity's record. Checking the type first keeps them from
    // touching the data of another type; they then do nothing.
    return record.type == Config::EntityType::virtual_camera ? &record.typeData.virtual_camera() : nullptr;
}

}  // namespace

void VirtualCamera::setPosition(Config::EntitySettings& record, Vec3 position) {
    Config::VirtualCameraSettings* s = camera_record(record);
    if (s == nullptr) return;
    // The choice is made from the values before the change, so a pose that is still all zero sends
    // the new position to the entity itself.
    if (usesCameraPose(*s)) {
        s->camera_position = position;
    } else {
        record.position = position;
    }
}

void VirtualCamera::setRotation(Config::EntitySettings& record, Vec3 eulerRadians) {
    Config::VirtualCameraSettings* s = camera_record(record);
    if (s == nullptr) return;
    const Rotation r = Rotation::fromEulerRadians(eulerRadians);
    if (usesCameraPose(*s)) {
        s->camera_rotation = r;
    } else {
        record.pre_rotation = r;
    }
}

void VirtualCamera::setFieldOfView(Config::EntitySettings& record, float degrees) {
    Config::VirtualCameraSettings* s = camera_record(record);
    if (s == nullptr) return;
    s->fov = degrees;
    // If the record is this entity's own, the live camera is updated at once, so cameraProjection
    // reflects the angle before the next render. The copy forces a perspective matrix without
    // changing the stored projection type.
    if (&record == getSettings() && impl_->camera) {
        Config::VirtualCameraSettings perspective = *s;
        perspective.orthographic_projection = false;
        impl_->camera->setProjection(projectionOf(perspective));
    }
}

// Only stores the numbers; the next renderNow notices the difference and recreates the textures.
void VirtualCamera::setResolution(Config::EntitySettings& record, int32_t width, int32_t height) {
    Config::VirtualCameraSettings* s = camera_record(record);
    if (s == nullptr) return;
    s->width = width;
    s->height = height;
}

void VirtualCamera::setCircularCrop(Config::EntitySettings& record, float crop) {
    // Moving to or from exactly 1 can also change which pose places the camera, through
    // usesCameraPose.
    if (Config::VirtualCameraSettings* s = camera_record(record)) s->circular_crop = crop;
}

// The size asked for, which can exceed that of the textures when the GL limit clamped them.
Vec2i VirtualCamera::targetSize() const { return impl_->size; }
const Mat4& VirtualCamera::cameraTransform() const { return impl_->cameraTransform; }
int32_t VirtualCamera::readBackRequests() const { return impl_->readBack.pending(); }
Mat4 VirtualCamera::cameraProjection() const { return impl_->camera ? impl_->camera->getProjection() : mat4_identity(); }

}  // namespace Mirn
