// The GPU depth geometry: its state, its controls and its per-frame pipeline of fragment passes.

#include "processing/geometry/gpu_auto.h"

#include <glad/gl.h>

#include <algorithm>
#include <cmath>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/gl/fbo.h"
#include "graphics/gl/global.h"
#include "graphics/shader/shader_factory.h"
#include "gui/imgui_user.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;
// Start of every running history: the depth before anything is known, and the memory marker
// (negative red: no history yet).
constexpr Vec4 kInitialDepth{2.5f, 2.5f, 2.5f, 1.0f};
constexpr Vec4 kEmptyHistory{-1.0f, 0.25f, 0.5f, 1.0f};

// For ("DISTANCE_COUNT", 64) this gives "#define DISTANCE_COUNT 64". Such values are fixed when a
// program is built, so changing one takes a new program.
std::string define_line(const char* name, int32_t value) {
    return std::string("#define ") + name + " " + std::to_string(value);
}

// Saves the global GL state the passes change and restores it when they are done: the passes
// need blending, depth testing, face culling and scissoring off, and the surrounding frame keeps
// whatever it had.
class PassState {
public:
    // The members are initialised before the body runs, so they record the state as it was before
    // the four glDisable calls.
    PassState()
        : blend_(glIsEnabled(GL_BLEND) == GL_TRUE),
          depth_(glIsEnabled(GL_DEPTH_TEST) == GL_TRUE),
          cull_(glIsEnabled(GL_CULL_FACE) == GL_TRUE),
          scissor_(glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE),
          viewport_(get_viewport()) {
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
    }
    // Switches back on what was found on. What was found off needs no call, since the constructor
    // left it off.
    ~PassState() {
        if (blend_) glEnable(GL_BLEND);
        if (depth_) glEnable(GL_DEPTH_TEST);
        if (cull_) glEnable(GL_CULL_FACE);
        if (scissor_) glEnable(GL_SCISSOR_TEST);
        // A viewport without area is not put back; the one set by the last pass then stays.
        if (viewport_.width > 0 && viewport_.height > 0) set_viewport_rect(viewport_);
    }
    // A copy would restore the state a second time, at the end of its own life.
    PassState(const PassState&) = delete;
    PassState& operator=(const PassState&) = delete;

private:
    bool blend_, depth_, cull_, scissor_;
    ViewportRect viewport_;
};

}  // namespace

// Everything that belongs to one quality level. The candidate distances and the sphere are made in
// make(), the textures and programs at the first update. The sizes in `row` are built into
// textures, programs and sphere alike, so a new quality means a new Impl and not a change of
// `row`.
struct GpuAuto::Impl {
    Engine* engine = nullptr;
    int32_t qualityIndex = 0;
    GpuAutoQualityRow row;
    std::string name;
    int32_t videoCount = 0;
    // Not owned and read again at each pipeline run, so the caller's list must outlive the
    // provider.
    const std::vector<int32_t>* streamIds = nullptr;

    // GPU objects, made at the first update.
    bool gpuReady = false;
    TextureHandle3d differenceSlices;  // RGBA8: similarity, mean colour
    // Outputs of the similarity blur, one volume per axis; each is the input of the next step.
    TextureHandle3d slicesBlurX, slicesBlurY, slicesBlurDepth;
    Texture selected, blurredSelectedVertical, blurredSelected;
    // The two histories. A texture cannot be sampled while it is being drawn to, so they swap the
    // roles of source and target from run to run.
    Texture temporalA, temporalB;
    // Steps of the final smoothing; createDepthmap reads the last one, [3].
    Texture temporalGaussian[4];
    // One texel wide and as high as the map: one fall-back value per row.
    Texture stripe1, stripe2;
    // An empty handle until the first update, and getDepthTexture hands it out as it is.
    Texture depthTexture;
    std::unique_ptr<Fbo> framebuffer;
    Mesh fullRenderQuad;
    Shader sampleCompare, gaussianSlices, select, gaussian, temporalSmooth, temporalGaussian1, temporalGaussian2,
        verticalStripe, createDepthmap;
    Mesh sphere;

