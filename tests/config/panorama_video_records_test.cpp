// Every record of the panorama video settings, through its own five entry points: defaults and
// changed values survive a save and load, the diff names exactly the field that changed, and
// records with required fields load and save as such.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "log_capture.h"
#include "record_walk.h"
#include "settings_test_support.h"
#include "settings_tree_compare.h"

namespace Mirn::Config {
namespace {

using reflection::FieldChange;
using reflection::FieldInfo;
using reflection::FieldType;
using reflection::RecordInfo;
using TestUtil::LogCapture;
using TestUtil::Path;

// One record type: its descriptors and its entry points, reached without naming the type.
struct RecordCase {
    // Taken from the type's name by PV_RECORD, without a namespace; UndoMarks builds its keys from
    // it, such as "OutputAlignmentData.scale".
    const char* name;
    // Address of the type's static descriptor. DefaultsAreTheTablesValues picks out the stream's
    // row by comparing this address.
    const RecordInfo* info;
    bool has_required;  // worked out from the record tables, not from the descriptors
    // The inside of the config group in libconfig's notation, to be compared with a fresh record
    // saved with every field.
    const char* defaults;
    // Gives a new heap record that the caller owns and has to hand to destroy of the same row,
    // since the void pointer no longer knows its type. The same goes for copy and load.
    void* (*create)();
    // Needed beside create because a stream draws a random uuid on construction, so two created
    // streams are not equal; a copy shares the uuid.
    void* (*copy)(const void*);
    void (*destroy)(void*);
    bool (*equal)(const void*, const void*);
    // False when the save fails, which Held::text turns into a test failure. With all unset,
    // fields at their defaults are left out.
    bool (*save)(const void*, std::string*, bool all);
    void* (*load)(const std::string&);  // null when the load gives none
    // Reports the first record as the new side and the second as the old one.
    void (*diff)(const void*, const void*, std::vector<FieldChange>*);
};

// The stitched view's members with their defaults (a record of its own, and flat in the root).
#define STITCHED_VIEW                                                                                               \
    "camera_rig = { global_position = [0.0, 0.0, 0.0]; global_rotation = [1.0, 0.0, 0.0, 0.0]; "                   \
    "distance_to_floor = 0.0; views = (); }; use_gamma_correction = true; show_camera_ids = false; "               \
    "show_stitch_zones = false; blend_distance = 0.5; blend_curve = 0.5; geometry = \"sphere\"; "                 \
    "stitch_distance = 7.5; eye_separation = 0.065; alpha = 1.0; stitch_adjustments = (); "                        \
    "horizon_marker = { use_april_tag_detection = false; look_for_markers_during_capture = false; "                \
    "dictionary_size = 10; bits = 5; selected_marker_id = 0; marker_side_m = 0.15; }; "                            \
    "remote_calibration_remote_streamer = " NIL "; remote_calibration_remote_stitched_video = " NIL "; "           \
    "use_space_sharing = false;"
// Shared by GstreamerRtspSettings and PanoramaVideoStreamCaptureVideoRtsp, so a default that
// changes in just one of them needs a row text of its own.
#define RTSP_DEFAULTS "url = \"rtsp://127.0.0.1:8554/live\"; username = \"\"; password = \"\";"

// Turns a type into a row of plain function pointers. The lambdas capture nothing, which is what
// lets them convert. Each casts its void pointers back to T without a check, so a record may be
// passed to the functions of the row that made it and to no other.
template <typename T>
RecordCase record_case(const char* name, bool has_required, const char* defaults) {
    return {name,
            &T::kInfo,
            has_required,
            defaults,
            [] { return static_cast<void*>(new T()); },
            [](const void* p) { return static_cast<void*>(new T(*static_cast<const T*>(p))); },
            [](void* p) { delete static_cast<T*>(p); },
            [](const void* a, const void* b) { return *static_cast<const T*>(a) == *static_cast<const T*>(b); },
            [](const void* p, std::string* out, bool all) { return static_cast<const T*>(p)->saveToMemory(out, all); },
            [](const std::string& text) -> void* {
                // A load without a result becomes null. Otherwise the value is moved out of the
                // Option into a heap record, which then belongs to the caller.
                Option<T> loaded = T::New::loadFromMemory(text.c_str());
                return loaded.hasValue() ? new T(std::move(loaded.value)) : nullptr;
            },
            [](const void* a, const void* b, std::vector<FieldChange>* changes) {
                static_cast<const T*>(a)->diff(*static_cast<const T*>(b), changes);
            }};
}

// Uses T twice, as the template argument and, through #T, as the row's name, so the two cannot
// drift apart.
#define PV_RECORD(T, required, defaults) record_case<T>(#T, required, defaults)
// STITCHED_VIEW uses NIL above this line. That works because a macro's body is expanded where it
// is used, which is in the table below, and adjacent string literals then join into one.
#define NIL "\"00000000-0000-0000-0000-000000000000\""

// Each record's defaults as the tables give them, written with every field. Nested records of
// this schema are left out (each has its own line); those of other schemas are part of the
// text, since these records rely on their defaults. %UUID% stands for the stream's own Uuid.
const std::vector<RecordCase>& all_records() {
    // Built on the first call and never changed, so the pointer to a row that Held keeps stays
    // good for the whole run. The order of the rows is free: the tests go through all of them or
    // collect their names in a set.
    static const std::vector<RecordCase> cases = {
        PV_RECORD(CropData, false, "left = 0.0; right = 0.0; up = 0.0; down = 0.0; circular = 0.0; "
                                   "vignetting_compensation = 0.0; vignetting_linearity = 0.5;"),
        PV_RECORD(CurveData, false, "p1 = [0.0, 0.0]; p2 = [0.25, 0.25]; p3 = [0.75, 0.75]; p4 = [1.0, 1.0];"),
        PV_RECORD(BorderSettings, false, "active = false; width = 0.02; antialiasing = 30.0; round_corners = false; "
                                         "color = [0.8, 0.8, 0.8, 0.8];"),
        PV_RECORD(AdjustmentRegionConfig, false, "center_position = [0.0, 0.0, 0.0]; radius = 0.1; distance = 2.0; "
                                                 "blend = 0.9; highlight = false;"),
        PV_RECORD(AdjustmentSliceConfig, false, "angle_deg = 0.0; size_deg = 25.0; blend = 0.5; distance = 3.5; "
                                                "highlight = false;"),
        PV_RECORD(ManualAdjustmentSettings, false, "regions = (); slices = (); ground_plane_active = false; "
                                                   "ground_plane_angle_deg = 45.0; ground_plane_angle_height = 1.5; "
                                                   "ground_plane_blending = 0.5;"),
        PV_RECORD(StitchAdjustment, true, "cam_id_1 = 0; cam_id_2 = 0; adjustment = 0.5; asymmetric_adjustment = 0.5; "
                                          "asymmetric_adjustment_up_down = [0.5, 0.5]; "
                                          "use_asymmetric_adjustment = false; right_eye_adjustment = 0.5; "
                                          "use_stereo_adjustment = false; use_plane_adjustment = false; "
                                          "plane_adjustment = [0.0, 0.0, 0.0];"),
        PV_RECORD(GpuAutoSettings, false, "min_distance = 0.8; max_distance = 15.0; speed = 0.5; quality = \"low\";"),
        PV_RECORD(ModelGeometryModelSettings, false,
                  "type = \"box\"; model_path = \"\"; id = \"\"; use_entity_transform = false; "
                  "transform_entity_id = \"\"; position = [0.0, 0.0, 0.0]; rotation = [1.0, 0.0, 0.0, 0.0]; "
                  "scale = [1.0, 1.0, 1.0]; lock_scale = true;"),
        PV_RECORD(ModelGeometrySettings, false, "models = ();"),
        PV_RECORD(ChromaKeyData, false, "color = [0.1, 0.75, 0.1]; hsv_sensitivity = [0.8, 0.2, 0.15]; "
                                        "threshold_cut = 0.025; threshold_blend = 0.2; "
                                        "threshold_color_subtract = 0.4; color_subtraction = 0.3;"),
        PV_RECORD(MatteKeySettings, false,
                  "matte_type = \"none\"; matte_video_uuid = " NIL "; matte_image_path = \"\";"),
        PV_RECORD(AutoCalibrationSettings, false,
                  "active = false; auto_apply_hypothesis = true; save_on_change = true; sift_threshold = 8.0; "
                  "sift_threshold_auto = true; min_match_score = 0.95; max_match_ambiguity = 0.95; "
                  "auto_improvement_threshold = 0.6; new_keyframe_ratio = 0.35; observation_batch_size = 12000; "
                  "key_camera_number = -1;"),
        PV_RECORD(ViewFixedData, false,
                  "mode = \"pixels\"; percent_pos_mode = \"center\"; percent_pos = [50.0, 50.0]; "
                  "percent_size_mode = \"fill\"; percent_size = 50.0; percent_stretch_width = 50.0; "
                  "top_left_corner = [0, 0]; size = [640, 480]; lock_aspect = true; rotation_deg = 0.0; flip = false;"),
        PV_RECORD(OutputAlignmentData, false,
                  "id = 0; position_px = [0, 0]; scale = 1.0; rot = \"zero\"; mode = \"percent\"; mirror = false; "
                  "alignmentFromLeftPrecent = 0.0; alignmentFromTopPrecent = 0.0; sizePrecentageHeight = 1.0;"),
        PV_RECORD(PanoramaVideoPanoramaVideoConfig, true, STITCHED_VIEW),
        PV_RECORD(PanoramaVideoEquirectangularVideoConfig, false,
                  "video_stereo_mode = \"mono\"; mono_use_eye = \"left\"; projection = \"equirect360\"; "
                  "alpha = 1.0; cubemap_face_extra_angle = 0.0;"),
        PV_RECORD(PanoramaVideoFlatVideoConfig, false,
                  "video_stereo_mode = \"mono\"; mono_use_eye = \"left\"; view_fixed = false; "
                  "flexbox_data = { justification = \"space_around\"; align_items = \"center\"; "
                  "position = \"relative\"; direction = \"row\"; flex_grow = 1.0; flex_shrink = 1.0; "
                  "inset_top = 0.0; inset_right = 0.0; inset_bottom = 0.0; inset_left = 0.0; gap_width = 0.0; "
                  "gap_height = 0.0; width = 0.0; height = 0.0; min_width = 0.0; min_height = 0.0; "
                  "max_width = 0.0; max_height = 1.0; rot = \"zero\"; mirror = false; highlight_name = true; }; "
                  "antialiasing = 0.0; curvature = 0.0; subdivisions = 64; alpha = 1.0; dewarping = false; "
                  "dewarping_fov_deg = 120.0; "
                  "dewarping_view = { no = 0; k = [1.0, 0.0, 0.0, 0.0, 0.0]; offset = [0.0, 0.0]; "
                  "position = [0.0, 0.0, 0.0]; rotation = [1.0, 0.0, 0.0, 0.0]; max_theta = 3.0; "
                  "color_gain = [1.0, 1.0, 1.0]; color_gain_drag_lock = false; };"),
        PV_RECORD(FilterSettings, false, "filter_type = \"sharpen\"; blur_kernel = \"box3\"; passes = 1; "
                                         "sharpen_amount = 2.0; edge_cutoff = 0.05;"),
        PV_RECORD(ImageTransferSettings, false,
                  "color_format = \"y_cb_cr_hd_reduced\"; deinterlace = false; gamma = 2.0; bayer_pattern = \"type1\"; "
                  "high_quality_debayering = true; low_cut = 0.0; high_cut = 1.0; mono8_color_mode = \"gray\"; "
                  "raw10_color_mode = \"curve\"; raw10_range_repeat = 2048; raw10_einhart_max_l = 1.0; "
                  "raw10_rgb_histogram = false; scale = 16.0; nvdec_max_decode_surfaces = 25; nvdec_codec = \"h265\"; "
                  "skip_frames = 0; delay_frames = 0; apply_filter = false; black_frame_timeout_ms = 200.0; "
                  "frame_group_coherence_active = false; frame_group_coherence_master_uuid = " NIL "; "
                  "frame_group_coherence_margin_s = 0.004;"),
        PV_RECORD(ExposureAlgoRegion, true, "y = [0.0, 1.0]; left = [0.0, 0.0]; right = [0.0, 1.0];"),
        PV_RECORD(ExposureAlgoSettings, false,
                  "mode = \"exposure_algo_disabled\"; manual_exposure_ms = 15.0; manual_gain = 1.0; "
                  "max_exposure_ms = 16.0; max_gain = 45.0; pid_settings = { target = 0.0; pid_p = 0.05; "
                  "pid_i = 0.3; pid_d = 0.0; pid_state_clamp_low = 0.0; pid_state_clamp_high = 90.0; }; "
                  "regions = ( { y = [0.0, 1.0]; left = [0.0, 0.0]; right = [0.0, 1.0]; } );"),
        PV_RECORD(GstreamerPipelineSettings, false, "dummy = 0;"),
        PV_RECORD(GstreamerRtpSettings, false, "port = 50004; mux = \"none\";"),
        PV_RECORD(GstreamerRtspSettings, false, RTSP_DEFAULTS),
        PV_RECORD(GstreamerScreencapSettings, false, "cursor = false; monitor = 0;"),
        PV_RECORD(GstreamerVideoTestSrcSettings, false, "pattern = \"smpte\";"),
        PV_RECORD(GstreamerCaptureGuiSettings, false, "type = \"pipeline\"; dummy = 0;"),
        PV_RECORD(TisGstreamerPropertyBool, false, "name = \"\"; value = false; default_value = false;"),
        PV_RECORD(TisGstreamerPropertyInteger, false,
                  "name = \"\"; min = 0; max = 0; step = 1; value = 0; default_value = 0;"),
        PV_RECORD(TisGstreamerPropertyDouble, false,
                  "name = \"\"; min = 0.0; max = 0.0; step = 1.0; value = 0.0; default_value = 0.0;"),
        PV_RECORD(GstreamerCameraControlSettingsNone, false, "dummy = 0;"),
        PV_RECORD(GstreamerCameraControlSettingsTheImagingSource, true,
                  "bool_props = (); int_props = (); double_props = ();"),
        PV_RECORD(GstreamerCameraControlSettings, false, "type = \"none\"; dummy = 0;"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoGstreamer, false,
                  "pipeline = \"\"; latency = 0L; pixel_format = \"yuv\"; use_nvdec = true; use_sync = false; "
                  "extract_sei_data = false; use_exclusive_start = false; exclusive_start_duration = 5.0; "
                  "exclusive_start_priority = 128;"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoUnspecified, false, "dummy = 0;"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoLltp, false,
                  "extract_sei_data = true; lltp_receive_port = 0; wait_for_reorder = true; max_reorder_frames = 1; "
                  "max_invalid_packets_in_a_row = 500;"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoPlugin, false, "type_id = \"\"; type_name = \"\"; options = ();"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoEncoderTest, false,
                  "generator_type = \"plasma\"; speed = 15.0; noise = 0.0; noise_frequency = 0.0; "
                  "size_px = [1920, 1080]; plasma_scale = 1.0; warehouse_yaw_pitch_deg = [0.0, 0.0]; "
                  "warehouse_noise = 0.1; warehouse_position = [0.0, 0.0, 0.0]; warehouse_speed = 0.5; "
                  "warehouse_fov_factor = 0.5; warehouse_show_frame_number = false; shadertoy_id = \"3t2czh\"; "
                  "enable_sync = false; sync_framerate = 30.0;"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoRtsp, false, RTSP_DEFAULTS),
        PV_RECORD(PanoramaVideoStreamCaptureVideoRtp, false, "port = 50004;"),
        PV_RECORD(FfmpegOption, false, "name = \"\"; value = \"\";"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoFfmpeg, false,
                  "file = \"\"; force_custom_gui = false; src_open_timeout_s = 2.0; decode_buffer_s = 0.5; "
                  "live = true; input_format = \"\"; pixel_format = \"yuv\"; decode_hw_acceleration = true; "
                  "loop = true; play_on_transition = false; auto_start = true; options = (); "
                  "playtime_master = " NIL ";"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoRawRecording, false, "recoring_path = \"\";"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoNvdec, false, "dummy = 0;"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoImage, false, "image_path = \"\";"),
        PV_RECORD(VideoCaptureFormatSubtypeGuid, false,
                  "data1 = 842094169L; data2 = 0; data3 = 16; data40 = 128; data41 = 0; data42 = 0; data43 = 170; "
                  "data44 = 0; data45 = 56; data46 = 155; data47 = 113;"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoDshow, false,
                  "device_name = \"\"; device_path = \"\"; capture_rate = 0.0; min_interval = 0L; "
                  "max_interval = 0L; retry_until_connected = true; mode = \"capture\";"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoNdi, false, "name = \"\"; quality = \"highest\";"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoSpout, false,
                  "source = \"\"; use_alpha_channel = false; log_spout_messages = false;"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoOpenVr, false, "monochrome = false;"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoVirtualCamera, false, "dummy = 0;"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoVideoComposition, false, "dummy = 0;"),
        PV_RECORD(PanoramaVideoStreamCaptureFocusRegion, false,
                  "enable = false; center = [0, 0]; size = [100, 100]; base_scale_down = 0.2;"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoClone, false,
                  "clone_stream = \"\"; sync_calibration = false; sync_crop_and_vignetting = false; "
                  "sync_stream_name_from_streamer = false; use_texture = false; auto_video_crop = false; "
                  "auto_video_crop_id = 1; hard_crop = [0.0, 0.0, 0.0, 0.0]; calibration_size = [0, 0]; "
                  "calibration_crop = [0, 0, 0, 0];"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoIds, false,
                  "serial = \"\"; capture_rate = 0.0; ramp_capture_rate = false; offset_x = 0; offset_y = 0; "
                  "brightness_reference = 128; auto_speed = 100; auto_hysteresis = 2; use_auto_exposure = true; "
                  "use_auto_gain = true; exposure_time = 10.0; gain = 1; trigger_mode = 0; slave_to = -1; "
                  "wb_mode = 0; wb_temp = 5500; raw = true; aoi_width = -1; aoi_height = -1; aoi_offset_x = -1; "
                  "aoi_offset_y = -1; log_ids_error_counters = false; attempt_reconnect_on_receive_error = false; "
                  "settings_update_time_ms = 0; buffer_count = 3; imagedelay_us = 0; packetinterval_us = 0;"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoSpinnaker, false,
                  "uuid = \"\"; auto_connect = true; use_manual_resolution = false; center_image = true; "
                  "offset_x = 0; offset_y = 0; binning_x = 1; binning_y = 1; use_auto_frame_rate = true; "
                  "use_auto_exposure = true; exposure_time = 16000.0; set_auto_exposure_time_limits = false; "
                  "auto_exposure_time_lower_limit = 0.0; auto_exposure_time_upper_limit = 0.0; gain = 0.0; "
                  "use_auto_white_balance = true; red_balance = 1.0; blue_balance = 1.0; buffer_count = 3; "
                  "reset_camera_on_startup = false; pixel_format = \"raw\";"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoLucid, false,
                  "serial = \"\"; ip = \"\"; auto_connect = true; width = 0; height = 0; offset_x = 0; offset_y = 0; "
                  "use_auto_frame_rate = true; frame_rate = 30.0; use_auto_exposure = true; exposure_time = 16000.0; "
                  "gain = 0.0; use_auto_white_balance = true; buffer_count = 10; pixel_format = \"uyvy\";"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoArgus, false,
                  "selected_camera = " NIL "; selected_mode = 0; auto_gain = true; gain = 1.0; auto_exposure = true; "
                  "exposure = 4.0; auto_digital_gain = true; digital_gain = 1.0; ae_antibanding_mode = \"auto\"; "
                  "awb_mode = \"auto\"; wb_gain = [1.0, 1.0, 1.0, 1.0]; saturation_enabled = false; saturation = 1.0; "
                  "saturation_bias = 1.0; use_optical_black = true; optical_black = [0.058, 0.058, 0.058, 0.058]; "
                  "use_exposure_compensation = false; exposure_compensation = 0.0; disable_all_processing = false; "
                  "denoise_mode = \"fast\"; denoise_strength = 0.5; edge_enhance_mode = \"fast\"; "
                  "edge_enhance_strength = 0.5;"),
        PV_RECORD(GenicamIntegerConfig, false, "name = \"\"; value_a = 0; value_b = 0; sync = \"none\";"),
        PV_RECORD(GenicamBooleanConfig, false, "name = \"\"; value = false;"),
        PV_RECORD(GenicamCommandConfig, false, "name = \"\"; fire_command_on_every_x_update = false; "
                                               "fire_command_on_every_x_update_x = 2;"),
        PV_RECORD(GenicamEnumerationConfig, false, "name = \"\"; value = 0L;"),
        PV_RECORD(GenicamFloatConfig, false, "name = \"\"; value = 0.0; sync = \"none\";"),
        PV_RECORD(GenicamSettings, false, "stream_packet_size = 1400; integer_configs = (); boolean_configs = (); "
                                          "command_configs = (); enumeration_configs = (); float_configs = ();"),
        PV_RECORD(GigEFrameCompletionSettings, false, "acceptable_issue_ratio = 0.7; clear_buffers_to_black = true;"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoGigE, false,
                  "serial = \"\"; pixel_format = \"raw\"; master_camera = " NIL "; capture_type = \"socket\"; "
                  "access_mode = \"exclusive\"; filter_driver_max_packets_per_transfer = 1024; "
                  "filter_driver_transfer_buffer_size = 4194304; restart_on_stall = true; multicast_interface = \"\";"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoUsb3, false,
                  "allow_slow_cameras = false; camera_serial = \"\"; pixel_format = \"raw\";"),
        PV_RECORD(V4l2IntegerConfig, false, "name = \"\"; id = 0; min = 0; max = 0; value = 0; default_value = 0;"),
        PV_RECORD(V4l2BooleanConfig, false, "name = \"\"; id = 0; value = false; default_value = false;"),
        PV_RECORD(V4l2MenuEntry, false, "name = \"\"; index = 0;"),
        PV_RECORD(V4l2MenuConfig, true, "name = \"\"; id = 0; min = 0; max = 0; selected_index = 0; "
                                        "default_index = 0; entries = ();"),
        PV_RECORD(V4l2Ctrls, false, "integer_configs = (); boolean_configs = (); menu_configs = ();"),
        PV_RECORD(PanoramaVideoStreamCaptureVideoV4l2, false,
                  "device = \"\"; pixelformat = \"\"; fps_numerator = 0; fps_denominator = 0; max_timeouts = -1; "
                  "blocking = false; retry_until_success = false; use_custom_device_path = false; "
                  "custom_device_path = \"\";"),
        PV_RECORD(PanoramaVideoStreamCaptureVideo, true, "impl = \"unspecified\"; dummy = 0;"),
        PV_RECORD(PanoramaVideoStreamVideo, false, "width = 0; height = 0; fps = -1.0; visible_in_eye = \"both\";"),
        PV_RECORD(PanoramaVideoStream, true,
                  "id = 0; uuid = \"%UUID%\"; output_alignment_id = 0; name = \"\"; type = \"video\"; "
                  "width = 0; height = 0; fps = -1.0; visible_in_eye = \"both\";"),
        PV_RECORD(PanoramaVideoSettings, true,
                  "use_lut = false; lut = \"\"; lut_contribution = 1.0; basic_color_adjustments = false; "
                  "contrast = 1.0; brightness = 1.0; gain = [1.0, 1.0, 1.0]; gain_lock = true; "
                  "hsv_adjustment = [0.0, 0.0, 0.0]; grayscale = false; use_curve = false; use_chroma_key = false; "
                  "chroma_key_master = " NIL "; raw_recorder_settings = { rec_path = \"\"; headroom_mb = 2048; "
                  "size_limit_mb = -1; time_limit_sec = -1; use_ring_buffer = false; time_based_ring_buffer = false; "
                  "size_based_ring_buffer = true; frameskip = 0; }; use_frame_sync_buffer = false; "
                  "frame_sync_use_synthetic_timestamps = false; frame_sync_synthetic_frame_time_ns = 33333333L; "
                  "frame_sync_target_buffer_time_ms = 250.0; type = \"panorama_video_config\"; " STITCHED_VIEW
                  " streams = ();"),
    };
    return cases;
}

// An owned record of a case.
struct Held {
    const RecordCase* c;
    void* p;
    explicit Held(const RecordCase& rc, void* record = nullptr) : c(&rc), p(record ? record : rc.create()) {}
    // A copied Held would carry the same pointer and destroy the record a second time.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        // Goes through the row, because deleting a void pointer would not run the record's
        // destructor.
        if (p) c->destroy(p);
    }
    std::string text(bool all) const {
        std::string out;
        // A failed save marks the test as failed and still returns, so callers go on with whatever
        // text there is.
        EXPECT_TRUE(c->save(p, &out, all));
        return out;
    }
};

// Compares the text of the schema's path, not its address. This is the border for the tests: a
// nested record of this schema has a row of its own, while one from another schema is checked as
// part of the record that holds it.
bool from_this_schema(const RecordInfo& info) {
    return std::string(info.source) == "generated_settings/panorama_video_settings";
}

// Walks the descriptors from info and notes the full name of each record and union of this schema.
// Records reach others in two ways, as a nested field or as the element of a list, and both are
// followed.
void collect_records(const RecordInfo& info, std::set<std::string>* found) {
    // Inserting the name doubles as the mark for visited types, so a type used in several places
    // is walked once and a cycle of types would end. A record of another schema is neither noted
    // nor entered.
    if (!from_this_schema(info) || !found->insert(info.full_name).second) return;
    // field_count is a pointer to the number, hence the dereference here and in the other loops.
    for (int32_t i = 0; i < *info.field_count; ++i) {
        const FieldInfo& f = info.fields[i];
        if (f.record) collect_records(*f.record, found);
        if (f.element && f.element->record) collect_records(*f.element->record, found);
    }
}

// Shows that table and schema hold the same records. Each reachable name that is not a union has
// to be listed, and the totals close the other direction: 83 reachable names less 5 unions leave
// 78, the number listed, so no row can be without a place in the schema.
TEST(PanoramaVideoRecords, TheTableHoldsEveryRecordOfTheSchema) {
    // Every record and union reachable from the root, against the table (unions have no entry points).
    std::set<std::string> reachable;
    collect_records(PanoramaVideoSettings::kInfo, &reachable);
    std::set<std::string> listed;
    for (const RecordCase& c : all_records()) listed.insert(c.info->full_name);
    int32_t unions = 0;
    for (const std::string& name : reachable) {
        // A union is told by the ending of its name. The length test comes first, as a name
        // shorter than five letters would make the start position wrap around to a huge number,
        // and compare would throw.
        if (name.size() > 5 && name.compare(name.size() - 5, 5, "Union") == 0) {
            ++unions;
            continue;
        }
        EXPECT_TRUE(listed.count(name)) << name << " is not in the table";
    }
    EXPECT_EQ(listed.size(), 78u);
    EXPECT_EQ(unions, 5);
    EXPECT_EQ(reachable.size(), 83u);
}

// Removes the groups of nested records of this schema (a union's member stands in the group
// itself, so its fields are looked at there).
void strip_own_records(config_setting_t* group, const void* record, const RecordInfo& info) {
    for (int32_t i = 0; i < *info.field_count; ++i) {
        const FieldInfo& f = info.fields[i];
        // Lists pass by untouched, so their elements stay in the text, even elements of this
        // schema. That is why the row of ExposureAlgoSettings spells out its default region.
        if (f.type != FieldType::Struct) continue;
        // Has to be asked before the schema. A union has no group under its own name, so the
        // lookup in the other branch would find nothing for it.
        if (f.flags & reflection::kFieldUnion) {
            // Read from the record itself, since the selector's value decides which member's
            // fields were written.
            const FieldInfo* member = TestUtil::selected_member(record, f);
            const void* value =
                reflection::union_member_data(static_cast<const char*>(record) + f.offset, *f.record, *member);
            // Same group, other descriptor: the member's fields lie beside those of the record,
            // but their offsets count from the member's own address.
            strip_own_records(group, value, *member->record);
        } else if (from_this_schema(*f.record)) {
            // Proves that the nested record was written before its group is taken out, so a record
            // missing from the full text does not go unnoticed. On failure the assertion leaves
            // this function alone; the calling test goes on.
            ASSERT_NE(config_setting_get_member(group, f.name), nullptr) << f.name;
            // The loop runs over the descriptor's fields, so removing a member of the group does
            // not shift it.
            config_setting_remove(group, f.name);
        }
    }
}

// Compares with the hand-written column in three steps: save a fresh record with every field, take
// out the nested groups that have rows of their own, and compare the remaining tree with the row's
// text.
TEST(PanoramaVideoRecords, DefaultsAreTheTablesValues) {
    for (const RecordCase& c : all_records()) {
        SCOPED_TRACE(c.name);
        const Held record(c);
        TestUtil::ConfigDoc written(record.text(true));
        ASSERT_TRUE(written.parsed());
        config_setting_t* config = written.at("config");
        strip_own_records(config, record.p, *c.info);
        std::string expected = c.defaults;
        if (c.info == &PanoramaVideoStream::kInfo) {
            // A fresh random identity and the accent colour (HSV 32 degrees, 0.69, 0.98).
            const auto* stream = static_cast<const PanoramaVideoStream*>(record.p);
            EXPECT_FALSE(stream->uuid.isNil());
            // The temporary is a second fresh stream: its identifier has to be a different one.
            EXPECT_NE(stream->uuid, PanoramaVideoStream().uuid);
            // 6 is the length of the placeholder. The stream's row has to contain it, as replace
            // throws when find comes back with no position.
            expected.replace(expected.find("%UUID%"), 6, stream->uuid.toString());
            EXPECT_NEAR(stream->color.x, 0.98f, 1e-5f);
            // Green by the usual HSV formula: 32 degrees are 0.5333 of the first 60-degree sector,
            // so 0.98 * (1 - 0.69 * (1 - 0.5333)) = 0.66444. Blue is 0.98 * (1 - 0.69) = 0.3038,
            // and red is the value 0.98 itself.
            EXPECT_NEAR(stream->color.y, 0.66444f, 1e-5f);
            EXPECT_NEAR(stream->color.z, 0.3038f, 1e-5f);
            EXPECT_EQ(stream->color.w, 1.0f);
            // Already checked above with a tolerance, as computed floats need not print as short
            // decimals. The row's text has no color, so leaving it in would make the trees differ.
            config_setting_remove(config, "color");
        }
        // The written document is compared after the removals, not as it was saved. The row's text
        // uses = where the saved text has a colon, which libconfig reads alike, so trees are
        // compared and not strings.
        TestUtil::expect_same_settings("config = { " + expected + " };", written.text());
    }
}

// Checks the two undo marks of each field against lists kept here. A field is looked up under its
// record's plain name, so a nested record's fields are judged in that record's own row.
TEST(PanoramaVideoRecords, UndoMarks) {
    // Every field of these records merges into the open undo step ...
    const std::set<std::string> merging_records = {"AdjustmentRegionConfig", "AdjustmentSliceConfig", "ChromaKeyData",
                                                   "ManualAdjustmentSettings", "StitchAdjustment"};
    // ... and these fields of other records.
    const std::set<std::string> merging_fields = {
        "OutputAlignmentData.id", "OutputAlignmentData.position_px", "OutputAlignmentData.scale",
        "OutputAlignmentData.rot", "OutputAlignmentData.mode", "OutputAlignmentData.mirror",
        "PanoramaVideoFlatVideoConfig.antialiasing", "PanoramaVideoFlatVideoConfig.curvature",
        "PanoramaVideoFlatVideoConfig.subdivisions", "PanoramaVideoFlatVideoConfig.alpha",
        "PanoramaVideoFlatVideoConfig.dewarping", "PanoramaVideoFlatVideoConfig.dewarping_fov_deg",
        "PanoramaVideoFlatVideoConfig.dewarping_view", "PanoramaVideoPanoramaVideoConfig.show_camera_ids",
        "PanoramaVideoPanoramaVideoConfig.show_stitch_zones", "PanoramaVideoPanoramaVideoConfig.blend_distance",
        "PanoramaVideoPanoramaVideoConfig.blend_curve", "PanoramaVideoPanoramaVideoConfig.stitch_distance",
        "PanoramaVideoPanoramaVideoConfig.manual_adjustment", "PanoramaVideoPanoramaVideoConfig.eye_separation",
        "PanoramaVideoPanoramaVideoConfig.alpha", "PanoramaVideoPanoramaVideoConfig.use_space_sharing",
        "PanoramaVideoStream.name", "PanoramaVideoStream.color",
        "PanoramaVideoStreamCaptureVideoEncoderTest.generator_type", "PanoramaVideoStreamCaptureVideoEncoderTest.speed",
        "PanoramaVideoStreamCaptureVideoEncoderTest.noise", "PanoramaVideoStreamCaptureVideoEncoderTest.noise_frequency",
        "PanoramaVideoStreamCaptureVideoEncoderTest.size_px", "PanoramaVideoStreamCaptureVideoEncoderTest.plasma_scale",
        "PanoramaVideoStreamCaptureVideoEncoderTest.warehouse_yaw_pitch_deg",
        "PanoramaVideoStreamCaptureVideoEncoderTest.warehouse_noise",
        "PanoramaVideoStreamCaptureVideoEncoderTest.warehouse_position",
        "PanoramaVideoStreamCaptureVideoEncoderTest.warehouse_speed",
        "PanoramaVideoStreamCaptureVideoEncoderTest.warehouse_fov_factor",
        "PanoramaVideoStreamCaptureVideoEncoderTest.warehouse_show_frame_number",
        "PanoramaVideoStreamCaptureVideoImage.image_path", "PanoramaVideoStreamCaptureVideoNdi.name",
        "PanoramaVideoStreamCaptureVideoNdi.quality"};
    // Never recorded: a stream's place in the output alignment, and the picture size its source
    // fills in.
    const std::set<std::string> skipped_fields = {"PanoramaVideoStream.output_alignment_id",
                                                  "PanoramaVideoStreamVideo.width", "PanoramaVideoStreamVideo.height"};
    int32_t merging = 0;
    for (const RecordCase& c : all_records()) {
        for (int32_t i = 0; i < *c.info->field_count; ++i) {
            const FieldInfo& f = c.info->fields[i];
            const std::string key = std::string(c.name) + "." + f.name;
            SCOPED_TRACE(key);
            // A field counts as merging through its whole record or through its own key;
            // StitchAdjustment.cam_id_1 is in by the first way, PanoramaVideoStream.name by the
            // second.
            const bool merge = merging_records.count(c.name) || merging_fields.count(key);
            EXPECT_EQ(f.merge_changes, merge);
            EXPECT_EQ(f.skip_undo, skipped_fields.count(key) == 1);
            merging += merge;
        }
    }
    // The five records listed above have 5, 5, 6, 6 and 10 fields, which makes 32. The sum also
    // finds a misspelled key in merging_fields: it would match no field and leave the count short.
    EXPECT_EQ(merging, 32 + static_cast<int32_t>(merging_fields.size()));
}

TEST(PanoramaVideoRecords, StrictnessFollowsRequiredFields) {
    for (const RecordCase& c : all_records()) {
        SCOPED_TRACE(c.name);
        // The mark goes with how a missing root group is reported, as a later test shows: an error
        // for strict records, no such error for the others.
        EXPECT_EQ(c.info->strict, !c.has_required);
    }
}

TEST(PanoramaVideoRecords, DefaultsSurviveSaveAndLoad) {
    for (const RecordCase& c : all_records()) {
        for (bool all : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (all ? " all" : " changed only"));
            const Held original(c);
            const std::string text = original.text(all);
            // The root group stays even when nothing in it differs from the defaults.
            EXPECT_EQ(text.rfind("config : {", 0), 0u) << text;
            const Held loaded(c, c.load(text));
            ASSERT_NE(loaded.p, nullptr) << text;
            // Equality and diff are separate entry points, so both are asked and have to agree.
            EXPECT_TRUE(c.equal(loaded.p, original.p)) << text;
            std::vector<FieldChange> changes;
            // Also has to be empty for a stream, whose uuid is random. So that identifier must be
            // in the text even when just the changed fields are saved, or the loaded stream would
            // have another one.
            c.diff(loaded.p, original.p, &changes);
            EXPECT_TRUE(changes.empty()) << text;
        }
    }
}

