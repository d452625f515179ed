/*
 * Draws one stream's picture on the inside of a scaled sphere or on a cube, choosing the shape by
 * the configured projection at each draw. create() builds both meshes and both programs, so
 * switching the projection needs no rebuild. update() runs the colour stage and rebuilds the
 * programs when that stage reports a change; draw() then uses whatever programs exist. An object
 * without graphics or settings stays empty, and its methods return null, zero or nothing.
 */
#include "entity/panorama/equirectangular_video.h"

#include <optional>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/entity_context.h"
#include "entity/panorama/panorama_video_utils.h"
#include "entity/panorama/stream_picture_check.h"
#include "entity/panorama/video_color.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/sample_uniform_view.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "math/mat4.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "services/plugin_manager/plugin_manager.h"

namespace Mirn {

struct EquirectangularVideo::Impl {
    StreamPictureCheck pictureCheck;  // says once why the stream's picture would draw black
    Engine* engine = nullptr;
    Entity* owner = nullptr;
    std::shared_ptr<FrameCacheManager> frameCache;
    Mesh sphere;
    Shader sphereProgram;
    Mesh cube;
    Shader cubeProgram;
    int32_t streamId = 0;
    VideoColorStage color;
    int32_t programBuilds = 0;

    // Replaces both programs with variants for the colour stage's current defines. The sphere adds
    // VIDEO_NO = 1 for its single stream, while the cube takes the colour defines alone. The
    // counter rises by two per call: 2 after create(), 4 after the first change.
    void buildPrograms() {
        if (engine == nullptr) return;
        std::vector<std::string> sphereDefines = {shader_define("VIDEO_NO", 1)};
        const std::vector<std::string> common = color.defines();
        sphereDefines.insert(sphereDefines.end(), common.begin(), common.end());
        sphereProgram = engine->shaderFactory().instanceVertFrag("equirectangular_video_rgb", sphereDefines);
        cubeProgram = engine->shaderFactory().instanceVertFrag("cubemap_cube_full", common);
        programBuilds += 2;
    }
};

Vec4 equirectangular_stereo_crop(const Config::PanoramaVideoEquirectangularVideoConfig& config, StereoEye eye) {
    // (left, right, up, down)
    Vec4 crop;
    // An explicit right eye is never overridden by the mono choice. Only a view without an eye of
    // its own falls back to mono_use_eye.
    const bool left = eye == StereoEye::left || (eye != StereoEye::right && config.mono_use_eye == VideoMonoUseEye::left);
    switch (config.video_stereo_mode) {
        case VideoStereoMode::mono: break;
        // Each case cuts away the half that belongs to the other eye. For up_down the left eye
        // sets down to 0.5, which keeps the upper half; the right eye sets up to 0.5 and keeps the
        // lower one.
        case VideoStereoMode::up_down: (left ? crop.w : crop.z) = 0.5f; break;
        case VideoStereoMode::down_up: (left ? crop.z : crop.w) = 0.5f; break;
        case VideoStereoMode::left_right: (left ? crop.y : crop.x) = 0.5f; break;
        case VideoStereoMode::right_left: (left ? crop.x : crop.y) = 0.5f; break;
    }
    return crop;
}

EquirectangularVideo::EquirectangularVideo() = default;
EquirectangularVideo::~EquirectangularVideo() = default;
EquirectangularVideo::EquirectangularVideo(EquirectangularVideo&&) noexcept = default;
EquirectangularVideo& EquirectangularVideo::operator=(EquirectangularVideo&&) noexcept = default;

EquirectangularVideo EquirectangularVideo::create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                  Config::PanoramaVideoSettings* settings, Entity* owner,
                                                  RawRecorderThreadedApi* recorder) {
    EquirectangularVideo video;
    if (settings == nullptr || !engine_has_graphics(engine)) return video;
    auto impl = std::make_unique<Impl>();
    impl->engine = engine;
    impl->owner = owner;
    // Held by shared_ptr because getFrameCacheManager() hands it out: a holder keeps the cache
    // alive even after this renderer is gone.
    impl->frameCache = std::make_shared<FrameCacheManager>(FrameCacheManager::create(recorder, plugin_image_listener(engine)));
    impl->sphere = engine->meshFactory().instanceGenerated(MeshGeneratorDesc::equirectangularSphere(20, 40));
    impl->cube = engine->meshFactory().instanceVert("cube");
    // Only the id is kept, not a pointer to the stream. draw() looks the stream up again each
    // time, so a removed stream draws nothing instead of leaving a dangling pointer.
    impl->streamId = stream.id;
    // The colour stage must exist before buildPrograms(), which reads its defines.
    impl->color = VideoColorStage::create(engine, *settings);
    impl->buildPrograms();
    video.impl_ = std::move(impl);
    return video;
}

std::shared_ptr<FrameCacheManager> EquirectangularVideo::getFrameCacheManager() {
    // A manager that reports itself invalid is also returned as null, so callers have a single
    // case to check.
    if (!impl_ || !impl_->frameCache || !impl_->frameCache->isValid()) return nullptr;
    return impl_->frameCache;
}

Engine* EquirectangularVideo::engine() const { return impl_ ? impl_->engine : nullptr; }

int32_t EquirectangularVideo::programBuilds() const { return impl_ ? impl_->programBuilds : 0; }

VideoColorSlots EquirectangularVideo::colorSlots() { return impl_ ? impl_->color.slots() : VideoColorSlots{}; }