    // One distance per slice of the volumes. runPipeline indexes it up to n() - 1, so it needs n()
    // entries.
    std::vector<float> depthDistances;
    // When false, update returns before the pipeline, and the last depth map stays in use.
    bool running = true;
    // A starting value only: make() replaces it with the larger of 32 and the distance count.
    float lbpSamplePoints = 32.0f;
    float lbpSamplePointRate = 1.075f;
    float lbpSamplePointAngle = 45.0f;  // degrees
    float lbpDegreesPerPixel = 0.1f;    // degrees
    float lbpEdgeAvoid = 0.0f;
    float slicesSigma = 2.0f;
    int32_t slicesKernel = 4;
    float selectedSigma = 2.0f;
    int32_t selectedKernel = 4;
    float stripeSigma = 2.0f;
    int32_t stripeKernel = 4;
    // Flipped at the start of a run, so the first run sees false: it writes temporalB and reads
    // temporalA.
    bool pingPong = true;
    float temporalWeight = 0.0f;
    float temporalMaxMove = 0.0f;
    float temporalSigma1 = 1.0f;
    int32_t temporalKernel1 = 2;
    float temporalSigma2 = 2.5f;
    int32_t temporalKernel2 = 5;
    float polarBlur = 0.5f;
    // Set from the start, because new textures have no defined content until the first run clears
    // them.
    bool resetRequested = true;

    int32_t w() const { return row.width; }
    int32_t h() const { return row.height; }
    int32_t n() const { return row.distanceCount; }

    // The height is the map's in each case; the width is a parameter for the stripes, which are
    // one texel wide. Nearest filtering hands the shaders stored values, not mixtures of
    // neighbours.
    Texture mapTexture(TextureFormat format, int32_t width) const {
        // The map is periodic in azimuth and clamped at the poles.
        return Texture::createWithWrapST({width, h()}, TextureType::Tex2d, format, TextureFilter::Nearest,
                                         TextureWrap::Repeat, TextureWrap::ClampToEdge);
    }
    // The third dimension is the candidate distance: layer i belongs to depthDistances[i].
    TextureHandle3d volume(TextureFormat format) const {
        return TextureHandle3d::create(w(), h(), n(), format, TextureFilter::Nearest, TextureWrap::Repeat,
                                       TextureWrap::ClampToEdge);
    }
    Shader program(const char* fragment, std::vector<std::string> defines) const {
        // Every pass shares the vertex stage that maps the screen-filling triangle to the map.
        return engine->shaderFactory().createVertFrag("depth_solver_quad", fragment, {}, std::move(defines));
    }

    // The state of a new provider; the GPU objects wait for the first update.
    static std::unique_ptr<Impl> make(Engine* engine, int32_t videoCount, Config::PanoramaVideoSettings* settings,
                                      const std::vector<int32_t>* streamIds, const std::string& name);
    void makeGpuObjects();
    void runPipeline(Config::PanoramaVideoSettings* settings, const std::vector<Texture>& textures);
    void sampleCompareUniforms(Config::PanoramaVideoSettings* settings, const std::vector<Texture>& textures);
    void draw(const Texture& target, Shader& shader);
    void drawLayer(const TextureHandle3d& target, int32_t layer, Shader& shader);
    void gaussianPass(Shader& shader, const Texture& source, const Texture& target, Vec2 step, float sigma,
                      int32_t kernel);
};