TEST(PanoramaVideoRecords, ChangedValuesSurviveSaveAndLoad) {
    for (const RecordCase& c : all_records()) {
        Held changed(c);
        // Works from the descriptor, so this test needs no change when a record gains a field.
        TestUtil::change_record(changed.p, *c.info, 1);
        // Needed for the final diff, which shows that the record really was changed; without it
        // the round trips could pass on a record of defaults.
        const Held defaults(c);
        for (bool all : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (all ? " all" : " changed only"));
            const std::string text = changed.text(all);
            const Held loaded(c, c.load(text));
            ASSERT_NE(loaded.p, nullptr) << text;
            EXPECT_TRUE(c.equal(loaded.p, changed.p)) << text;
            std::vector<FieldChange> changes;
            c.diff(loaded.p, changed.p, &changes);
            EXPECT_TRUE(changes.empty()) << text;
            // Written in full, the text does not depend on `all` any more.
            EXPECT_EQ(loaded.text(true), changed.text(true));
        }
        // Every field differs from its default, so the diff against defaults is not empty.
        std::vector<FieldChange> changes;
        c.diff(changed.p, defaults.p, &changes);
        EXPECT_FALSE(changes.empty()) << c.name;
    }
}

// For each union in the table and each of its members, selects that member, changes a second one
// behind its back and checks that writing, diff and reading pass over the second one. The selector
// and the union are reached through offsets, as the record's type is not known here.
TEST(PanoramaVideoRecords, UnionsReadWriteAndCompareOnlyTheSelectedMember) {
    int32_t members = 0;
    for (const RecordCase& c : all_records()) {
        for (int32_t i = 0; i < *c.info->field_count; ++i) {
            const FieldInfo& u = c.info->fields[i];
            if (!(u.flags & reflection::kFieldUnion)) continue;
            const RecordInfo& info = *u.record;
            const int32_t n = *info.field_count;
            for (int32_t m = 0; m < n; ++m) {
                const FieldInfo& member = info.fields[m];
                SCOPED_TRACE(std::string(c.name) + " " + member.name);
                ++members;
                // The record selects `member`, whose every field differs from its default, while
                // another member is changed in memory as well.
                Held record(c);
                // Stores the code of member m as the record's selector, which lies aux bytes into
                // the record. The codes run parallel to the member fields. memcpy is used because
                // there is just an untyped address here.
                std::memcpy(static_cast<char*>(record.p) + u.aux, &info.union_codes[m], sizeof(int32_t));
                void* held = static_cast<char*>(record.p) + u.offset;
                TestUtil::change_record(reflection::union_member_data(held, info, member), *member.record, 2);
                // The next member, wrapping round at the end: of 25 members, index 24 pairs with
                // 0. A union of one member has no other, and then the checks compare two equal
                // records.
                const FieldInfo* other = n > 1 ? &info.fields[(m + 1) % n] : nullptr;
                // Taken after the selected member is changed and before the other one is, so the
                // two records differ in the unselected member alone. A later copy would hold that
                // change as well and prove nothing.
                Held unchanged_other(c, c.copy(record.p));
                if (other) TestUtil::change_record(reflection::union_member_data(held, info, *other), *other->record, 3);

                // Written: the record's own keys and the member's, nothing of the other member.
                TestUtil::ConfigDoc written(record.text(true));
                std::vector<std::string> expected;
                // Lists the expected names in descriptor order, with the union's own name replaced
                // by the fields of the member. For GstreamerCaptureGuiSettings set to rtsp this
                // gives type, url, username, password.
                for (int32_t f = 0; f < *c.info->field_count; ++f) {
                    if (f == i) {
                        for (int32_t k = 0; k < *member.record->field_count; ++k) {
                            expected.push_back(member.record->fields[k].name);
                        }
                    } else {
                        expected.push_back(c.info->fields[f].name);
                    }
                }
                EXPECT_EQ(TestUtil::member_names(written.at("config")), expected);
                // The other member changes nothing that is compared or written.
                std::vector<FieldChange> changes;
                c.diff(record.p, unchanged_other.p, &changes);
                EXPECT_TRUE(changes.empty());
                // With all unset the text holds fields that differ from their defaults, so a leak
                // of the other member, whose fields were changed, would show here.
                EXPECT_EQ(record.text(false), unchanged_other.text(false));
                // Read back: the selected member as written, the other at its defaults.
                const Held loaded(c, c.load(record.text(false)));
                ASSERT_NE(loaded.p, nullptr);
                EXPECT_TRUE(c.equal(loaded.p, unchanged_other.p));
            }
        }
    }
    // Members of the capture, video type, stream type, GStreamer source and camera control unions,
    // 37 runs in all. Each has as many members as its enumeration has texts, so a new value there
    // changes a number here.
    EXPECT_EQ(members, 25 + 3 + 1 + 6 + 2);
}

