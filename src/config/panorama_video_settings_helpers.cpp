/*
 * Works on the streams and the camera rig of panorama video settings: it selects and looks up
 * streams, builds the rig's lens entries, arranges them in a ring, and turns an entry into a view
 * matrix. A stream and its rig entry are tied together by number, the stream's `id` matching the
 * entry's `no`, and not by their positions in the lists. Selecting or finding a stream can also
 * change it, because a capture type that is not activated is reset on the way. The functions at
 * the end give the display texts of the enumerations.
 */
#include "config/panorama_video_settings_helpers.h"

#include <cmath>

#include "common/display_names.h"
#include "math/mat4.h"
#include "math/rotation.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

using CaptureType = Config::PanoramaVideoStreamCaptureVideoType;

}  // namespace

// Changes the stream as well as testing it: `type` is a reference, so a V4L2 or USB3 capture type
// is overwritten with `unspecified`. A second call on the same stream therefore returns true, and
// the error is logged once until the type is set again.
bool is_stream_type_activated_in_build(Config::PanoramaVideoStream& stream) {
    CaptureType& type = stream.typeData.video.capture.impl;
    if (type == CaptureType::v4l2) {
        MIRN_LOG_ERROR("V4L2 input not activated in this build");
    } else if (type == CaptureType::usb3) {
        MIRN_LOG_ERROR("USB3 input not activated in this build");
    } else {
        return true;
    }
    type = CaptureType::unspecified;
    return false;
}

std::vector<Config::PanoramaVideoStream*> get_enabled_streams(Config::PanoramaVideoSettings* settings) {
    std::vector<Config::PanoramaVideoStream*> out;
    if (settings == nullptr) return out;
    for (Config::PanoramaVideoStream& stream : settings->streams) {
        if (stream.type != Config::PanoramaVideoStreamType::video) continue;
        // The result is ignored on purpose of the reset alone: a stream with a capture type that
        // is not activated still goes into the list, now as `unspecified`.
        is_stream_type_activated_in_build(stream);
        // The pointers refer to the elements of settings->streams, so adding or removing streams
        // can leave them dangling.
        out.push_back(&stream);
    }
    return out;
}

Config::PanoramaVideoStream* find_stream(Slice<Config::PanoramaVideoStream> streams, int32_t streamId) {
    for (Config::PanoramaVideoStream& stream : streams) {
        // The first stream with this id wins; only that one has its capture type checked and
        // possibly reset.
        if (stream.id != streamId) continue;
        is_stream_type_activated_in_build(stream);
        return &stream;
    }
    return nullptr;
}

Config::PanoramaVideoStream* find_stream_ptr(Slice<Config::PanoramaVideoStream* const> streams, int32_t streamId) {
    for (Config::PanoramaVideoStream* stream : streams) {
        // Unlike find_stream, this takes a list of pointers, in which null entries are allowed and
        // skipped.
        if (stream == nullptr || stream->id != streamId) continue;
        is_stream_type_activated_in_build(*stream);
        return stream;
    }
    return nullptr;
}

Config::CameraRigSettingsView* find_stream_entry(Config::PanoramaVideoSettings* settings, int32_t streamId) {
    if (settings == nullptr) return nullptr;
    for (Config::CameraRigSettingsView& view : settings->typeData.panorama_video_config.camera_rig.views) {
        if (view.no == streamId) return &view;
    }
    return nullptr;
}

// Takes every stream without filtering by type or touching the capture type, unlike
// get_enabled_streams. The pointers are valid until the vector reallocates or its elements move.
std::vector<Config::PanoramaVideoStream*> collect_stream_pointers(std::vector<Config::PanoramaVideoStream>& streams) {
    std::vector<Config::PanoramaVideoStream*> out;
    out.reserve(streams.size());
    for (Config::PanoramaVideoStream& stream : streams) out.push_back(&stream);
    return out;
}

