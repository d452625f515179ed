/*
 * Draws one video stream as a mesh in the scene or as a rectangle over the viewport. create builds
 * the mesh, the colour stage and two shader programs into Impl; without settings or graphics Impl
 * stays null and the calls return early. update compares the settings with what was last built and
 * rebuilds programs or mesh on a difference, so it has to run before a draw that is to show such a
 * change. draw and drawViewFixed test the view_fixed setting in opposite ways, so for given
 * settings at most one of them draws.
 */
#include "entity/panorama/virtual_screen.h"

#include <algorithm>
#include <cmath>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/entity_context.h"
#include "entity/panorama/panorama_video_utils.h"
#include "entity/panorama/stream_picture_check.h"
#include "entity/panorama/video_color.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/global.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "math/mat4.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "services/plugin_manager/plugin_manager.h"
#include "utils/checked_cast.h"

namespace Mirn {

namespace {

// Curvature changes smaller than this keep the current mesh in VirtualScreen::update.
constexpr float kEpsilon = 0.00011920929f;
// Antialiasing amounts up to this count as off, so that 0 builds the program with USE_AA 0.
constexpr float kAntialiasingMin = 0.00000011920929f;

}  // namespace
namespace virtual_screen_detail {
// The screen's own switches; the colour stage keeps the colour ones.
struct ScreenFlags {
    // These become shader defines in buildPrograms, so changing one costs a rebuild of the
    // programs. Amounts such as the border width are uniforms and take effect without one.
    bool border = false;
    bool antialiasing = false;
    bool dewarping = false;
    bool operator==(const ScreenFlags&) const = default;
};
}  // namespace virtual_screen_detail
using virtual_screen_detail::ScreenFlags;
namespace {

ScreenFlags screen_flags(const Config::PanoramaVideoSettings& settings) {
    const Config::PanoramaVideoFlatVideoConfig& flat = settings.typeData.flat_video_config;
    ScreenFlags flags;
    flags.border = flat.border.active;
    flags.antialiasing = flat.antialiasing > kAntialiasingMin;
    flags.dewarping = flat.dewarping;
    return flags;
}

// Pixel values from user settings: out-of-range and NaN values are clamped, never fatal.
int32_t to_pixels(float value) {
    // Infinities give 0 as well as NaN. Finite values are held within ±1e9, which fits an int32_t,
    // because converting a float outside the integer's range is undefined behaviour.
    if (!std::isfinite(value)) return 0;
    // The cast drops the fraction towards zero: 562.5 gives 562 and -0.5 gives 0.
    return static_cast<int32_t>(std::clamp(value, -1.0e9f, 1.0e9f));
}

}  // namespace

// Bends a sheet two units wide around a cylinder. The arc length 2 * halfArc * radius is 2 at each
// curvature, so bending does not stretch the picture. Curvature 0.5 gives a half arc of pi/2 and a
// radius of 0.637: a half cylinder with its edges at x = ±0.637, z = 0.637. Magnitude 1 closes the
// full circle, and larger values are cut to it. Curvature 0 would divide by zero here; buildMesh
// takes the quad mesh before that happens.
ScreenMeshData curved_screen_mesh(float curvature, int32_t subdivisions) {
    ScreenMeshData data;
    if (subdivisions < 1) return data;
    const double c = std::min(std::fabs(static_cast<double>(curvature)), 1.0);
    const double halfArc = M_PI * c;
    const double radius = 1.0 / (M_PI * c);
    // z works out as side * radius * (cos a - 1): 0 at the centre line and, with side -1, rising
    // towards the edges.
    const double side = curvature > 0 ? -1.0 : 1.0;
    const double n = subdivisions;
    // y is 1 or -1 at the two rims, and its sign picks the texture coordinate v, 1 at the top and
    // 0 at the bottom.
    auto put = [&](double a, double y, double u) {
        data.positions.push_back(static_cast<float>(radius * std::sin(a)));
        data.positions.push_back(static_cast<float>(y));
        data.positions.push_back(static_cast<float>(side * radius * std::cos(a) - side * radius));
        data.texCoords.push_back(static_cast<float>(u));
        data.texCoords.push_back(y > 0 ? 1.0f : 0.0f);
    };
    // Six unshared vertices per strip make two triangles, matching the Triangles primitive that
    // buildMesh asks for. With 4 strips and curvature 0.5, strip 0 covers the angles -pi/2 to
    // -pi/4 and u from 0 to 0.25.
    for (int32_t i = 0; i < subdivisions; ++i) {
        // Both edges come from the index instead of a running sum, so one strip's right edge
        // equals the next strip's left edge exactly and no crack opens between them.
        const double a0 = (2.0 * i / n - 1.0) * halfArc;
        const double a1 = (2.0 * (i + 1) / n - 1.0) * halfArc;
        const double u0 = i / n, u1 = (i + 1) / n;
        put(a0, 1, u0);
        put(a1, 1, u1);
        put(a0, -1, u0);
        put(a0, -1, u0);
        put(a1, 1, u1);
        put(a1, -1, u1);
    }
    return data;
}

StereoHalf screen_stereo_half(const Config::PanoramaVideoFlatVideoConfig& config, StereoEye eye) {
    StereoHalf half;
    // An eye that is neither left nor right, as in a mono pass, falls back to the half named by
    // mono_use_eye.
    const bool left = eye == StereoEye::left || (eye != StereoEye::right && config.mono_use_eye == VideoMonoUseEye::left);
    switch (config.video_stereo_mode) {
        case VideoStereoMode::mono: break;
        case VideoStereoMode::up_down:
            half.scale.y = 0.5f;
            // With up_down the left eye keeps offset 0 and the right eye gets 0.5, both at scale
            // 0.5; down_up swaps the two offsets. The horizontal modes do the same in x.
            if (!left) half.offset.y = 0.5f;
            break;
        case VideoStereoMode::down_up:
            half.scale.y = 0.5f;
            if (left) half.offset.y = 0.5f;
            break;
        case VideoStereoMode::left_right:
            half.scale.x = 0.5f;
            if (!left) half.offset.x = 0.5f;
            break;
        case VideoStereoMode::right_left:
            half.scale.x = 0.5f;
            if (left) half.offset.x = 0.5f;
            break;
    }
    return half;
}

ViewFixedRect view_fixed_rect(const Config::ViewFixedData& data, Vec2i textureSize, Vec2i viewport) {
    ViewFixedRect rect;
    // Pixel mode takes the stored rectangle as it is and needs neither a texture nor a viewport
    // size.
    if (data.mode == Config::ViewFixedMode::pixels) {
        rect.topLeft = data.top_left_corner;
        rect.size = data.size;
        return rect;
    }
    const float w = static_cast<float>(textureSize.x), h = static_cast<float>(textureSize.y);
    // The percent modes derive a side from the picture's aspect ratio, so an empty texture leaves
    // the default rectangle instead of dividing by zero.
    if (!(w > 0 && h > 0)) return rect;
    const float W = static_cast<float>(viewport.x), H = static_cast<float>(viewport.y);
    const float f = data.percent_size / 100.0f;
    auto widthBased = [&] {
        const int32_t width = to_pixels(f * W);
        // The height follows from the already truncated width, which keeps the aspect ratio tied
        // to the pixels really covered.
        return Vec2i{width, to_pixels(static_cast<float>(width) / w * h)};
    };
    auto heightBased = [&] {
        const int32_t height = to_pixels(f * H);
        return Vec2i{to_pixels(static_cast<float>(height) / h * w), height};
    };
    using SizeMode = Config::ViewFixedPercentSizeMode;
    switch (data.percent_size_mode) {
        case SizeMode::stretch: rect.size = Vec2i{to_pixels(data.percent_stretch_width / 100.0f * W), to_pixels(f * H)}; break;
        case SizeMode::width: rect.size = widthBased(); break;
        case SizeMode::height: rect.size = heightBased(); break;
        // Fill covers the viewport and fit stays inside it, so they pick opposite sides as the
        // base. For a 1920x1080 picture in a 1000x1000 viewport at 100 percent, w / W is 1.92 and
        // h / H is 1.08: fill goes by height and gives 1777x1000, fit goes by width and gives
        // 1000x562.
        case SizeMode::fill: rect.size = w / W < h / H ? widthBased() : heightBased(); break;
        case SizeMode::fit: rect.size = w / W > h / H ? widthBased() : heightBased(); break;
        default: rect.size = widthBased(); break;
    }
    // The size must be settled first, because centre mode subtracts half of it. A 1000x562
    // rectangle centred at 50 percent of a 1000x1000 viewport starts at (0, 219).
    const float px = data.percent_pos.x / 100.0f * W, py = data.percent_pos.y / 100.0f * H;
    if (data.percent_pos_mode == Config::ViewFixedPercentPosMode::center) {
        rect.topLeft = Vec2i{to_pixels(px - static_cast<float>(rect.size.x) / 2.0f),
                             to_pixels(py - static_cast<float>(rect.size.y) / 2.0f)};
    } else if (data.percent_pos_mode == Config::ViewFixedPercentPosMode::top_left_corner) {
        rect.topLeft = Vec2i{to_pixels(px), to_pixels(py)};
    }
    return rect;
}

struct VirtualScreen::Impl {
    StreamPictureCheck pictureCheck;  // says once why the stream's picture would draw black
    // Impl does not delete engine or owner; both have to outlive the screen.
    Engine* engine = nullptr;
    Entity* owner = nullptr;
    std::shared_ptr<FrameCacheManager> frameCache;
    Mesh mesh;
    // The curvature and subdivisions the mesh was last built for, not necessarily the current
    // settings; update compares against them.
    float meshCurvature = 0;
    int32_t meshSubdivisions = 0;
    Shader screenProgram;
    Shader viewFixedProgram;
    // The id is kept instead of a pointer to the stream, and each draw looks the stream up again
    // in the settings it is given.
    int32_t streamId = 0;
    VideoColorStage color;
    // The switches screenProgram was compiled with. They can lag behind the settings until the
    // next update.
    ScreenFlags flags;
    // Counts programs, not calls: buildPrograms adds 2 each time, so a freshly created screen
    // reports 2 program builds and 1 mesh build.
    int32_t programBuilds = 0;
    int32_t meshBuilds = 0;