// The leaf a path ends in, with the record that holds it, in a record whose lists on the way hold
// one element.
struct Leaf {
    // The record that directly holds the field, not the address of the field itself, because
    // change_field takes holder and descriptor together.
    void* parent;
    const FieldInfo* field;
};

// Resolves the path without its last step, which gives the holder; the last step is the field.
// With grow set, empty lists on the way receive an element, which changes the record, so it is set
// for the record that is copied and not for the copy.
Leaf leaf_of(void* record, const Path& path, bool grow) {
    return {TestUtil::resolve(record, path, path.size() - 1, grow), path.back().field};
}

// Changes one leaf at a time in a copy and expects the diff to name that field and nothing else,
// then saves and loads the changed record and repeats the diff with the sides swapped.
TEST(PanoramaVideoRecords, DiffNamesExactlyTheChangedField) {
    int32_t leaves = 0;
    for (const RecordCase& c : all_records()) {
        // Serves the walk alone. Each leaf works on records of its own, so changes do not add up.
        const Held defaults(c);
        Path path;
        // The callback runs once for each leaf. A return or a failed assertion in it ends that
        // leaf, and the walk goes on to the next one.
        TestUtil::for_each_leaf(defaults.p, *c.info, path, [&](const Path& p) {
            const FieldInfo& f = *p.back().field;
            // An enumeration of one value cannot change.
            if (f.type == FieldType::Enum && f.enum_info->count == 1) return;
            SCOPED_TRACE(std::string(c.name) + "." + TestUtil::path_text(p));
            ++leaves;
            Held before(c);
            leaf_of(before.p, p, true);  // the lists on the way get their element
            // Copied after the lists have grown, so both records have the same elements and, in a
            // stream, the same random uuid. The change in the next step is then the one
            // difference.
            Held after(c, c.copy(before.p));
            const Leaf leaf = leaf_of(after.p, p, false);
            TestUtil::change_field(leaf.parent, *leaf.field, 0);

            std::vector<FieldChange> changes;
            c.diff(after.p, before.p, &changes);
            // Has to stop on another count, since the next lines read the first entry.
            ASSERT_EQ(changes.size(), 1u);
            // Compares addresses: the change has to point at the very descriptor the path ends in,
            // not at a field with the same name in another record, such as the width that several
            // records have.
            EXPECT_EQ(changes[0].field, leaf.field);
            const FieldType expected = f.type;
            EXPECT_EQ(changes[0].new_value.type, expected);
            // The changed value is what is saved and loaded back.
            const Held loaded(c, c.load(after.text(false)));
            ASSERT_NE(loaded.p, nullptr);
            EXPECT_TRUE(c.equal(loaded.p, after.p));
            // Swapped operands report the same field.
            changes.clear();
            c.diff(before.p, after.p, &changes);
            ASSERT_EQ(changes.size(), 1u);
            EXPECT_EQ(changes[0].field, leaf.field);
        });
    }
    // A lower bound and not the exact number: it catches a walk that stops early, which would pass
    // by checking little, and leaves room for fields to be added.
    EXPECT_GT(leaves, 500);
}

