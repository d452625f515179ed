#pragma once
// Free functions over the panorama video settings: finding streams and camera views (a view
// belongs to the stream whose id equals its `no`), keeping capture types this build cannot run
// out of the settings, building and arranging the camera views of a stitched video, the camera
// view matrix, and the display names of the panorama-video enumerations.
//
// Stream look-ups sanitise what they return: a capture type that this build does not have
// (v4l2, usb3) is logged once and turned into `unspecified` in the settings, so the stream keeps
// its place but has no source. Pointers handed out point into the settings and stay valid until
// streams or views are next added, removed or reordered; callers find records again by id every
// frame instead of keeping them.
//
// No state. Render thread, or a capture thread on its own copy of the settings.

#include <cstdint>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "math/vec.h"
#include "utils/slice.h"

namespace Mirn {

// Pointers to every stream whose `type` is video, in order, each sanitised.
std::vector<Config::PanoramaVideoStream*> get_enabled_streams(Config::PanoramaVideoSettings* settings);
// The first stream with that id, sanitised; null when none.
Config::PanoramaVideoStream* find_stream(Slice<Config::PanoramaVideoStream> streams, int32_t streamId);
Config::PanoramaVideoStream* find_stream_ptr(Slice<Config::PanoramaVideoStream* const> streams, int32_t streamId);
// The first camera view whose `no` equals the id; null when none (or without settings).
Config::CameraRigSettingsView* find_stream_entry(Config::PanoramaVideoSettings* settings, int32_t streamId);
// Pointers to all streams, in order, unfiltered and not sanitised.
std::vector<Config::PanoramaVideoStream*> collect_stream_pointers(std::vector<Config::PanoramaVideoStream>& streams);

// True for the capture types this build runs; logs and sanitises as described above otherwise.
bool is_stream_type_activated_in_build(Config::PanoramaVideoStream& stream);

// The camera view a stream gets when it has none: k (1, 0, 0, 0, 0), no offset, at the rig
// centre, identity rotation, max_theta 3 rad, neutral gains.
Config::CameraRigSettingsView default_stream_entry(int32_t streamId);
// Replaces every view by a default one per video stream (in order), then lays them out in a
// ring from `startStreamId` when there are any. A null settings pointer is a programming error.
void reset_stream_entries(Config::PanoramaVideoSettings* settings, int32_t startStreamId);
// Lays the existing views out in a ring: the view of `startStreamId` (the first view when no
// view has it) looks straight ahead, the others follow at equal steps of -360/n degrees about
// the vertical axis, each seeing half a step; k0 1.5, 2, 3, 4 or 5 for 1, 2, 3, 4 or more views.
void arrange_stream_entries_in_ring(Config::CameraRigSettings* rig, int32_t startStreamId);

// The five lens coefficients of a view, a shorter list completed with zeros, a longer one cut.
void lens_coefficients(const Config::CameraRigSettingsView& view, float out[5]);
// The rotation matrix of a settings rotation (the x_y_z order the rig records use); a cleared
// rotation record (no kind) counts as the identity.
Mat4 rotation_matrix(const Rotation& rotation);
// The same rotation as a quaternion.
Quat rotation_quat(const Rotation& rotation);
// World-to-camera matrix of a view: the inverse of T(global_position) R(global_rotation)
// T(view position) R(view rotation). Null arguments are programming errors.
Mat4 camera_view_matrix(const Config::PanoramaVideoSettings* settings, const Config::CameraRigSettingsView* view);

// Display names of the panorama-video enumerations; a value outside the enumeration is fatal
// ("Invalid enum value"). The codec, RTP mux and test pattern names are the GStreamer sources'
// (modules/gstreamer/gstreamer_display_names.h).
const char* mono8_color_mode_display_name(Config::Mono8ColorMode value);
const char* raw10_color_mode_display_name(Config::Raw10ColorMode value);
const char* bayer_pattern_display_name(Config::BayerPattern value);
const char* filter_type_display_name(Config::FilterType value);
const char* blur_kernel_display_name(Config::BlurKernel value);
const char* exposure_algo_mode_display_name(Config::ExposureAlgoMode value);
const char* gige_access_mode_display_name(Config::GigEAccessMode value);
const char* packet_capture_display_name(Config::GigECaptureType value);
const char* ndi_quality_display_name(Config::NdiQuality value);
const char* matte_key_type_display_name(Config::MatteKeyType value);
const char* equirect_projection_display_name(Config::EquirectangularVideoProjection value);
const char* view_fixed_mode_display_name(Config::ViewFixedMode value);
const char* view_fixed_pos_mode_display_name(Config::ViewFixedPercentPosMode value);
const char* view_fixed_size_mode_display_name(Config::ViewFixedPercentSizeMode value);
const char* generator_type_display_name(Config::GeneratorType value);

}  // namespace Mirn
