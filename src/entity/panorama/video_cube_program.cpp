// The video cube's GPU program: its switch lines and every value it receives per draw.

#include <algorithm>
#include <array>
#include <cmath>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/entity_context.h"
#include "entity/panorama/lut_file.h"
#include "entity/panorama/matte_key.h"
#include "entity/panorama/video_cube.h"
#include "entity/panorama/video_cube_footprint.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/gl/global.h"
#include "graphics/shader/shader_factory.h"
#include "math/mat4.h"
#include "math/vec_ops.h"
#include "utils/checked_cast.h"

namespace Mirn {

namespace {

// Seams without a plane carry this marker in the plane's x.
constexpr float kNoPlane = -9999.0f;

int32_t index_of(const std::vector<int32_t>& ids, int32_t id) {
    const auto it = std::find(ids.begin(), ids.end(), id);
    return it == ids.end() ? -1 : MIRN_CAST(int32_t, it - ids.begin());
}

float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

Mat4 rotation_about(Vec3 axis, float degrees) {
    return rotation_matrix(Rotation::fromEulerDegrees(Vec3{axis.x * degrees, axis.y * degrees, axis.z * degrees}));
}

// The cosine of the widest angle from a camera's axis at which a point can still land inside the
// camera's crop rectangle with some angle left before `max_theta`: the program projects a point
// through the lens only when its angle is smaller. Conservative: the lens radius is sampled with
// a bound on its slope, so no angle that could reach the rectangle is left out; -2 passes every
// point, 2 none (an empty crop).
float cos_theta_limit(const Config::CameraRigSettingsView& view, float aspect, const Config::CropData& crop) {
    constexpr float kPass = -2.0f;
    float k[5];
    lens_coefficients(view, k);
    const float a = aspect;
    const float x0 = a * (2.0f * crop.left - 1.0f), x1 = a * (1.0f - 2.0f * crop.right);
    const float y0 = 2.0f * crop.down - 1.0f, y1 = 1.0f - 2.0f * crop.up;
    const float values[] = {k[0], k[1], k[2], k[3], k[4], a, x0, x1, y0, y1, view.offset.x, view.offset.y, view.max_theta};
    for (float v : values) {
        if (!std::isfinite(v)) return kPass;
    }
    if (!(a > 0.0f)) return kPass;
    if (x0 > x1 || y0 > y1 || view.max_theta < 0.0f) return 2.0f;
    // The farthest corner from the image centre bounds |r| of every point inside.
    float reach = 0.0f;
    for (float x : {x0, x1}) {
        for (float y : {y0, y1}) reach = std::max(reach, std::hypot(x - view.offset.x, y - view.offset.y));
    }
    const double top = std::min<double>(view.max_theta, M_PI);
    constexpr int kSteps = 512;  // a few microseconds per camera and draw
    const double h = top / kSteps;
    double slope = 0.0;  // bound of |dr/dtheta| on [0, top]
    for (int n = 1; n <= 5; ++n) slope += std::fabs(k[n - 1]) * n * std::pow(top, n - 1);
    double limit = -1.0;
    for (int j = 0; j <= kSteps; ++j) {
        const double t = j * h;
        const double r = t * (k[0] + t * (k[1] + t * (k[2] + t * (k[3] + t * k[4]))));
        if (std::fabs(r) - slope * h <= reach) limit = std::min(top, t + h);
    }
    if (limit < 0.0) return 2.0f;
    // A margin for the rounding of the program's acos and polynomial.
    limit += 0.002;
    return limit >= M_PI ? kPass : static_cast<float>(std::cos(limit));
}

// Whether the program for this many cameras culls them per point (the rule of CAMERA_CULLING
// in video_cube_rgb.frag): only then does it take `cos_theta_limit`.
bool video_cube_culls(size_t cameras) { return cameras >= 5 && cameras <= 32; }

// Bit i: camera i writes placement ids, from its id texture or its placement (the cases
// video_placement_write acts on).
uint32_t placement_videos(const VideoPlacementInputs& placement) {
    uint32_t bits = 0;
    for (size_t i = 0; i < 32; ++i) {
        const bool allocated = i < placement.pixelTexturesAllocated.size() && placement.pixelTexturesAllocated[i] == 1;
        const bool placed = i < placement.vpIds.size() && placement.vpIds[i] > 0;
        if (allocated || placed) bits |= 1u << i;
    }
    return bits;
}

float picture_aspect(const Texture& texture) {
    const bool sized = texture.valid() && texture.height() != 0;
    return sized ? static_cast<float>(texture.width()) / static_cast<float>(texture.height()) : 1.7777778f;
}

// The lines of sight of the pixels of a perspective view drawn with `mvp` (mesh space to clip
// space) from `eye` (mesh space), into the window's `viewport` (GL's lower-left clip origin): the
// direction at window point (x, y) is x out[0] + y out[1] + out[2], pointing away from the eye
// into the view. False for a view that is no perspective one from `eye` (its eye would not lie
// on the plane of clip w 0), or a singular one.
bool pixel_rays(const Mat4& mvp, Vec3 eye, const ViewportRect& viewport, Vec3 out[3]) {
    const Mat4 inverse = mat4_inverse(mvp);
    if (!is_finite(inverse) || viewport.width <= 0 || viewport.height <= 0) return false;
    // The eye's clip w against the size of that row of `mvp` and of the eye.
    const float e[3] = {eye.x, eye.y, eye.z};
    double w = mvp[15], row = static_cast<double>(mvp[15]) * mvp[15], reach = 1.0;
    for (int32_t c = 0; c < 3; ++c) {
        w += static_cast<double>(mvp[c * 4 + 3]) * e[c];
        row += static_cast<double>(mvp[c * 4 + 3]) * mvp[c * 4 + 3];
        reach += std::fabs(static_cast<double>(e[c]));
    }
    if (!(row > 0.0) || std::fabs(w) > 1e-5 * std::sqrt(row) * reach) return false;
    // Q = inverse x (ndc, 0.5, 1) is (X / w, 1 / w) for the point X that the window point shows
    // at that depth, and (X - eye) / w = Q.xyz - eye Q.w points from the eye into the view
    // whether X lies before or behind it. Linear in (x, y, 1).
    const auto direction = [&](double x, double y) {
        const double ndc[4] = {2.0 * (x - viewport.x) / viewport.width - 1.0, 2.0 * (y - viewport.y) / viewport.height - 1.0,
                               0.5, 1.0};
        double q[4] = {0, 0, 0, 0};
        for (int32_t row = 0; row < 4; ++row) {
            for (int32_t col = 0; col < 4; ++col) q[row] += static_cast<double>(inverse[col * 4 + row]) * ndc[col];
        }
        return std::array<double, 3>{q[0] - e[0] * q[3], q[1] - e[1] * q[3], q[2] - e[2] * q[3]};
    };
    const std::array<double, 3> d0 = direction(0.0, 0.0), dx = direction(1.0, 0.0), dy = direction(0.0, 1.0);
    out[0] = Vec3{static_cast<float>(dx[0] - d0[0]), static_cast<float>(dx[1] - d0[1]), static_cast<float>(dx[2] - d0[2])};
    out[1] = Vec3{static_cast<float>(dy[0] - d0[0]), static_cast<float>(dy[1] - d0[1]), static_cast<float>(dy[2] - d0[2])};
    out[2] = Vec3{static_cast<float>(d0[0]), static_cast<float>(d0[1]), static_cast<float>(d0[2])};
    return is_finite(out[0]) && is_finite(out[1]) && is_finite(out[2]);
}

// Nothing after the lens can turn what a rounding moves in where a picture is read (a bilinear
// weight, less than a level) into more: no colour stage, matte, seam, zone display or vignetting
// compensation (the gamma correction's blend of the cameras moves its result less than its parts).
bool colour_untouched(const Config::PanoramaVideoSettings& settings, const VideoShaderFlags& flags) {
    const Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    if (flags.basicAdjustments || flags.curve || flags.lut || flags.matte || flags.chromaKey ||
        !stitched.stitch_adjustments.empty() || stitched.show_stitch_zones) {
        return false;
    }
    for (const Config::PanoramaVideoStream& stream : settings.streams) {
        if (stream.typeData.video.crop.vignetting_compensation != 0.0f) return false;
    }
    return true;
}

// Whether a camera sees every line of sight of the window's `viewport` from its own centre
// (`rays`, mesh space; `cameraView` the camera's frame) inside its picture's crop, circle and
// max_theta: no pixel of the view is left to the sky. Its lens radius must grow with the angle
// up to the view's widest (one point of the picture per direction), the view must not hold the
// camera's backward direction, and the edge of the view, followed in small steps, stays inside
// by twice the longest step (and a margin for the program's rounding), so all of it does.
bool camera_sees_view(const Config::CameraRigSettingsView& view, float aspect, const Config::CropData& crop,
                      const Mat4& cameraView, const Vec3 rays[3], const ViewportRect& viewport) {
    float k[5];
    lens_coefficients(view, k);
    const double a = aspect;
    if (!(a > 0.0)) return false;
    const Vec3 rx = mat4_transform_dir(cameraView, rays[0]), ry = mat4_transform_dir(cameraView, rays[1]),
               r0 = mat4_transform_dir(cameraView, rays[2]);
    // The backward direction (0, 0, 1) is some window point's, x rx + y ry + r0 = s (0, 0, 1) with
    // s > 0, when the solution (x, y) lies in the viewport.
    {
        const double m[3][3] = {{rx.x, ry.x, r0.x}, {rx.y, ry.y, r0.y}, {rx.z, ry.z, r0.z}};
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        if (!(std::fabs(det) > 0.0)) return false;
        // Cramer's rule for (x', y', w') with the right side (0, 0, 1); (x, y) = (x', y') / w'.
        const double xs = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
        const double ys = -(m[0][0] * m[1][2] - m[0][2] * m[1][0]) / det;
        const double ws = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
        if (ws > 0.0) {
            const double x = xs / ws, y = ys / ws;
            if (x >= viewport.x && x <= viewport.x + viewport.width && y >= viewport.y && y <= viewport.y + viewport.height) {
                return false;
            }
        }
    }
    // The edge of the viewport, in steps; each point's angle and place in the picture.
    constexpr int32_t kSteps = 64;
    std::vector<std::array<double, 3>> points;  // theta, picture x, picture y (half heights)
    const double x0 = viewport.x, y0 = viewport.y, x1 = viewport.x + viewport.width, y1 = viewport.y + viewport.height;
    const double corners[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    double widest = 0.0;
    for (int32_t side = 0; side < 4; ++side) {
        for (int32_t step = 0; step < kSteps; ++step) {
            const double f = static_cast<double>(step) / kSteps;
            const double x = corners[side][0] + f * (corners[side + 1][0] - corners[side][0]);
            const double y = corners[side][1] + f * (corners[side + 1][1] - corners[side][1]);
            const double d[3] = {x * rx.x + y * ry.x + r0.x, x * rx.y + y * ry.y + r0.y, x * rx.z + y * ry.z + r0.z};
            const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (!(len > 0.0)) return false;
            const double theta = std::acos(std::clamp(-d[2] / len, -1.0, 1.0));
            const double r = theta * (k[0] + theta * (k[1] + theta * (k[2] + theta * (k[3] + theta * k[4]))));
            const double planar = std::hypot(d[0], d[1]);
            const double px = planar > 0.0 ? r * d[0] / planar : 0.0, py = planar > 0.0 ? r * d[1] / planar : 0.0;
            points.push_back({theta, px + view.offset.x, py + view.offset.y});
            widest = std::max(widest, theta);
        }
    }
    // r' > 0 on [0, widest]: at steps h where r' exceeds how far r'' can take it in h.
    constexpr int32_t kLensSteps = 512;
    const double h = widest / kLensSteps;
    double curvature = 0.0;  // bound of |r''| there
    for (int32_t n = 2; n <= 5; ++n) curvature += std::fabs(k[n - 1]) * n * (n - 1) * std::pow(widest, n - 2);
    for (int32_t j = 0; j <= kLensSteps; ++j) {
        const double t = j * h;
        const double slope = k[0] + t * (2 * k[1] + t * (3 * k[2] + t * (4 * k[3] + t * 5 * k[4])));
        if (!(slope > curvature * h)) return false;
    }
    double step = 0.0, angleStep = 0.0;
    for (size_t i = 0; i < points.size(); ++i) {
        const std::array<double, 3>& p = points[i];
        const std::array<double, 3>& q = points[(i + 1) % points.size()];
        step = std::max(step, std::hypot(q[1] - p[1], q[2] - p[2]));
        angleStep = std::max(angleStep, std::fabs(q[0] - p[0]));
    }
    const double margin = 2.0 * step + 1e-4, angleMargin = 2.0 * angleStep + 1e-4;
    const double left = a * (2.0 * crop.left - 1.0), right = a * (1.0 - 2.0 * crop.right);
    const double bottom = 2.0 * crop.down - 1.0, top = 1.0 - 2.0 * crop.up;
    const double cx = 0.5 * (left + right), cy = 0.5 * (bottom + top);
    const double full = std::hypot(0.5 * (right - left), 0.5 * (top - bottom));
    if (!(full > 0.0)) return false;
    for (const std::array<double, 3>& p : points) {
        if (!(p[0] < view.max_theta - angleMargin)) return false;
        if (!(p[1] > left + margin && p[1] < right - margin && p[2] > bottom + margin && p[2] < top - margin)) return false;
        if (!((full - std::hypot(p[1] - cx, p[2] - cy)) / full - crop.circular > margin / full)) return false;
    }
    return true;
}

// The lines of sight of the draw `in` (SPHERE_RAYS) in each camera's frame of `views`, and with
// SPHERE_RAYS 1 the eye there, the sphere's centre in camera 0's frame and its radius squared
// (the one mesh's transform scales the unit sphere about that centre); where the program has
// seams or space sharing, camera 0's frame to the world.
void set_sphere_ray_uniforms(Shader& program, const VideoCube::DrawInputs& in, const std::vector<Mat4>& views,
                             const VideoCube::ProgramSwitches& switches) {
    std::vector<Vec3> rayX, rayY, ray0, eyes;
    for (const Mat4& view : views) {
        rayX.push_back(mat4_transform_dir(view, in.rays[0]));
        rayY.push_back(mat4_transform_dir(view, in.rays[1]));
        ray0.push_back(mat4_transform_dir(view, in.rays[2]));
        eyes.push_back(mat4_transform_point(view, in.eye));
    }
    program.setVec3Array("ray_x", rayX);
    program.setVec3Array("ray_y", rayY);
    program.setVec3Array("ray_0", ray0);
    if (in.sphereRays == 1) {
        const Mat4& transform = in.meshes.front().transform;
        const Vec3 centre = mat4_transform_point(transform, Vec3{});
        const Vec3 rim = mat4_transform_point(transform, Vec3{1.0f, 0.0f, 0.0f});
        const float dx = rim.x - centre.x, dy = rim.y - centre.y, dz = rim.z - centre.z;
        program.setVec3Array("ray_eye", eyes);
        program.setVec3("ray_centre", mat4_transform_point(views.front(), centre));
        program.setFloat("ray_radius2", dx * dx + dy * dy + dz * dz);
    }
    if (switches.spaceSharing || switches.seams > 0) {
        program.setMat4("ray_to_world", mat4_mul(in.world, mat4_inverse(views.front())));
    }
}

}  // namespace

void camera_cones(Config::PanoramaVideoSettings& settings, const std::vector<int32_t>& ids,
                  const std::vector<Texture>& textures, std::vector<Mat4>* views, std::vector<float>* cosLimits) {
    views->clear();
    cosLimits->clear();
    for (size_t i = 0; i < ids.size(); ++i) {
        const Config::CameraRigSettingsView* found = find_stream_entry(&settings, ids[i]);
        const Config::CameraRigSettingsView view = found != nullptr ? *found : default_stream_entry(ids[i]);
        views->push_back(camera_view_matrix(&settings, &view));
        Config::PanoramaVideoStream* stream = find_stream(settings.streams, ids[i]);
        const Config::CropData crop = stream != nullptr ? stream->typeData.video.crop : Config::CropData{};
        cosLimits->push_back(cos_theta_limit(view, picture_aspect(i < textures.size() ? textures[i] : Texture()), crop));
    }
}

Vec3 stitch_plane_normal(Vec3 planeAdjustment) {
    const Mat4 r = mat4_mul(rotation_about(Vec3{0, 1, 0}, planeAdjustment.y), rotation_about(Vec3{1, 0, 0}, planeAdjustment.x));
    return mat4_transform_dir(r, Vec3{0, 1, 0});
}

int32_t VideoCube::stitchAdjustmentCount(const Config::PanoramaVideoSettings& settings) {
    return MIRN_CAST(int32_t, settings.typeData.panorama_video_config.stitch_adjustments.size());
}

VideoCube::ProgramSwitches VideoCube::ProgramSwitches::of(const Config::PanoramaVideoSettings& settings) {
    return ProgramSwitches{stitchAdjustmentCount(settings), settings.typeData.panorama_video_config.use_space_sharing};
}

std::vector<std::string> VideoCube::programDefines(const Config::PanoramaVideoSettings& settings,
                                                   const std::vector<int32_t>& ids, int32_t sharingCount,
                                                   bool lutActive, bool matteActive, int32_t sphereRays) {
    const Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    const ProgramSwitches switches = ProgramSwitches::of(settings);
    return {
        shader_define("VIDEO_NO", std::max<int32_t>(1, MIRN_CAST(int32_t, ids.size()))),
        shader_define("GAMMA_ROUND_TRIP_ONLY", gamma_round_trip_only(settings, ids) ? 1 : 0),
        shader_define("DEPTH_DEBUG", 0),
        shader_define("STITCH_ZONE_ADJUSTMENTS", switches.seams),
        shader_define("USE_LUT", lutActive ? 1 : 0),
        shader_define("USE_BASIC_COLOR_ADJUSTMETS", settings.basic_color_adjustments ? 1 : 0),
        shader_define("USE_GAMMA_CORRECTION", stitched.use_gamma_correction ? 1 : 0),
        shader_define("USE_CHROMA_KEY", settings.use_chroma_key ? 1 : 0),
        shader_define("USE_CURVE", settings.use_curve ? 1 : 0),
        shader_define("USE_MATTE", matteActive ? 1 : 0),
        shader_define("GRAYSCALE", settings.grayscale ? 1 : 0),
        shader_define("USE_SPACE_SHARING", switches.spaceSharing ? 1 : 0),
        shader_define("SPACE_SHARING_COUNT", std::max<int32_t>(1, sharingCount)),
        shader_define("SPHERE_RAYS", sphereRays),
    };
}

Shader VideoCube::buildProgram(Engine* engine, const Config::PanoramaVideoSettings& settings,
                               const std::vector<int32_t>& ids, int32_t sharingCount, bool lutActive,
                               int32_t sphereRays) {
    const bool matteActive = MatteKey::isActive(settings.matte_key);
    return buildProgram(engine, programDefines(settings, ids, sharingCount, lutActive, matteActive, sphereRays));
}

Shader VideoCube::buildProgram(Engine* engine, const std::vector<std::string>& defines) {
    if (engine == nullptr) return Shader();
    return engine->shaderFactory().instanceVertFrag("video_cube_rgb", defines);
}

bool VideoCube::findSphereRays(DrawInputs& in, Vec3 eyeWorld) {
    in.sphereRays = 0;
    const Mat4 toMesh = mat4_inverse(in.world);
    if (in.settings == nullptr || in.ids == nullptr || in.meshes.size() != 1 || !is_finite(toMesh)) return false;
    in.eye = mat4_transform_point(toMesh, eyeWorld);
    const ViewportRect viewport = get_viewport();
    if (!pixel_rays(mat4_mul(in.viewProjection, in.world), in.eye, viewport, in.rays)) return false;
    // From every camera's centre (a rig of one point, the eye on it) the direction alone places a
    // pixel in each picture; seams and space sharing measure the point itself.
    Config::PanoramaVideoSettings& settings = *in.settings;
    const Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    const float radius = std::fabs(in.meshes.front().transform[0]);
    bool atCentres = !stitched.use_space_sharing && stitched.stitch_adjustments.empty();
    std::vector<Mat4> views;
    std::vector<float> cosLimits;
    camera_cones(settings, *in.ids, in.textures, &views, &cosLimits);
    for (const Mat4& view : views) {
        const Vec3 e = mat4_transform_point(view, in.eye);
        atCentres = atCentres && std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z) <= 1e-6f * radius;
    }
    // The cheaper interpolated points give the same picture where two triangles meeting in a
    // pixel point the same way from every camera (the eye on the cameras' centre), nothing after
    // the lens grows a rounding, and one camera sees all of the view (nothing is left to the sky,
    // where a rounding would choose between picture and sky).
    if (atCentres && colour_untouched(settings, in.flags)) {
        for (size_t i = 0; i < views.size(); ++i) {
            const Config::CameraRigSettingsView* found = find_stream_entry(&settings, (*in.ids)[i]);
            const Config::CameraRigSettingsView view = found != nullptr ? *found : default_stream_entry((*in.ids)[i]);
            const Config::PanoramaVideoStream* stream = find_stream(settings.streams, (*in.ids)[i]);
            const Config::CropData crop = stream != nullptr ? stream->typeData.video.crop : Config::CropData{};
            const float aspect = picture_aspect(i < in.textures.size() ? in.textures[i] : Texture());
            if (camera_sees_view(view, aspect, crop, views[i], in.rays, viewport)) return true;
        }
    }
    in.sphereRays = atCentres ? 2 : 1;
    return true;
}

bool gamma_round_trip_only(const Config::PanoramaVideoSettings& settings, const std::vector<int32_t>& ids) {
    const Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    bool roundTrip = stitched.use_gamma_correction && ids.size() == 1 && !settings.basic_color_adjustments &&
                     !settings.use_curve && !settings.use_chroma_key && stitched.stitch_adjustments.empty();
    if (roundTrip) {
        for (const Config::PanoramaVideoStream& stream : settings.streams) {
            if (stream.id == ids.front()) roundTrip = stream.typeData.video.crop.vignetting_compensation == 0.0f;
        }
    }
    return roundTrip;
}

bool stitched_video_translucent(const Config::PanoramaVideoSettings& settings, bool matte) {
    return !(settings.typeData.panorama_video_config.alpha == 1.0f) || settings.use_chroma_key || matte;
}

void VideoCube::setUniforms(Shader& program, const DrawInputs& in) {
    if (in.ids == nullptr || in.ids->empty() || in.settings == nullptr || !program.valid()) return;
    const std::vector<int32_t>& ids = *in.ids;
    Config::PanoramaVideoSettings& settings = *in.settings;
    const Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    const size_t n = ids.size();
    // Which uniforms the program has follows from its switches (as it was built) and the draw's
    // own (sphereRays, everyCamera, placementWrites, gammaRoundTripOnly, flags): a stage's values
    // are set only where the program has the stage.
    const ProgramSwitches switches = in.built ? *in.built : ProgramSwitches::of(settings);

    // 1. Matrices, switches and pictures.
    program.setMat4("mvp", mat4_mul(in.viewProjection, in.world));
    program.setInt("show_stitch", stitched.show_stitch_zones ? 1 : 0);
    const bool depth = in.depthTexture.valid();
    program.setInt("enable_depth", depth ? 1 : 0);
    if (depth) program.setTexture("depth_texture", in.depthTexture);
    program.setInt("enable_manual_adjustment", in.manualAdjustment && in.manualAdjustmentTexture.valid() ? 1 : 0);
    if (in.manualAdjustment && in.manualAdjustmentTexture.valid()) {
        program.setTexture("manual_adjustment_texture", in.manualAdjustmentTexture);
    }
    program.setTextureArray("textures", Slice<const Texture>(in.textures.data(), MIRN_CAST(int32_t, in.textures.size())));
    // The world position of the vertices, for seams and space sharing where the pixels take the
    // interpolated points; the cube's own place for space sharing (video_cube_rgb's rule).
    if (switches.spaceSharing || (switches.seams > 0 && in.sphereRays == 0)) program.setMat4("world_matrix", in.world);

    // 2. Seams, as many as the program has: one the settings no longer hold names no camera (the
    // program passes over it), those they hold beyond the program's wait for its rebuild.
    if (switches.seams > 0) {
        std::vector<int32_t> id1, id2, highlight;
        std::vector<float> amounts;
        std::vector<Vec3> asymmetric;
        std::vector<Vec4> planes;
        const bool rightEye = in.context != nullptr && in.context->eye == StereoEye::right;
        const size_t seams = static_cast<size_t>(switches.seams);
        for (const Config::StitchAdjustment& a : stitched.stitch_adjustments) {
            if (id1.size() == seams) break;
            id1.push_back(index_of(ids, a.cam_id_1));
            id2.push_back(index_of(ids, a.cam_id_2));
            const float amount = a.use_stereo_adjustment && rightEye ? a.right_eye_adjustment : a.adjustment;
            amounts.push_back(amount);
            if (a.use_plane_adjustment) {
                const Vec3 normal = stitch_plane_normal(a.plane_adjustment);
                planes.push_back(Vec4{normal.x, normal.y, normal.z, a.plane_adjustment.z});
                asymmetric.push_back(Vec3{});
            } else {
                planes.push_back(Vec4{kNoPlane, kNoPlane, kNoPlane, kNoPlane});
                asymmetric.push_back(a.use_asymmetric_adjustment
                                         ? Vec3{a.asymmetric_adjustment, a.asymmetric_adjustment_up_down.x,
                                                a.asymmetric_adjustment_up_down.y}
                                         : Vec3{amount, amount, amount});
            }
            highlight.push_back(a.cam_id_1 == in.highlighted1 && a.cam_id_2 == in.highlighted2 ? 1 : 0);
        }
        while (id1.size() < seams) {
            id1.push_back(-1);
            id2.push_back(-1);
            amounts.push_back(0.5f);
            asymmetric.push_back(Vec3{0.5f, 0.5f, 0.5f});
            planes.push_back(Vec4{kNoPlane, kNoPlane, kNoPlane, kNoPlane});
            highlight.push_back(0);
        }
        program.setIntArray("adjust_stitch_cam_id_1", id1);
        program.setIntArray("adjust_stitch_cam_id_2", id2);
        program.setFloatArray("adjust_stitch_amount", amounts);
        program.setVec3Array("adjust_stitch_amount_asymmetric", asymmetric);
        program.setVec4Array("adjust_stitch_plane", planes);
        program.setIntArray("adjust_stitch_highlight", highlight);
    }

    // 3. and 5. Per camera, one entry per listed stream: a stream whose view went missing uses
    // the default view, so every array stays aligned with the list.
    std::vector<Mat4> views;
    std::vector<float> cosLimits;
    camera_cones(settings, ids, in.textures, &views, &cosLimits);
    std::vector<Vec2> offsets;
    std::vector<float> maxTheta, aspects, k;
    std::vector<float> cropLeft, cropRight, cropUp, cropDown, cropCircular, vignetting, linearity;
    std::vector<Vec3> gains;
    for (size_t i = 0; i < n; ++i) {
        const int32_t id = ids[i];
        const Config::CameraRigSettingsView* found = find_stream_entry(&settings, id);
        const Config::CameraRigSettingsView view = found != nullptr ? *found : default_stream_entry(id);
        offsets.push_back(view.offset);
        maxTheta.push_back(view.max_theta);
        float coefficients[5];
        lens_coefficients(view, coefficients);
        k.insert(k.end(), coefficients, coefficients + 5);
        gains.push_back(view.color_gain);
        aspects.push_back(picture_aspect(i < in.textures.size() ? in.textures[i] : Texture()));
        Config::PanoramaVideoStream* stream = find_stream(settings.streams, id);
        const Config::CropData crop = stream != nullptr ? stream->typeData.video.crop : Config::CropData{};
        cropLeft.push_back(crop.left);
        cropRight.push_back(crop.right);
        cropUp.push_back(crop.up);
        cropDown.push_back(crop.down);
        cropCircular.push_back(crop.circular);
        vignetting.push_back(crop.vignetting_compensation);
        linearity.push_back(crop.vignetting_linearity);
    }
    if (in.sphereRays != 0 && !views.empty()) {
        set_sphere_ray_uniforms(program, in, views, switches);
    } else {
        program.setMat4Array("video_view_projection_matrices", views);
    }
    program.setVec2Array("offsets", offsets);
    program.setFloatArray("max_theta", maxTheta);
    program.setFloatArray("aspects", aspects);
    program.setFloatArray("video_crop_left", cropLeft);
    program.setFloatArray("video_crop_right", cropRight);
    program.setFloatArray("video_crop_up", cropUp);
    program.setFloatArray("video_crop_down", cropDown);
    program.setFloatArray("video_crop_circular", cropCircular);
    if (!in.gammaRoundTripOnly) {
        program.setFloatArray("vignetting_compensation", vignetting);
        program.setFloatArray("vignetting_linearity", linearity);
    }
    program.setFloatArray("k", k);
    if (video_cube_culls(n) && !in.everyCamera) {
        program.setFloatArray("cos_theta_limit", cosLimits);
        program.setInt("placement_videos", static_cast<int32_t>(placement_videos(in.placement)));
    }

    // 4. Blending of the cameras.
    program.setFloat("blend_distance", clamp01(stitched.blend_distance));
    program.setFloat("blend_curve", clamp01(stitched.blend_curve));

    // 6. to 9. Colour stages.
    if (settings.basic_color_adjustments && in.flags.basicAdjustments) program.setVec3Array("color_gain", gains);
    set_video_color_uniforms(program, settings, in.flags, in.curveTexture);
    set_lut_uniforms(program, settings, in.flags.lut, in.lut);
    set_matte_texture_uniforms(program, settings.matte_key, in.flags.matte, in.matteTexture);
    program.setFloat("alpha", stitched.alpha);

    // 10. Space sharing.
    if (switches.spaceSharing && in.sharingCount >= 1) {
        std::vector<Vec3> positions;
        for (const SpaceSharingEntry& e : in.sharing) positions.push_back(e.position);
        program.setVec3Array("space_sharing_pos", positions);
    }
    if (switches.spaceSharing) program.setInt("space_sharing_entries", MIRN_CAST(int32_t, in.sharing.size()));

    // 11. Video placement.
    if (in.placementWrites) {
        program.setIntArray("remote_streamer_vp_id", in.placement.vpIds);
        program.setInt("remote_streamer_id", in.placement.remoteStreamerId);
        program.setTextureArray("pixel_tex", Slice<const Texture>(in.placement.pixelTextures.data(),
                                                                  MIRN_CAST(int32_t, in.placement.pixelTextures.size())));
        program.setIntArray("pixel_tex_allocated", in.placement.pixelTexturesAllocated);
        if (!in.placementStripe.empty()) {
            program.setIntArray("placement_stripe", in.placementStripe);
            program.setInt("placement_stripes", in.placementStripes);
        }
    }

    // 12. Blending only when the picture can be translucent.
    const bool translucent = stitched_video_translucent(settings, in.flags.matte);
    if (translucent) enable_premultiplied_blending();
    if (in.automaticVideoPacking) select_draw_buffers(true);

    // 13. The meshes.
    for (const MeshWithTransform& mesh : in.meshes) {
        if (!mesh.mesh.valid()) continue;
        program.setMat4("mesh_transform", mesh.transform);
        mesh.mesh.draw(program);
    }

    // 14. Restore.
    if (in.automaticVideoPacking) select_draw_buffers(false);
    if (translucent) disable_blending();
}

}  // namespace Mirn
