/*
 * Renders entities into a cube of faces, flattens the cube into one picture and offers that
 * picture for display, read-back, saving and sharing. doUpdate does the work in a fixed order:
 * camera pose, pending rebuild, cube, flattening, read-back, save, share. The other methods mostly
 * leave requests for it or use its results: requestRebuild and saveImage store state that the next
 * update acts on, while doDraw shows the textures and getRayForDownloadedImageCoord reuses the
 * last camera transform. The shared state lives in Impl, whose outputSize, output and read-back
 * must change together, which rebuild takes care of.
 */
#include "entity/scene_camera/cubemap.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/engine.h"
#include "entity/entity_context.h"
#include "entity/scene_camera/cubemap_impl.h"
#include "generated_settings/entity_settings.h"
#include "graphics/gl/global.h"
#include "graphics/shader/shader_factory.h"
#include "gui/gizmo/gizmo_math.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec_ops.h"
#include "utils/log.h"
#include "utils/str.h"

namespace Mirn {

namespace {
// Updates a "Save Image" waits for a read-back image.
constexpr int32_t kSaveFrames = 60;

}  // namespace

Cubemap::Impl::Impl(Engine* owner) : engine(owner) {
    // `graphics` records whether an engine with usable factories was there. When it is false the
    // meshes, shaders and framebuffer stay unset, so rebuild, doUpdate and doDraw test it before
    // touching them.
    graphics = engine != nullptr && *engine && engine->meshFactory().valid() && engine->shaderFactory().valid();
    if (!graphics) return;
    ShaderFactory& shaders = engine->shaderFactory();
    fullRenderQuad = engine->meshFactory().instanceVertTex("full_render_quad");
    quad = engine->meshFactory().instanceVertTex("quad");
    cube = engine->meshFactory().instanceVertTex("cube");
    imageShader = shaders.instanceVertFrag("virtual_camera_image");
    cubemapOut = shaders.instanceVertFrag("cubemap_out");
    equirectangularOut = shaders.createVertFrag("cubemap_out", "equirectangular_out");
    cylindricalOut = shaders.createVertFrag("cubemap_out", "cylindrical_out");
    cubemapCube = shaders.instanceVertFrag("cubemap_cube");
    fbo = std::make_unique<Fbo>();
}

std::unique_ptr<Entity> Cubemap::create(Engine* engine, Config::EntitySettings* settings) {
    return std::make_unique<Cubemap>(engine, settings, std::make_unique<Impl>(engine));
}

Cubemap::Cubemap(Engine* engine, Config::EntitySettings* settings, std::unique_ptr<Impl> impl)
    : Entity(engine, settings), impl_(std::move(impl)) {
    makeCapture(*this, settings != nullptr ? settings->typeData.cubemap().capture_uuid : Uuid::generate(), false,
                static_cast<HasDownloader*>(this));
    if (Config::CubemapSettings* s = cubemapSettings()) {
        if (!impl_->share.available()) s->share_via_spout = false;  // said once per run (PictureShare)
        // Built here directly, so that the picture and its size exist before the first update.
        // Clearing the flag afterwards spares that update a second build.
        rebuild();
        impl_->rebuildWanted = false;
    }
}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
Cubemap::~Cubemap() = default;

Config::CubemapSettings* Cubemap::cubemapSettings() const {
    Config::EntitySettings* s = getSettings();
    return s != nullptr ? &s->typeData.cubemap() : nullptr;
}

bool Cubemap::usesCameraPose(const Config::CubemapSettings& s) {
    return s.view_mode != Config::CubemapViewMode::none || !(s.camera_position == Vec3{}) ||
           !s.camera_rotation.isIdentity();
}

// Just sets a flag: the textures are replaced in doUpdate, and doDraw shows nothing until then.
void Cubemap::requestRebuild() { impl_->rebuildWanted = true; }

void Cubemap::rebuild() {
    Config::CubemapSettings* s = cubemapSettings();
    Impl& m = *impl_;
    if (s == nullptr || !m.graphics) return;
    m.cubeRenderer = CubeFaceRenderer::create(getEngine(), s->side_px);
    // The side is taken from the renderer, not from the settings. If no renderer could be made, 1
    // keeps the size valid, and doUpdate stops before rendering. With a side of 1024 the grid is
    // 3072 x 2048 and the equirectangular picture 2048 x 1024.
    const int32_t side = m.cubeRenderer ? m.cubeRenderer->side() : 1;
    Vec2i size;
    switch (s->flat_projection) {
        case Config::CubemapFlatProjection::cubemap: size = Vec2i{3 * side, 2 * side}; break;
        case Config::CubemapFlatProjection::equirect: size = Vec2i{2 * side, side}; break;
        default: size = s->cylindrical_texture_size; break;
    }
    m.outputSize = clamp_picture_size(size, "Cubemap output size");
    m.output = Texture::create(m.outputSize, TextureType::Tex2d, TextureFormat::RGB, TextureFilter::Linear,
                               TextureWrap::ClampToEdge);
    // An image read back from the former texture may have another size, so it is dropped together
    // with that texture.
    m.readBack.reset();
}

void Cubemap::doUpdate(UpdateContext* context, Mat4* world) {
    Config::CubemapSettings* s = cubemapSettings();
    if (s == nullptr) return;
    Impl& m = *impl_;
    if (getEngine() != nullptr && *getEngine()) {
        migrate_only_render_entity(*getEngine(), s->only_render_entity, s->only_render_entities);
    }
    // The settings' pose rotates first and then moves. If it is not in use, the entity's world
    // matrix places the camera, or the identity when there is none.
    const Mat4 pose = usesCameraPose(*s) ? mat4_mul(mat4_translation(s->camera_position),
                                                    mat4_from_quat(s->camera_rotation.toQuaternion(RotationOrder::x_y_z)))
                                         : (world != nullptr ? *world : mat4_identity());
    // The y flip puts the top of the view into row 0 of the flattened picture.
    m.cameraTransform = mat4_mul(pose, mat4_flip_y());
    // The rebuild precedes the rendering so that cube, picture and projection shader agree within
    // this update.
    if (m.rebuildWanted) {
        rebuild();
        m.rebuildWanted = false;
    }
    updateCapture(context);
    if (!m.graphics || !m.cubeRenderer || !m.output.valid()) {
        advanceSave(false);  // a save still ends, with its error
        return;
    }
    Engine& engine = *getEngine();

    const std::vector<Entity*> entities = entities_to_render(engine, *this, s->only_render_entities);
    {
        // The y flip in cameraTransform mirrors the view and so reverses the winding of triangles.
        // The block ends the guard's life before the flattening quad is drawn.
        const MirroredWinding mirrored;
        m.cubeRenderer->renderCube(Slice<Entity* const>(entities.data(), entities.size()), m.cameraTransform,
                                   s->render_eye, -1);
    }

    Shader* shader = &m.cubemapOut;
    if (s->flat_projection == Config::CubemapFlatProjection::equirect) shader = &m.equirectangularOut;
    if (s->flat_projection == Config::CubemapFlatProjection::cylindrical) shader = &m.cylindricalOut;
    const Vec2 size{static_cast<float>(m.outputSize.x), static_cast<float>(m.outputSize.y)};
    shader->setTexture("cube_tex", m.cubeRenderer->cubeTexture());
    // The cylindrical shader needs the extent in degrees, while the other two share a set of image
    // parameters.
    if (shader == &m.cylindricalOut) {
        shader->setFloat("vertical_angle_deg", s->cylindrical_extent.y);
        shader->setFloat("horizontal_angle_deg", s->cylindrical_extent.x);
    } else {
        shader->setVec2("offset", Vec2{0, 0});
        shader->setFloat("scale", 1.0f);
        shader->setVec2("imageSize", size);
        shader->setVec2("screenSize", size);
        shader->setVec4("backgroundColor", Vec4{0, 0, 0, 0});
    }
    const ViewportRect previous = get_viewport();
    m.fbo->attachTexture(TargetAttachment::Color, m.output, CubeFace::None, 0);
    m.fbo->bind(true);
    set_viewport(0, 0, m.outputSize.x, m.outputSize.y);
    // The quad has to cover the whole picture regardless of depth. Afterwards the test is switched
    // on, not restored to its earlier state, whereas the viewport is restored.
    set_depth_test(false);
    m.fullRenderQuad.draw(*shader);
    set_depth_test(true);
    m.fbo->unbind();
    set_viewport_rect(previous);

    // Called before run, so that a pending save already counts in this update even if nobody else
    // asks for the image.
    if (m.saveFramesLeft > 0) m.readBack.keepAlive();
    advanceSave(m.readBack.run(engine, m.output, DownloadFormat::rgb_unflipped));
    m.share.send(s->share_via_spout, s->spout_share_name, m.output);
}

void Cubemap::advanceSave(bool published) {
    Impl& m = *impl_;
    // Example: saveImage sets the count to 60, and an update that publishes no image lowers it by
    // one. The 60th such update reaches 0, logs the error and ends the save.
    if (m.saveFramesLeft <= 0) return;
    if (published) {
        writePendingImage();
    } else if (--m.saveFramesLeft == 0) {
        MIRN_LOG_ERROR("No image to save to %s: none was read back within %d frames", m.savePath.c_str(), kSaveFrames);
    }
}

void Cubemap::writePendingImage() {
    Impl& m = *impl_;
    // Cleared first, so that each outcome below, failure included, ends the save without a retry.
    m.saveFramesLeft = 0;
    const DownloadedImage image = m.readBack.latest();
    // Three bytes per RGB pixel, computed in 64 bits so that large pictures do not overflow. A
    // different size would make the PNG writer read past the image or shear its rows.
    const int64_t expected = int64_t{m.outputSize.x} * m.outputSize.y * 3;
    if (image.data == nullptr || image.size != expected) {
        MIRN_LOG_ERROR("No image to save to %s: the read-back has another size", m.savePath.c_str());
        return;
    }
    // Read-back rows come top of the view first, as a PNG stores them.
    if (stbi_write_png(m.savePath.c_str(), m.outputSize.x, m.outputSize.y, 3, image.data, m.outputSize.x * 3) == 0) {
        MIRN_LOG_ERROR("Failed to write %s", m.savePath.c_str());
        return;
    }
    MIRN_LOG_INFO("Saved %s", m.savePath.c_str());
}

void Cubemap::saveImage(const std::string& path) {
    Impl& m = *impl_;
    // "shot" becomes "shot.png". A call during a pending save replaces its path and restarts the
    // count.
    m.savePath = ends_with(path.c_str(), ".png") ? path : path + ".png";
    m.saveFramesLeft = kSaveFrames;
}

void Cubemap::doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) {
    Config::CubemapSettings* s = cubemapSettings();
    Impl& m = *impl_;
    // While a rebuild is pending the settings may already name another projection than the one the
    // textures hold, so drawing waits for the next update.
    if (context == nullptr || context->offscreenView || s == nullptr || m.rebuildWanted || !m.graphics) return;
    const Mat4 mvp = mat4_mul(viewProjection, model);
    if (s->view_mode == Config::CubemapViewMode::flat_projection && m.output.valid()) {
        m.imageShader.setTexture("tex", m.output);
        m.imageShader.setMat4("mvp", mvp);
        m.imageShader.setFloat("circularCrop", 1.0f);
        m.imageShader.setVec2("imageSize", Vec2{static_cast<float>(m.outputSize.x), static_cast<float>(m.outputSize.y)});
        // These factors expect colour already multiplied by alpha. Blending is switched off again
        // after the draw, so it does not carry over to later drawing.
        set_blending(true, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
        m.quad.draw(m.imageShader);
        set_blending(false, BlendFactor::One, BlendFactor::Zero);
    } else if (s->view_mode == Config::CubemapViewMode::cube && m.cubeRenderer) {
        m.cubemapCube.setTexture("cube_tex", m.cubeRenderer->cubeTexture());
        // The faces hold the camera's frame flipped in y (see doUpdate): the same flip on the cube
        // shows every direction where it lies.
        m.cubemapCube.setMat4("mvp", mat4_mul(mvp, mat4_flip_y()));
        set_blending(true, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
        m.cube.draw(m.cubemapCube);
        set_blending(false, BlendFactor::One, BlendFactor::Zero);
    }
}

// ---- HasDownloader ----------------------------------------------------------------------------

Texture Cubemap::getDownloadTexture(DownloadTextureKind kind) {
    return kind == DownloadTextureKind::picture ? impl_->output : Texture();
}

DownloadedPicture Cubemap::getDownloadedImage() { return impl_->readBack.request(impl_->outputSize); }

DownloadedImageRay Cubemap::getRayForDownloadedImageCoord(Vec2 coord) {
    const Config::CubemapSettings* s = cubemapSettings();
    const Impl& m = *impl_;
    if (s == nullptr || m.outputSize.x <= 0 || m.outputSize.y <= 0) return {};
    // Rows count from the top, but v grows upwards: row 0 gives v = 1. Coordinates outside the
    // picture return a default ray result.
    const float u = coord.x / static_cast<float>(m.outputSize.x), v = 1.0f - coord.y / static_cast<float>(m.outputSize.y);
    if (u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f) return {};
    Mat4 yaw, pitch;
    switch (s->flat_projection) {
        case Config::CubemapFlatProjection::cubemap:
            MIRN_LOG_ERROR("Projection 'Cubemap' is not supported for ray projections ");
            return {};
        case Config::CubemapFlatProjection::equirect:
            // The full width spans 360 degrees. The centre, u = 0.5, has no yaw, and u = 0.75
            // gives -90 degrees, which turns -Z towards +X, the right-hand side.
            yaw = mat4_rotate_axis(-2.0f * std::numbers::pi_v<float> * (u - 0.5f), Vec3{0, 1, 0});
            // The top row, v = 1, gives -90 degrees, which turns -Z to -Y. The y flip inside
            // cameraTransform then makes that up, so the sign here depends on that flip.
            pitch = mat4_rotate_axis(-std::numbers::pi_v<float> * (v - 0.5f), Vec3{1, 0, 0});
            break;
        default: {
            const float h = s->cylindrical_extent.x, vert = s->cylindrical_extent.y;
            // Columns are spaced evenly in angle: with an extent of 180 degrees the right edge, u
            // = 1, lies at -90 degrees.
            yaw = mat4_rotate_axis(-(u * h - 0.5f * h) * std::numbers::pi_v<float> / 180.0f, Vec3{0, 1, 0});
            // Rows are spaced evenly along the height of the cylinder, not in angle, hence the arc
            // tangent. The second argument is the distance at which a height of 1 fills the
            // vertical extent. For 90 degrees it is 0.5, so v = 1 gives 45 degrees and v = 0.75
            // about 26.6.
            pitch = mat4_rotate_axis(-std::atan2(v - 0.5f, 0.5f / std::tan(vert * std::numbers::pi_v<float> / 360.0f)), Vec3{1, 0, 0});
            break;
        }
    }
    // Read from the right: pitch applies first, then yaw, then the camera's rotation with its
    // flip. Swapping yaw and pitch would tilt the rays away from the picture's centre column.
    const Mat4 rotation = mat4_mul(mat4_mul(mat4_rotation_part(m.cameraTransform), yaw), pitch);
    DownloadedImageRay out;
    out.status = DownloadedRayStatus::valid;
    // Elements 12 to 14 hold the translation. The flip was multiplied on the right, so it leaves
    // this position unchanged.
    out.ray.origin = Vec3{m.cameraTransform[12], m.cameraTransform[13], m.cameraTransform[14]};
    out.ray.direction = normalize(mat4_transform_dir(rotation, Vec3{0, 0, -1}));
    return out;
}

Vec2i Cubemap::outputSize() const { return impl_->outputSize; }
Texture Cubemap::cubeTexture() const { return impl_->cubeRenderer ? impl_->cubeRenderer->cubeTexture() : Texture(); }
bool Cubemap::savePending() const { return impl_->saveFramesLeft > 0; }

}  // namespace Mirn