    void buildMesh(float curvature, int32_t subdivisions) {
        meshCurvature = curvature;
        meshSubdivisions = subdivisions;
        ++meshBuilds;
        // A nearly flat screen would need an enormous radius, infinite at 0, so it shares the
        // factory's plain quad and the subdivisions have no effect.
        if (std::fabs(curvature) < 0.0001f) {
            mesh = engine->meshFactory().instanceVertTex("quad");
            return;
        }
        const ScreenMeshData data = curved_screen_mesh(curvature, subdivisions);
        mesh = engine->meshFactory().createVertTex(
            FloatSlice(data.positions.data(), MIRN_CAST(int32_t, data.positions.size())),
            FloatSlice(data.texCoords.data(), MIRN_CAST(int32_t, data.texCoords.size())), MeshPrimitive::Triangles);
    }

    // Reads flags and the colour stage's defines, so both must already hold the wanted state when
    // this runs.
    void buildPrograms() {
        std::vector<std::string> screen = {
            shader_define("VIDEO_NO", 1),
            shader_define("USE_DEWARPING", flags.dewarping ? 1 : 0),
            shader_define("USE_BORDER", flags.border ? 1 : 0),
            shader_define("USE_AA", flags.antialiasing ? 1 : 0),
        };
        const std::vector<std::string> colour = color.defines();
        screen.insert(screen.end(), colour.begin(), colour.end());
        // The view-fixed picture has no matte stage.
        std::vector<std::string> viewFixed = {shader_define("VIDEO_NO", 1)};
        const std::vector<std::string> plainColour = color.defines(false);
        viewFixed.insert(viewFixed.end(), plainColour.begin(), plainColour.end());
        screenProgram = engine->shaderFactory().instanceVertFrag("virtual_screen", screen);
        viewFixedProgram = engine->shaderFactory().instanceVertFrag("view_fixed", viewFixed);
        programBuilds += 2;
    }

