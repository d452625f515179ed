/*
 * Gives plug-ins a table of host functions and converts frame records between the plug-in's layout
 * and the host's. fill_plugin_global_functions writes the function pointers; a plug-in call then
 * enters one of the file-local functions here or a ray or view function defined elsewhere. The
 * entry points taking pointers check them before use, and the frame ones turn the plug-in's
 * records into Frame before handing them to the host's frame code. Nothing here keeps state
 * between calls.
 */
#include "services/plugin_impl/plugin_global_functions.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "services/plugin_impl/plugin_ray_functions.h"
#include "services/plugin_impl/plugin_render_camera_view.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// Levels of the three fixed-level entry points; they lie within the 0..5 that
// plugin_log_with_location accepts from a plug-in.
constexpr int32_t kInfo = 2;
constexpr int32_t kWarn = 3;
constexpr int32_t kError = 4;

// Takes a va_list because a C ellipsis cannot be passed on to another function. Each variadic
// caller starts and ends its own list, also when a null format makes this return without logging.
void log_at(int32_t level, const char* format, va_list args) {
    if (format == nullptr) return;
    log_message(level, "plugin", nullptr, -1, "plugin", format, args);
}

void plugin_log_info(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_at(kInfo, format, args);
    va_end(args);
}

void plugin_log_warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_at(kWarn, format, args);
    va_end(args);
}

void plugin_log_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_at(kError, format, args);
    va_end(args);
}

// A null file or tag falls back to "plugin", while function and line go through as given, so a
// null function reaches log_message just as it does from the fixed-level entry points.
void plugin_log_with_location(int32_t level, const char* file, const char* function, int32_t line, const char* tag,
                              const char* format, ...) {
    // 6 is "off"; anything outside the levels is not a line to write either.
    if (format == nullptr || level < 0 || level > 5) return;
    va_list args;
    va_start(args, format);
    log_message(level, file != nullptr ? file : "plugin", function, line, tag != nullptr ? tag : "plugin", format, args);
    va_end(args);
}

bool plugin_copy_frame(const MirnPluginFrame* src, MirnPluginFrame* dst) {
    if (src == nullptr || dst == nullptr) return false;
    const Frame source = plugin_frame_to_frame(*src);
    // The destination record is built from the plug-in's own planes, sizes and strides, so the
    // copy works with the memory described by dst. Apart from the timestamp, nothing is written
    // back to the fields of dst.
    Frame destination = plugin_frame_to_frame(*dst);
    const bool copied = frame_copy(source, destination);
    dst->timestamp = destination.timestamp;  // the time stamp travels also when the copy fails
    return copied;
}

bool plugin_convert_frame_to_rgb(const MirnPluginFrame* frame, int32_t width, int32_t height, uint8_t* out,
                                 int32_t outLen) {
    if (frame == nullptr || out == nullptr) return false;
    const int32_t capacity = outLen < 0 ? 0 : outLen;
    // Packed RGB takes three bytes per pixel: 1920 x 1080 needs 6220800. The product is 64-bit
    // because 30000 x 30000 x 3 = 2700000000 would not fit an int32. A width or height of zero or
    // less gives 0, which the next line refuses.
    const int64_t needed = width <= 0 || height <= 0 ? 0 : int64_t{width} * height * 3;
    if (capacity < needed || needed == 0) return false;
    return frame_copy_for_plugin(plugin_frame_to_frame(*frame), width, height, ByteBuffer{out, capacity});
}

void plugin_noop() {}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The midpoint of the closest approach of two rays, when it lies ahead of both origins.
bool plugin_closest_point_of_rays(const MirnPluginRay* a, const MirnPluginRay* b, MirnPluginVec3* out) {
    if (out == nullptr || a == nullptr || b == nullptr) return false;
    float w[3];
    // The vector from b's origin to a's. The signs in the formulas for s and t below depend on
    // this direction.
    for (int i = 0; i < 3; ++i) w[i] = a->origin[i] - b->origin[i];
    const float A = dot3(a->direction, a->direction);
    const float B = dot3(a->direction, b->direction);
    const float C = dot3(b->direction, b->direction);
    const float D = dot3(a->direction, w);
    const float E = dot3(b->direction, w);
    // Equals A * C * sin^2 of the angle between the rays, so it approaches 0 as they become
    // parallel. The directions need not be unit length; s and t count in multiples of them.
    const float den = A * C - B * B;
    float s = 0;
    float t = 0;
    // Near-parallel rays leave s at 0, so the test after this block rejects them whatever t
    // becomes.
    if (den < 1e-8f) {
        t = C < B ? D / B : E / C;
    } else {
        // Example: a from (0,0,0) along (1,0,0), b from (1,-1,2) along (0,1,0). Then D = -1, E =
        // 1, den = 1, so s = 1 and t = 1; the closest points are (1,0,0) and (1,0,2), and the
        // result is (1,0,1).
        s = (B * E - C * D) / den;
        t = (A * E - B * D) / den;
    }
    // Written as a negated test so that a NaN in s or t is rejected too. On false, out is left
    // untouched.
    if (!(s > 0 && t > 0)) return false;
    float p[3];
    for (int i = 0; i < 3; ++i) {
        p[i] = 0.5f * ((a->origin[i] + s * a->direction[i]) + (b->origin[i] + t * b->direction[i]));
    }
    *out = MirnPluginVec3{p[0], p[1], p[2]};
    return true;
}