Config::CameraRigSettingsView default_stream_entry(int32_t streamId) {
    Config::CameraRigSettingsView view;
    view.no = streamId;
    view.k = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    view.offset = Vec2{};
    view.position = Vec3{};
    view.rotation = Rotation::identity();
    // In radians, like the value computed for the ring; 3.0 is about 172 degrees.
    view.max_theta = 3.0f;
    view.color_gain = Vec3{1, 1, 1};
    view.color_gain_drag_lock = false;
    return view;
}

void reset_stream_entries(Config::PanoramaVideoSettings* settings, int32_t startStreamId) {
    MIRN_ASSERT(settings != nullptr);
    Config::CameraRigSettings& rig = settings->typeData.panorama_video_config.camera_rig;
    // Existing entries are discarded, not merged, so any adjusted lens, position, rotation or gain
    // is lost. The new ones follow the order of the video streams.
    rig.views.clear();
    for (Config::PanoramaVideoStream* stream : get_enabled_streams(settings)) {
        rig.views.push_back(default_stream_entry(stream->id));
    }
    if (!rig.views.empty()) arrange_stream_entries_in_ring(&rig, startStreamId);
}

void arrange_stream_entries_in_ring(Config::CameraRigSettings* rig, int32_t startStreamId) {
    if (rig == nullptr || rig->views.empty()) return;
    const size_t n = rig->views.size();
    // One view gets 1.5, two to four views get their own number (3 views give 3.0), and five or
    // more stay at 5.0.
    const float k0 = n <= 1 ? 1.5f : n >= 5 ? 5.0f : static_cast<float>(n);
    // Negative, so each following view turns further in the negative direction about the second
    // axis. Four views give -90, hence angles of 0, -90, -180 and -270 degrees.
    const float step = -360.0f / static_cast<float>(n);
    // Stays at the first entry when no view carries startStreamId.
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (rig->views[i].no == startStreamId) {
            start = i;
            break;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        // Only the angles start at the chosen view; the order of the list does not change. With
        // four views and start 2, the indices visited are 2, 3, 0, 1.
        Config::CameraRigSettingsView& view = rig->views[(start + i) % n];
        // Everything except the number returns to its default, including position and color gain.
        view = default_stream_entry(view.no);
        view.k = {k0, 0.0f, 0.0f, 0.0f, 0.0f};
        view.rotation = Rotation::fromEulerDegrees(Vec3{0.0f, static_cast<float>(i) * step, 0.0f});
        // Half the angle between neighbours, in radians: for four views 45 degrees, about 0.785;
        // for a single view 180 degrees, about 3.14.
        view.max_theta = (-step / 2.0f) * static_cast<float>(M_PI) / 180.0f;
    }
}

void lens_coefficients(const Config::CameraRigSettingsView& view, float out[5]) {
    // A `k` with fewer than five values is filled up with zeros, and values past the fifth are
    // ignored.
    for (size_t i = 0; i < 5; ++i) out[i] = i < view.k.size() ? view.k[i] : 0.0f;
}

Mat4 rotation_matrix(const Rotation& rotation) { return mat4_from_quat(rotation_quat(rotation)); }

Quat rotation_quat(const Rotation& rotation) {
    // Any other kind gives the identity, so callers get a usable quaternion without checking the
    // kind first.
    if (rotation.kind != RotationKind::EulerRad && rotation.kind != RotationKind::EulerDeg &&
        rotation.kind != RotationKind::Quat) {
        return quat_identity();
    }
    return rotation.toQuaternion(RotationOrder::x_y_z);
}

Mat4 camera_view_matrix(const Config::PanoramaVideoSettings* settings, const Config::CameraRigSettingsView* view) {
    MIRN_ASSERT(settings != nullptr);
    MIRN_ASSERT(view != nullptr);
    const Config::CameraRigSettings& rig = settings->typeData.panorama_video_config.camera_rig;
    // The view's position and rotation are relative to the rig, so the rig's global pose comes
    // first and the order of these products matters. The inverse turns the camera's pose into a
    // view matrix: with no rotations, a rig at x = 2 and a view at x = 1 put the camera at x = 3,
    // and the result shifts by -3.
    Mat4 pose = mat4_mul(mat4_translation(rig.global_position), rotation_matrix(rig.global_rotation));
    pose = mat4_mul(pose, mat4_translation(view->position));
    pose = mat4_mul(pose, rotation_matrix(view->rotation));
    return mat4_inverse(pose);
}