    // The placement uniforms of a one-video program: the first stream's id and the first
    // capture's id texture.
    void setPlacement(Shader& program, Config::PanoramaVideoSettings* settings, const StreamPictures& pictures) {
        const std::vector<int32_t> indices = clone_remote_streamer_indices(engine, settings, owner);
        const bool allocated = !pictures.empty() && pictures.front().placementIds.valid();
        // The sampler gets the engine's default texture when there are no placement ids, and
        // pixel_tex_allocated tells the shader which case it has.
        const Texture pixel = allocated ? pictures.front().placementIds : engine->defaultIdTexture();
        // The arrays have one entry to match VIDEO_NO 1. Without remote streamer indices the entry
        // is 0.
        program.setIntArray("remote_streamer_vp_id",
                            std::vector<int32_t>{indices.empty() ? 0 : sanitize_placement_id(indices.front())});
        program.setInt("remote_streamer_id", remote_streamer_id(settings, engine, owner));
        program.setTextureArray("pixel_tex", Slice<const Texture>(&pixel, 1));
        program.setIntArray("pixel_tex_allocated", std::vector<int32_t>{allocated ? 1 : 0});
    }

    void setCrop(Shader& program, const Config::CropData& crop) {
        program.setFloat("crop_left", crop.left);
        program.setFloat("crop_right", crop.right);
        program.setFloat("crop_up", crop.up);
        program.setFloat("crop_down", crop.down);
    }
};

VirtualScreen::VirtualScreen() = default;
VirtualScreen::~VirtualScreen() = default;
VirtualScreen::VirtualScreen(VirtualScreen&&) noexcept = default;
VirtualScreen& VirtualScreen::operator=(VirtualScreen&&) noexcept = default;

VirtualScreen VirtualScreen::create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                    Config::PanoramaVideoSettings* settings, Entity* owner,
                                    RawRecorderThreadedApi* recorder) {
    VirtualScreen screen;
    // The returned screen has a null impl_, which isValid reports as false.
    if (settings == nullptr || !engine_has_graphics(engine)) return screen;
    auto impl = std::make_unique<Impl>();
    impl->engine = engine;
    impl->owner = owner;
    impl->frameCache = std::make_shared<FrameCacheManager>(FrameCacheManager::create(recorder, plugin_image_listener(engine)));
    impl->streamId = stream.id;
    const Config::PanoramaVideoFlatVideoConfig& flat = settings->typeData.flat_video_config;
    impl->buildMesh(flat.curvature, flat.subdivisions);
    impl->color = VideoColorStage::create(engine, *settings);
    impl->flags = screen_flags(*settings);
    // Comes after the colour stage and the flags are set, since the defines are taken from them.
    impl->buildPrograms();
    screen.impl_ = std::move(impl);
    return screen;
}