// The textures come first, because the fixed bindings at the end need their handles. Called from
// update, not from make().
void GpuAuto::Impl::makeGpuObjects() {
    differenceSlices = volume(TextureFormat::RGBA);
    slicesBlurX = volume(TextureFormat::R32);
    slicesBlurY = volume(TextureFormat::R32);
    slicesBlurDepth = volume(TextureFormat::R32);
    // Four float channels where three are used: RGB32F need not be colour-renderable in GL 4.5.
    selected = mapTexture(TextureFormat::RGBA32, w());
    blurredSelectedVertical = mapTexture(TextureFormat::RGBA32, w());
    blurredSelected = mapTexture(TextureFormat::RGBA32, w());
    temporalA = mapTexture(TextureFormat::RGBA32, w());
    temporalB = mapTexture(TextureFormat::RGBA32, w());
    for (Texture& t : temporalGaussian) t = mapTexture(TextureFormat::RGBA32, w());
    stripe1 = mapTexture(TextureFormat::R32, 1);
    stripe2 = mapTexture(TextureFormat::R32, 1);
    depthTexture = mapTexture(TextureFormat::R32, w());
    framebuffer = std::make_unique<Fbo>();
    fullRenderQuad = engine->meshFactory().instanceVert("full_render_quad");

    const std::string count = define_line("DISTANCE_COUNT", n());
    const std::string width = define_line("DEPTH_MAP_WIDTH", w());
    const std::string height = define_line("DEPTH_MAP_HEIGHT", h());
    // The camera count is raised to at least 1, since GLSL allows no array of length zero.
    sampleCompare = program("depth_solver_1_sample_compare", {count, define_line("VIDEO_NO", std::max(1, videoCount))});
    gaussianSlices = program("depth_solver_2_gaussian_slices", {count, width, height});
    select = program("depth_solver_3_select", {count, width, height});
    gaussian = program("depth_solver_4_gaussian", {width, height});
    temporalSmooth = program("depth_solver_5_temporal_smooth", {count, width, height});
    temporalGaussian1 = program("depth_solver_7_temporal_gaussian", {width, height});
    temporalGaussian2 = program("depth_solver_8_temporal_gaussian_2", {width, height});
    verticalStripe = program("depth_solver_6_vertical_stripe", {width, height});
    createDepthmap = program("depth_solver_9_create_depthmap",
                             {width, height, "#define MAX_DIST 999.0", "#define MIN_DIST 0.1"});

    // Bindings that stay the same for the life of this Impl. Inputs that alternate or differ from
    // pass to pass, such as the current history, are set in runPipeline.
    select.setTexture3d("processed_slice_texture", slicesBlurDepth);
    temporalSmooth.setTexture("blurred_texture", blurredSelected);
    temporalGaussian1.setTexture("vertical_stripe_tex", stripe2);
    createDepthmap.setTexture("vertical_stripe_texture", stripe2);
    createDepthmap.setTexture("temporal_smoothed_texture", temporalGaussian[3]);
    // Set last, so update does not take the pipeline for ready before everything above exists.
    gpuReady = true;
}

// Expects the framebuffer to be bound, as runPipeline does first. The viewport follows the target,
// which matters for the stripes: they are one texel wide where the maps have w().
void GpuAuto::Impl::draw(const Texture& target, Shader& shader) {
    framebuffer->attachTexture(TargetAttachment::Color, target, CubeFace::None, 0);
    set_viewport(0, 0, target.width(), target.height());
    fullRenderQuad.draw(shader);
}

// Like draw, but into one layer of a volume; `layer` runs from 0 to n() - 1.
void GpuAuto::Impl::drawLayer(const TextureHandle3d& target, int32_t layer, Shader& shader) {
    framebuffer->attachTextureLayer(TargetAttachment::Color, target, layer);
    set_viewport(0, 0, w(), h());
    fullRenderQuad.draw(shader);
}

// Blurs along one direction; a call with step (1, 0) and another with (0, 1) make up a
// two-dimensional blur. Source and target must differ, because reading the texture being drawn to
// is undefined in OpenGL. Sigma and kernel are set anew on each call, since the same program
// serves stages with different values.
void GpuAuto::Impl::gaussianPass(Shader& shader, const Texture& source, const Texture& target, Vec2 step,
                                 float sigma, int32_t kernel) {
    shader.setTexture("tex", source);
    shader.setFloat("sigma", sigma);
    shader.setInt("kernel_size", kernel);
    shader.setVec2("step_unit_size", step);
    draw(target, shader);
}