// Column-major: element (row r, column c) at 4c + r.
void plugin_mat4_multiply(const MirnPluginMat4* a, const MirnPluginMat4* b, MirnPluginMat4* out) {
    if (out == nullptr || a == nullptr || b == nullptr) return;
    // The product is collected in a local, so out may be the same matrix as a or b. The result is
    // a * b: applied to a column vector, b acts first.
    MirnPluginMat4 r{};
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a->m[4 * k + row] * b->m[4 * c + k];
            r.m[4 * c + row] = sum;
        }
    }
    *out = r;
}

// Angles in radians for a rotation composed as Rz * Ry * Rx, meaning x is applied first. A null
// matrix gives zero angles.
MirnPluginVec3 plugin_mat4_to_euler(const MirnPluginMat4* matrix) {
    if (matrix == nullptr) return MirnPluginVec3{0, 0, 0};
    auto at = [matrix](int r, int c) { return matrix->m[4 * c + r]; };
    float s[3];
    // Length of each row's first three elements, divided out below so that scale along the rows
    // does not disturb the angles.
    for (int r = 0; r < 3; ++r) s[r] = std::sqrt(at(r, 0) * at(r, 0) + at(r, 1) * at(r, 1) + at(r, 2) * at(r, 2));
    const float x = std::atan2(at(2, 1) / s[2], at(2, 2) / s[2]);
    const float y = std::atan2(-at(2, 0) / s[2], std::sqrt(std::pow(at(0, 0) / s[0], 2.0f) + std::pow(at(1, 0) / s[1], 2.0f)));
    // Uses the x found above to undo that turn first, which keeps z defined when y is a quarter
    // turn and x comes out as atan2(0, 0) = 0. Example: a quarter turn about z has (0,1) = -1 and
    // (1,1) = 0, so x = 0 and z = atan2(1, 0) = pi/2.
    const float z = std::atan2((at(0, 2) / s[0]) * std::sin(x) - (at(0, 1) / s[0]) * std::cos(x),
                               (at(1, 1) / s[1]) * std::cos(x) - (at(1, 2) / s[1]) * std::sin(x));
    return MirnPluginVec3{x, y, z};
}

}  // namespace

void fill_plugin_global_functions(MirnPluginGlobalFunctions_s* table, ComChannelManager* /*comChannels*/) {
    if (table == nullptr) return;
    // Slots not assigned below stay null. This also wipes whatever the table held, so slots owned
    // by other code have to be written after this call.
    std::memset(table, 0, sizeof *table);
    table->log_info = &plugin_log_info;
    table->log_warn = &plugin_log_warn;
    table->log_error = &plugin_log_error;
    table->log_with_location = &plugin_log_with_location;
    table->copy_frame = &plugin_copy_frame;
    table->convert_frame_to_rgb = &plugin_convert_frame_to_rgb;
    table->noop = &plugin_noop;
    table->dome_projector_pixel_ray = &plugin_dome_projector_pixel_ray;
    table->closest_point_of_rays = &plugin_closest_point_of_rays;
    table->mat4_multiply = &plugin_mat4_multiply;
    table->mat4_to_euler = &plugin_mat4_to_euler;
    table->render_camera_view = &plugin_render_camera_view;
    table->viewport_pixel_ray = &plugin_viewport_pixel_ray;
}

// Both sides number the formats alike, so conversion is only a range check: 15 stays 15, 16 and -5
// become -1. The reverse function can therefore reuse it.
int32_t plugin_format_to_video_capture_format(int32_t format) {
    return format >= 0 && format < kVideoCaptureFormatCount ? format : -1;
}

int32_t video_capture_format_to_plugin_format(int32_t format) { return plugin_format_to_video_capture_format(format); }

// Copies the description of the frame, not its pixels: the result refers to the same planes and is
// usable only as long as they are.
Frame plugin_frame_to_frame(const MirnPluginFrame& in) {
    Frame out;
    out.width = in.width;
    out.height = in.height;
    out.timestamp = in.timestamp;
    out.format = static_cast<VideoCaptureFormat>(plugin_format_to_video_capture_format(in.pixel_format));
    for (int i = 0; i < 3; ++i) {
        out.planes[i] = in.planes[i];
        out.planeSizes[i] = in.plane_sizes[i];
        out.strides[i] = in.strides[i];
    }
    return out;
}

MirnPluginFrame frame_to_plugin_frame(const Frame& in) {
    // Value-initialised so that a field of the plug-in record not assigned below is zero rather
    // than indeterminate.
    MirnPluginFrame out{};
    out.width = in.width;
    out.height = in.height;
    out.timestamp = in.timestamp;
    out.pixel_format = video_capture_format_to_plugin_format(static_cast<int32_t>(in.format));
    for (int i = 0; i < 3; ++i) {
        out.planes[i] = in.planes[i];
        out.plane_sizes[i] = in.planeSizes[i];
        out.strides[i] = in.strides[i];
    }
    return out;
}

}  // namespace Mirn