TEST(PanoramaVideoRecords, AMissingRootGroupIsReportedForRecordsWithoutRequiredFields) {
    for (const RecordCase& c : all_records()) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The text parses, so this is about the absent group and not about a syntax error.
        EXPECT_EQ(c.load("other : { };"), nullptr);
        const std::string message = std::string("Failed to find field config of type ") + c.info->full_name;
        // The comparison runs both ways: rows without required fields have to log the error, and
        // rows with them must not.
        EXPECT_EQ(log.has(message, "error"), !c.has_required) << log.dump();
        // A root group that is not a group is reported either way.
        log.clear();
        // Valid text again, but config is a number. That gives a warning and not an error, for
        // each row.
        EXPECT_EQ(c.load("config : 5;"), nullptr);
        EXPECT_TRUE(log.has("Setting config is not a group", "warn")) << log.dump();
    }
}

TEST(PanoramaVideoRecords, AnEmptyRootGroupLoadsTheDefaults) {
    for (const RecordCase& c : all_records()) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const Held loaded(c, c.load("config : { };"));
        ASSERT_NE(loaded.p, nullptr);
        const Held defaults(c);
        // The stream's identifier is drawn afresh by every default; everything else matches.
        std::vector<FieldChange> changes;
        c.diff(loaded.p, defaults.p, &changes);
        // An empty list of changes passes too, which is the normal case for records without an
        // identifier of their own. A change in a field other than uuid fails.
        for (const FieldChange& change : changes) EXPECT_STREQ(change.field->name, "uuid");
        // Rows with required fields have to stay silent too: an empty group loads without a
        // message.
        EXPECT_EQ(log.count(""), 0) << log.dump();
    }
}

}  // namespace
}  // namespace Mirn::Config