// Builds parallel lists with one entry per id in streamIds, in that order, and uploads them to the
// comparison program. An entry skipped for one camera would shift the data of those after it,
// hence the defaults below.
void GpuAuto::Impl::sampleCompareUniforms(Config::PanoramaVideoSettings* settings,
                                          const std::vector<Texture>& textures) {
    std::vector<Mat4> views;
    std::vector<Vec2> offsets;
    std::vector<float> maxTheta, k, aspects, cropLeft, cropRight, cropUp, cropDown, cropCircular;
    for (int32_t id : *streamIds) {
        // A stream without a view takes the default one, as the cube draws it, so that every
        // list stays aligned with the camera order.
        const Config::CameraRigSettingsView* found = find_stream_entry(settings, id);
        const Config::CameraRigSettingsView view = found != nullptr ? *found : default_stream_entry(id);
        views.push_back(camera_view_matrix(settings, &view));
        offsets.push_back(view.offset);
        maxTheta.push_back(view.max_theta);
        float coefficients[5];
        lens_coefficients(view, coefficients);
        // Five coefficients per camera in one flat list: camera i has entries 5i to 5i + 4, so
        // camera 2 has 10 to 14.
        k.insert(k.end(), coefficients, coefficients + 5);
        const Config::PanoramaVideoStream* stream = find_stream(settings->streams, id);
        const Config::PanoramaVideoStreamVideo video =
            stream != nullptr ? stream->typeData.video : Config::PanoramaVideoStreamVideo{};
        // 1920 x 1080 gives 1.778; both sides are converted first, as an integer division would
        // give 1. A height of 0, as when the size is not known, falls back to 16:9 instead of
        // dividing by zero.
        aspects.push_back(video.height != 0 ? float(video.width) / float(video.height) : 16.0f / 9.0f);
        cropLeft.push_back(video.crop.left);
        cropRight.push_back(video.crop.right);
        cropUp.push_back(video.crop.up);
        cropDown.push_back(video.crop.down);
        cropCircular.push_back(video.crop.circular);
    }
    Shader& s = sampleCompare;
    s.setTextureArray("textures", Slice<const Texture>(textures.data(), MIRN_CAST(int32_t, textures.size())));
    // Cameras past the pictures handed in (or past the program's camera count) take no part.
    const size_t cameras = std::min({textures.size(), streamIds->size(), size_t(std::max(1, videoCount))});
    // The smallest of the three numbers: 4 pictures, 6 stream ids and a videoCount of 5 give 4.
    s.setInt("camera_count", MIRN_CAST(int32_t, cameras));
    s.setMat4Array("video_view_projection_matrices", views);
    s.setVec2Array("offsets", offsets);
    s.setFloatArray("max_theta", maxTheta);
    s.setFloatArray("k", k);
    s.setFloatArray("aspects", aspects);
    s.setFloatArray("video_crop_left", cropLeft);
    s.setFloatArray("video_crop_right", cropRight);
    s.setFloatArray("video_crop_up", cropUp);
    s.setFloatArray("video_crop_down", cropDown);
    s.setFloatArray("video_crop_circular", cropCircular);
    s.setFloat("lbp_sample_points", lbpSamplePoints);
    s.setFloat("lbp_sample_point_rate", lbpSamplePointRate);
    // Angles are kept in degrees and converted on upload: 45 becomes about 0.785.
    s.setFloat("lbp_sample_point_angle", lbpSamplePointAngle * kDegreesToRadians);
    // The uniform's spelling has to match the shader. Its value is in radians, although the name
    // speaks of degrees.
    s.setFloat("lbp_degres_per_pixel", lbpDegreesPerPixel * kDegreesToRadians);
    s.setFloat("lbp_edge_avoid", lbpEdgeAvoid);
}