std::shared_ptr<FrameCacheManager> VirtualScreen::getFrameCacheManager() {
    // Callers get null for an invalid manager as well as for an invalid screen, so one null test
    // is enough for them.
    if (!impl_ || !impl_->frameCache || !impl_->frameCache->isValid()) return nullptr;
    return impl_->frameCache;
}

Engine* VirtualScreen::engine() const { return impl_ ? impl_->engine : nullptr; }

int32_t VirtualScreen::programBuilds() const { return impl_ ? impl_->programBuilds : 0; }
int32_t VirtualScreen::meshBuilds() const { return impl_ ? impl_->meshBuilds : 0; }

VideoColorSlots VirtualScreen::colorSlots() { return impl_ ? impl_->color.slots() : VideoColorSlots{}; }

void VirtualScreen::update(UpdateContext* /*context*/, const Mat4& /*world*/, Config::EntitySettings* entitySettings,
                           Config::PanoramaVideoSettings* settings, const StreamPictures& /*pictures*/) {
    if (!impl_ || settings == nullptr) return;
    Impl& m = *impl_;
    if (m.frameCache && m.frameCache->isValid() && entitySettings != nullptr) m.frameCache->setEntityId(entitySettings->id);
    // The colour stage sees the new settings before buildPrograms asks it for defines; the other
    // way round the programs would be built from the old ones.
    const bool colourChanged = m.color.update(*settings);
    const ScreenFlags wanted = screen_flags(*settings);
    if (colourChanged || !(wanted == m.flags)) {
        m.flags = wanted;
        m.buildPrograms();
    }
    const Config::PanoramaVideoFlatVideoConfig& flat = settings->typeData.flat_video_config;
    // The difference is measured from the last build, not the last update, so a slow drag still
    // adds up. Built at 0.3, the mesh stays at 0.30005 and is rebuilt at 0.3002.
    if (!(std::fabs(flat.curvature - m.meshCurvature) < kEpsilon) || flat.subdivisions != m.meshSubdivisions) {
        m.buildMesh(flat.curvature, flat.subdivisions);
    }
}