// ---- display names ---------------------------------------------------------------------------

const char* mono8_color_mode_display_name(Config::Mono8ColorMode value) {
    // Only the value and the table are passed on, so here and in the functions below the order of
    // the names is what ties them to the enumerators. Adding or reordering an enumerator needs the
    // same change in its table.
    static const char* const kNames[] = {"Gray", "Heat"};
    return enum_display_name(value, kNames);
}

const char* raw10_color_mode_display_name(Config::Raw10ColorMode value) {
    static const char* const kNames[] = {"Curve", "Extended Reinhart", "Range Repeat", "Histogram"};
    return enum_display_name(value, kNames);
}

const char* bayer_pattern_display_name(Config::BayerPattern value) {
    static const char* const kNames[] = {"Type 1", "Type 2", "Type 3"};
    return enum_display_name(value, kNames);
}

const char* filter_type_display_name(Config::FilterType value) {
    static const char* const kNames[] = {"Sharpen", "Blur with edges", "Blur", "Bilateral", "Mean", "Motion Blur"};
    return enum_display_name(value, kNames);
}

const char* blur_kernel_display_name(Config::BlurKernel value) {
    // The five box sizes come first, then the five Gaussian ones in the same order of size, so
    // each Gaussian name stands five places after its box counterpart.
    static const char* const kNames[] = {"Box 3x3",      "Box 5x5",      "Box 7x7",      "Box 9x9",
                                         "Box 15x15",    "Gaussian 3x3", "Gaussian 5x5", "Gaussian 7x7",
                                         "Gaussian 9x9", "Gaussian 15x15"};
    return enum_display_name(value, kNames);
}

const char* exposure_algo_mode_display_name(Config::ExposureAlgoMode value) {
    static const char* const kNames[] = {"Exposure Algo Disabled", "Manual", "Average"};
    return enum_display_name(value, kNames);
}

const char* gige_access_mode_display_name(Config::GigEAccessMode value) {
    static const char* const kNames[] = {"Exclusive", "Monitor (Slave)"};
    return enum_display_name(value, kNames);
}

const char* packet_capture_display_name(Config::GigECaptureType value) {
    static const char* const kNames[] = {"Socket", "Pcap", "Mirn Filter Driver"};
    return enum_display_name(value, kNames);
}

const char* ndi_quality_display_name(Config::NdiQuality value) {
    static const char* const kNames[] = {"Lowest", "Highest"};
    return enum_display_name(value, kNames);
}

const char* matte_key_type_display_name(Config::MatteKeyType value) {
    static const char* const kNames[] = {"Not active", "Video", "Image"};
    return enum_display_name(value, kNames);
}

const char* equirect_projection_display_name(Config::EquirectangularVideoProjection value) {
    static const char* const kNames[] = {"Equirect 360", "Equirect 180", "Cubemap3x2"};
    return enum_display_name(value, kNames);
}

const char* view_fixed_mode_display_name(Config::ViewFixedMode value) {
    static const char* const kNames[] = {"Pixels", "Percent"};
    return enum_display_name(value, kNames);
}

const char* view_fixed_pos_mode_display_name(Config::ViewFixedPercentPosMode value) {
    static const char* const kNames[] = {"Center", "Top left corner"};
    return enum_display_name(value, kNames);
}

const char* view_fixed_size_mode_display_name(Config::ViewFixedPercentSizeMode value) {
    static const char* const kNames[] = {"Fill", "Fit", "Stretch", "Width", "Height"};
    return enum_display_name(value, kNames);
}

const char* generator_type_display_name(Config::GeneratorType value) {
    // The table is static and its texts are literals, so a pointer taken from it stays valid for
    // the whole run and must not be freed.
    static const char* const kNames[] = {"Plasma", "Warehouse", "Shadertoy"};
    return enum_display_name(value, kNames);
}

}  // namespace Mirn