// Runs all passes for one frame. Their order is fixed by what they read: compare, blur the slices,
// select a distance, smooth over time, derive the row fall-back, smooth in space, write the depth
// map.
void GpuAuto::Impl::runPipeline(Config::PanoramaVideoSettings* settings, const std::vector<Texture>& textures) {
    // Declared first so that it is destroyed last: the GL state comes back after the framebuffer
    // has been unbound.
    const PassState state;
    pingPong = !pingPong;
    framebuffer->bind(true);

    // Both histories are cleared, so it does not matter which of them this run reads. The flag
    // drops at once, and the next run builds on what this one stores.
    if (resetRequested) {
        resetRequested = false;
        framebuffer->attachTexture(TargetAttachment::Color, depthTexture, CubeFace::None, 0);
        framebuffer->clear(kInitialDepth);
        framebuffer->attachTexture(TargetAttachment::Color, temporalA, CubeFace::None, 0);
        framebuffer->clear(kEmptyHistory);
        framebuffer->attachTexture(TargetAttachment::Color, temporalB, CubeFace::None, 0);
        framebuffer->clear(kEmptyHistory);
    }

    // Camera comparison, one slice per candidate distance.
    sampleCompareUniforms(settings, textures);
    // One draw over the whole map per candidate distance. Slice i holds the result for
    // depthDistances[i], the link that the later passes rely on.
    for (int32_t i = 0; i < n(); ++i) {
        sampleCompare.setFloat("depth", depthDistances[size_t(i)]);
        drawLayer(differenceSlices, i, sampleCompare);
    }
    // The pictures are the caller's: hold none past this frame.
    sampleCompare.setTextureArray("textures", Slice<const Texture>());

    // Similarity blur along azimuth, inclination and distance.
    const TextureHandle3d* sources[3] = {&differenceSlices, &slicesBlurX, &slicesBlurY};
    // Shifted by one against the sources: each axis reads what the axis before it wrote, and the
    // fully blurred result ends in slicesBlurDepth, where `select` is bound to read it.
    const TextureHandle3d* targets[3] = {&slicesBlurX, &slicesBlurY, &slicesBlurDepth};
    gaussianSlices.setFloat("sigma", slicesSigma);
    gaussianSlices.setInt("kernel_size", slicesKernel);
    // The axis is the outer loop, so all layers of one step are complete before the next begins.
    // The blur along distance depends on this, as it reads neighbouring layers of slicesBlurY.
    for (int32_t axis = 0; axis < 3; ++axis) {
        gaussianSlices.setTexture3d("tex", *sources[axis]);
        gaussianSlices.setVec3("step_unit_size", Vec3{axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f,
                                                      axis == 2 ? 1.0f : 0.0f});
        for (int32_t i = 0; i < n(); ++i) {
            // Tells the shader which layer it is working on; drawLayer separately picks the layer
            // that is written.
            gaussianSlices.setInt("depth_layer", i);
            drawLayer(*targets[axis], i, gaussianSlices);
        }
    }

    // Best distance per texel, then its blur.
    select.setFloatArray("depth_distances", depthDistances);
    draw(selected, select);
    gaussianPass(gaussian, selected, blurredSelectedVertical, Vec2{1, 0}, selectedSigma, selectedKernel);
    // The result has to land in blurredSelected, which makeGpuObjects bound to temporalSmooth for
    // good.
    gaussianPass(gaussian, blurredSelectedVertical, blurredSelected, Vec2{0, 1}, selectedSigma, selectedKernel);

    // Temporal smoothing into one history texture, reading the other.
    const Texture& target = pingPong ? temporalA : temporalB;
    // The opposite of `target`. What is written now is read as memory by the next run, when
    // pingPong has flipped.
    const Texture& memory = pingPong ? temporalB : temporalA;
    temporalSmooth.setTexture("temporal_smoothed_memory_texture", memory);
    temporalSmooth.setFloat("temporal_weight", temporalWeight);
    temporalSmooth.setFloat("temporal_max_move", temporalMaxMove);
    temporalSmooth.setFloatArray("depth_distances", depthDistances);
    draw(target, temporalSmooth);

    // Per-row fall-back and its blur.
    verticalStripe.setTexture("tex", target);
    draw(stripe1, verticalStripe);
    // A single blur along the column is enough, as the stripe has no neighbours sideways. It must
    // come before the smoothing below, since temporalGaussian1 also reads stripe2.
    gaussianPass(gaussian, stripe1, stripe2, Vec2{0, 1}, stripeSigma, stripeKernel);

    // Spatial smoothing of the history, weighted by confidence.
    gaussianPass(temporalGaussian1, target, temporalGaussian[0], Vec2{1, 0}, temporalSigma1, temporalKernel1);
    gaussianPass(temporalGaussian1, temporalGaussian[0], temporalGaussian[1], Vec2{0, 1}, temporalSigma1,
                 temporalKernel1);
    // The second stage goes over the output of the first with its own sigma and kernel. The
    // smoothed maps are not fed back: the next run's memory is `target` as temporalSmooth wrote
    // it, so the spatial blur does not build up over time.
    gaussianPass(temporalGaussian2, temporalGaussian[1], temporalGaussian[2], Vec2{1, 0}, temporalSigma2,
                 temporalKernel2);
    gaussianPass(temporalGaussian2, temporalGaussian[2], temporalGaussian[3], Vec2{0, 1}, temporalSigma2,
                 temporalKernel2);

    // The depth map, with the poles leaning on the row fall-back.
    createDepthmap.setFloat("polar_blur", polarBlur);
    // Comes last because it reads both stripe2 and temporalGaussian[3], bound in makeGpuObjects.
    draw(depthTexture, createDepthmap);

    framebuffer->unbind();
}