void VirtualScreen::draw(DrawContext* context, const Mat4& world, const Mat4& viewProjection,
                         Config::PanoramaVideoSettings* settings, const StreamPictures& pictures) {
    if (!impl_ || settings == nullptr || context == nullptr) return;
    Impl& m = *impl_;
    const Config::PanoramaVideoFlatVideoConfig& flat = settings->typeData.flat_video_config;
    // In this mode the picture goes through drawViewFixed instead.
    if (flat.view_fixed) return;
    const Texture texture = single_stream_texture(m.engine, pictures, m.streamId, &m.pictureCheck, "2D video");
    if (!texture.valid()) return;
    Config::PanoramaVideoStream* stream = find_stream(settings->streams, m.streamId);
    // The stream may have left the settings since create; then nothing is drawn.
    if (stream == nullptr || !m.screenProgram.valid() || !m.mesh.valid()) return;

    Shader& program = m.screenProgram;
    program.setMat4("mvp", mat4_mul(viewProjection, world));
    program.setTexture("tex", texture);
    // A pass that serves every eye at once cannot pick a half per eye, so it passes both and
    // screen_stereo_half goes by mono_use_eye.
    const StereoEye eye = context->stereoMode == StereoPass::everyEye ? StereoEye::both : context->eye;
    const StereoHalf half = screen_stereo_half(flat, eye);
    program.setVec2("uv_offset", half.offset);
    program.setVec2("uv_scale", half.scale);
    m.setCrop(program, stream->typeData.video.crop);
    program.setVec2("screenSize", Vec2{1, 1});
    // The setting is the current wish and the flag is what the program was compiled with. The
    // uniforms are set where both agree, which matters if the setting changed after the last
    // update; border and antialiasing follow the same rule.
    if (flat.dewarping && m.flags.dewarping) {
        const Config::CameraRigSettingsView& view = flat.dewarping_view;
        float k[5];
        lens_coefficients(view, k);
        program.setVec2("dewarping_offset", view.offset);
        program.setFloatArray("dewarping_k", Slice<const float>(k, 5));
        // The focal factor of the flat output view: 90 degrees gives 1 / tan(45°) = 1, and 60
        // degrees gives about 1.73.
        program.setFloat("dewarping_fx",
                         1.0f / std::tan(flat.dewarping_fov_deg * static_cast<float>(M_PI) / 180.0f / 2.0f));
        program.setMat4("dewarp_rotation", rotation_matrix(view.rotation));
    }
    m.color.setUniforms(program, *settings);
    program.setFloat("alpha", flat.alpha);
    program.setVec2("imageSize", Vec2{static_cast<float>(texture.width()), static_cast<float>(texture.height())});
    m.setPlacement(program, settings, pictures);
    if (flat.border.active && m.flags.border) {
        program.setFloat("border_width", flat.border.width);
        program.setInt("border_round_corners", flat.border.round_corners ? 1 : 0);
        program.setVec4("border_color", flat.border.color);
    }
    if (flat.antialiasing > kAntialiasingMin && m.flags.antialiasing) program.setFloat("antialiasing", flat.antialiasing);

    const bool packing = m.engine->projectSettings().automatic_video_packing;
    // Blending and the extra draw buffers are switched on for this mesh and off again below, so
    // later draws do not inherit them.
    enable_premultiplied_blending();
    if (packing) select_draw_buffers(true);
    m.mesh.draw(program);
    if (packing) select_draw_buffers(false);
    disable_blending();
}