void EquirectangularVideo::update(UpdateContext* /*context*/, const Mat4& /*world*/, Config::EntitySettings* entitySettings,
                                  Config::PanoramaVideoSettings* settings, const StreamPictures& /*pictures*/) {
    if (!impl_ || settings == nullptr) return;
    Impl& m = *impl_;
    if (m.frameCache && m.frameCache->isValid() && entitySettings != nullptr) m.frameCache->setEntityId(entitySettings->id);
    // Rebuilding happens here and not in draw(), so a settings change that alters the defines
    // takes effect only after the next update().
    if (m.color.update(*settings)) m.buildPrograms();
}

void EquirectangularVideo::draw(DrawContext* context, const Mat4& world, const Mat4& viewProjection,
                                Config::PanoramaVideoSettings* settings, const StreamPictures& pictures) {
    if (!impl_ || settings == nullptr || context == nullptr) return;
    Impl& m = *impl_;
    Config::PanoramaVideoStream* stream = find_stream(settings->streams, m.streamId);
    if (stream == nullptr) return;
    Texture texture = single_stream_texture(m.engine, pictures, m.streamId, &m.pictureCheck, "Equirectangular video");
    if (!texture.valid()) return;
    const Config::PanoramaVideoEquirectangularVideoConfig& config = settings->typeData.equirectangular_video_config;
    // A pass that covers every eye at once cannot pick a half per eye, so it counts as having no
    // eye and mono_use_eye decides.
    const StereoEye eye = context->stereoMode == StereoPass::everyEye ? StereoEye::both : context->eye;
    const Vec4 stereo = equirectangular_stereo_crop(config, eye);
    const Config::CropData& crop = stream->typeData.video.crop;
    const bool packing = m.engine->projectSettings().automatic_video_packing;
    texture.setFilterLinear();

    // Every projection except cubemap3x2 uses the sphere; is_180 below tells the half panorama
    // from the full one.
    const bool sphere = config.projection != Config::EquirectangularVideoProjection::cubemap3x2;
    Shader& program = sphere ? m.sphereProgram : m.cubeProgram;
    if (!program.valid()) return;
    Mat4 model = world;
    if (sphere) {
        Mat4 scale = mat4_identity();
        scale[0] = scale[5] = scale[10] = 20.0f;
        // The scale is the right-hand factor, so it applies in the entity's own space before its
        // placement and leaves the position unchanged. The cube keeps the plain world matrix.
        model = mat4_mul(world, scale);
    }
    program.setMat4("mvp", mat4_mul(viewProjection, model));
    program.setTexture("tex", texture);
    // The stereo half and the stream's crop add up as shares of the whole frame, not of the half.
    // A left eye in left_right mode with a right crop of 0.1 gets crop_right 0.6, which leaves 0.4
    // of the frame width.
    program.setFloat("crop_left", stereo.x + crop.left);
    program.setFloat("crop_right", stereo.y + crop.right);
    program.setFloat("crop_up", stereo.z + crop.up);
    program.setFloat("crop_down", stereo.w + crop.down);
    program.setFloat("alpha", config.alpha);
    m.color.setUniforms(program, *settings);
    if (sphere) {
        program.setInt("is_180", config.projection == Config::EquirectangularVideoProjection::equirect180 ? 1 : 0);
        const std::vector<int32_t> indices = clone_remote_streamer_indices(m.engine, settings, m.owner);
        const Texture defaultId = m.engine->defaultIdTexture();
        // The empty check must come first, since front() on an empty list is undefined behaviour.
        const bool allocated = !pictures.empty() && pictures.front().placementIds.valid();
        const int32_t vp = indices.empty() ? 0 : sanitize_placement_id(indices.front());
        program.setIntArray("remote_streamer_vp_id", std::vector<int32_t>{vp});
        program.setInt("remote_streamer_id", remote_streamer_id(settings, m.engine, m.owner));
        // The sampler gets a real texture even without placement ids; pixel_tex_allocated tells
        // the shader which case it has.
        const Texture pixel = allocated ? pictures.front().placementIds : defaultId;
        program.setTextureArray("pixel_tex", Slice<const Texture>(&pixel, 1));
        program.setIntArray("pixel_tex_allocated", std::vector<int32_t>{allocated ? 1 : 0});
    } else {
        program.setFloat("cubemap_face_extra_angle", config.cubemap_face_extra_angle);
    }

    enable_premultiplied_blending();
    // Only the sphere program receives placement ids, so only it switches the draw buffers. The
    // call after the mesh draw must keep the same condition, or the switch would leak into later
    // draws.
    if (sphere && packing) select_draw_buffers(true);
    // The sphere or cube seen from inside: one layer without an edge in the view.
    std::optional<SampleUniformDraws> uniform;
    Vec3 viewer;
    if (view_eye_position(*context, viewer) && seen_from_inside(model, viewer)) uniform.emplace();
    (sphere ? m.sphere : m.cube).draw(program);
    // Ends the object's lifetime right after the mesh draw instead of at the end of the function,
    // so its scope covers this draw alone.
    uniform.reset();
    if (sphere && packing) select_draw_buffers(false);
    disable_blending();
}

Config::PanoramaVideoType EquirectangularVideo::getRendererType() const { return Config::PanoramaVideoType::equirectangular_video_config; }

}  // namespace Mirn