// Shared by create and setQuality. The engine, settings and streamIds must not be null: create
// checks them, and setQuality checks the settings and reuses pointers that have already passed.
// The new state asks for a reset, so it starts without history.
std::unique_ptr<GpuAuto::Impl> GpuAuto::Impl::make(Engine* engine, int32_t videoCount,
                                                  Config::PanoramaVideoSettings* settings,
                                                  const std::vector<int32_t>* streamIds, const std::string& name) {
    const Config::GpuAutoSettings& gpu = settings->typeData.panorama_video_config.gpu_auto_settings;
    auto impl = std::make_unique<GpuAuto::Impl>();
    impl->engine = engine;
    impl->qualityIndex = static_cast<int32_t>(gpu.quality);
    impl->row = gpu_auto_quality_row(impl->qualityIndex);
    impl->name = name;
    impl->videoCount = videoCount;
    impl->streamIds = streamIds;
    // At least 32 points: 16 distances give 32, 64 distances give 64.
    impl->lbpSamplePoints = float(std::max(32, impl->row.distanceCount));
    impl->temporalWeight = gpu_auto_temporal_weight(gpu.speed);
    impl->temporalMaxMove = gpu_auto_temporal_max_move(gpu.speed);
    impl->sphere = engine->meshFactory().instanceGenerated(
        MeshGeneratorDesc::equirectangularSphere(impl->row.height, impl->row.width));
    impl->depthDistances = gpu_auto_candidate_distances(settings->typeData.panorama_video_config.camera_rig.views,
                                                        gpu.min_distance, gpu.max_distance, impl->row.distanceCount);
    // Worked out here and nowhere else, so it keeps its value until setQuality builds a new state.
    impl->lbpDegreesPerPixel = gpu_auto_degrees_per_pixel(settings, *streamIds);
    return impl;
}

GpuAuto::GpuAuto() = default;
GpuAuto::~GpuAuto() = default;
GpuAuto::GpuAuto(GpuAuto&&) noexcept = default;
GpuAuto& GpuAuto::operator=(GpuAuto&&) noexcept = default;

// With a null argument the error is logged and a provider without state is returned; its methods
// check for that and do nothing or give empty values.
GpuAuto GpuAuto::New::create(Engine* engine, int32_t videoCount, Config::PanoramaVideoSettings* settings,
                             const std::vector<int32_t>* streamIds, const std::string& name) {
    GpuAuto provider;
    if (engine == nullptr || settings == nullptr || streamIds == nullptr) {
        MIRN_LOG_ERROR("GPU depth geometry needs an engine, settings and a camera list");
        return provider;
    }
    provider.impl_ = Impl::make(engine, videoCount, settings, streamIds, name);
    return provider;
}

void GpuAuto::update(UpdateContext* /*context*/, Config::PanoramaVideoSettings* settings, const Mat4& /*world*/,
                     std::vector<Texture> textures, Entity* /*owner*/) {
    MIRN_ASSERT_THREAD(kThreadRender);
    // While locked the pictures are still released, as `textures` is held by value and goes when
    // the function returns.
    if (!impl_ || !impl_->running || settings == nullptr) return;
    if (!impl_->gpuReady) impl_->makeGpuObjects();
    impl_->runPipeline(settings, textures);
}

Texture GpuAuto::getDepthTexture() { return impl_ ? impl_->depthTexture : Texture(); }

std::vector<MeshWithTransform> GpuAuto::getMeshWithTransforms(Config::PanoramaVideoSettings* /*settings*/) {
    if (!impl_) return {};
    return {MeshWithTransform{impl_->sphere, mat4_identity()}};
}

// The text belongs to the current Impl, so a pointer obtained earlier is no longer valid once
// setQuality has replaced it.
GeometryProviderName GpuAuto::getName() const { return {impl_ ? impl_->name.c_str() : "", 1}; }

bool GpuAuto::running() const { return impl_ && impl_->running; }
void GpuAuto::setRunning(bool running) {
    if (impl_) impl_->running = running;
}
// Takes effect in the next pipeline run; on a locked provider the request waits until it runs
// again.
void GpuAuto::requestReset() {
    if (impl_) impl_->resetRequested = true;
}

// Stores the new quality in the settings first, since make() reads it from there, then rebuilds
// everything. An index outside the table changes nothing.
void GpuAuto::setQuality(Config::PanoramaVideoSettings* settings, int32_t quality) {
    if (!impl_ || settings == nullptr || quality < 0 || quality >= kGpuAutoQualityCount) return;
    settings->typeData.panorama_video_config.gpu_auto_settings.quality = static_cast<Config::GpuAutoQuality>(quality);
    Engine* engine = impl_->engine;
    const int32_t videoCount = impl_->videoCount;
    const std::vector<int32_t>* streamIds = impl_->streamIds;
    // A copy, not a reference: the reset below destroys the original.
    const std::string name = impl_->name;
    // The old GPU objects go before the new ones are made.
    impl_.reset();
    // The new state has the defaults again: it is running even if the old one was locked, and it
    // has no depth texture until the next update.
    impl_ = Impl::make(engine, videoCount, settings, streamIds, name);
}