void VirtualScreen::drawViewFixed(Config::PanoramaVideoSettings* settings, const StreamPictures& pictures) {
    if (!impl_ || settings == nullptr) return;
    Impl& m = *impl_;
    const Config::PanoramaVideoFlatVideoConfig& flat = settings->typeData.flat_video_config;
    Config::PanoramaVideoStream* stream = find_stream(settings->streams, m.streamId);
    if (stream == nullptr || !flat.view_fixed || !m.viewFixedProgram.valid()) return;
    // Must be read while the target viewport is set, since the percent sizes and the shader's
    // pixel coordinates both depend on it.
    const ViewportRect viewport = get_viewport();
    const bool shrink = m.engine->settings().window.shrink_view_when_gui_visible;
    // With a shrunken view the rectangle is placed from 0, 0; otherwise the viewport's own corner
    // is the origin.
    const Vec2 origin = shrink ? Vec2{0, 0} : Vec2{static_cast<float>(viewport.x), static_cast<float>(viewport.y)};
    const Vec2 viewSize{static_cast<float>(viewport.width), static_cast<float>(viewport.height)};
    const Texture texture = single_stream_texture(m.engine, pictures, m.streamId, &m.pictureCheck, "2D video");
    // Without a texture the size is passed on empty, and view_fixed_rect then returns its default
    // rectangle in the percent modes.
    const Vec2i textureSize = texture.valid() ? texture.size() : Vec2i{};
    const ViewFixedRect rect = view_fixed_rect(flat.view_fixed_data, textureSize, Vec2i{viewport.width, viewport.height});

    Shader& program = m.viewFixedProgram;
    if (texture.valid()) program.setTexture("tex", texture);
    program.setVec2("view_port_origin", origin);
    program.setVec2("view_port_size", viewSize);
    m.setPlacement(program, settings, pictures);
    program.setVec2("top_left_corner", Vec2{static_cast<float>(rect.topLeft.x), static_cast<float>(rect.topLeft.y)});
    program.setVec2("size", Vec2{static_cast<float>(rect.size.x), static_cast<float>(rect.size.y)});
    program.setFloat("rotation", flat.view_fixed_data.rotation_deg * static_cast<float>(M_PI) / 180.0f);
    program.setInt("flip", flat.view_fixed_data.flip ? 1 : 0);
    m.setCrop(program, stream->typeData.video.crop);
    // False matches the defines(false) used to build this program, which has no matte stage.
    m.color.setUniforms(program, *settings, false);
    program.setFloat("alpha", flat.alpha);

    const bool packing = m.engine->projectSettings().automatic_video_packing;
    // Keeps scene geometry already in the depth buffer from hiding the rectangle. The test is
    // switched on at the end whatever its state was before, so callers must expect it enabled.
    set_depth_test(false);
    enable_premultiplied_blending();
    if (packing) select_draw_buffers(true);
    // The flat quad whatever the screen's curvature: the rectangle lies in the view.
    m.engine->meshFactory().instanceVertTex("quad").draw(program);
    if (packing) select_draw_buffers(false);
    disable_blending();
    set_depth_test(true);
}

Config::PanoramaVideoType VirtualScreen::getRendererType() const { return Config::PanoramaVideoType::flat_video_config; }

}  // namespace Mirn