// The number of distances stays that of the row, so textures and programs remain usable. The next
// run uploads the new list, and the history is kept.
void GpuAuto::distancesChanged(Config::PanoramaVideoSettings* settings) {
    if (!impl_ || settings == nullptr) return;
    const Config::GpuAutoSettings& gpu = settings->typeData.panorama_video_config.gpu_auto_settings;
    impl_->depthDistances = gpu_auto_candidate_distances(settings->typeData.panorama_video_config.camera_rig.views,
                                                         gpu.min_distance, gpu.max_distance, impl_->row.distanceCount);
}

// Recomputes two numbers that the next run sends to temporalSmooth; nothing is rebuilt.
void GpuAuto::speedChanged(Config::PanoramaVideoSettings* settings) {
    if (!impl_ || settings == nullptr) return;
    const float speed = settings->typeData.panorama_video_config.gpu_auto_settings.speed;
    impl_->temporalWeight = gpu_auto_temporal_weight(speed);
    impl_->temporalMaxMove = gpu_auto_temporal_max_move(speed);
}

GpuAutoQualityRow GpuAuto::quality() const { return impl_ ? impl_->row : GpuAutoQualityRow{}; }
const std::vector<float>& GpuAuto::depthDistances() const {
    // The function returns a reference, so even the empty answer needs an object that outlives the
    // call.
    static const std::vector<float> kNone;
    return impl_ ? impl_->depthDistances : kNone;
}
float GpuAuto::degreesPerPixel() const { return impl_ ? impl_->lbpDegreesPerPixel : 0.0f; }
float GpuAuto::temporalWeight() const { return impl_ ? impl_->temporalWeight : 0.0f; }
float GpuAuto::temporalMaxMove() const { return impl_ ? impl_->temporalMaxMove : 0.0f; }

void GpuAuto::drawGui(Config::PanoramaVideoSettings* /*settings*/) {
    if (!impl_) return;
    // The box shows the opposite of `running`: ticked means that the depth map is frozen.
    bool locked = !impl_->running;
    if (checkbox("Lock Auto-Stitch", &locked)) impl_->running = !locked;
    if (ImGui::Button("Reset")) impl_->resetRequested = true;
}

void GpuAuto::drawExtraGui(Config::PanoramaVideoSettings* settings) {
    if (!impl_ || settings == nullptr) return;
    Config::GpuAutoSettings& gpu = settings->typeData.panorama_video_config.gpu_auto_settings;
    const ComboItemGetter text = [](void*, int i) -> const char* { return gpu_auto_quality_row(i).text; };
    const int32_t stored = static_cast<int32_t>(gpu.quality);
    // A stored value outside the table is shown as row 0; the settings are not changed by that
    // alone.
    int row = stored >= 0 && stored < kGpuAutoQualityCount ? stored : 0;
    // Picking the current entry again does nothing, which avoids a rebuild and the loss of the
    // history.
    if (MirnCombo("Depth Map Res.", &row, text, nullptr, kGpuAutoQualityCount) && row != impl_->qualityIndex) {
        // Replaces impl_. `gpu` stays valid for the controls below, because it refers to the
        // settings and not to the state.
        setQuality(settings, row);
    }
    constexpr ImGuiSliderFlags kFlags = ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_NoRoundToFormat;
    // The two ranges keep 0.5 between the limits: with a maximum of 3.0 the minimum goes from 0.1
    // to 2.5, and with a minimum of 1.0 the maximum starts at 1.5.
    if (MirnDragFloat("Min distance", &gpu.min_distance, 0.0005f, 0.1f, gpu.max_distance - 0.5f, "%.2f", kFlags)) {
        distancesChanged(settings);
    }
    if (MirnDragFloat("Max distance", &gpu.max_distance, 0.0005f, gpu.min_distance + 0.5f, 500.0f, "%.2f", kFlags)) {
        distancesChanged(settings);
    }
    if (MirnDragFloat("Speed", &gpu.speed, 0.0005f, 0.0f, 10.0f, "%.2f", kFlags)) speedChanged(settings);
}

}  // namespace Mirn
