// The 38 enumerations of the panorama video settings: their texts and numbers, the "last"
// alias of the ones that have it, and the reader's and writer's rules and messages.

#include <gtest/gtest.h>
#include <libconfig.h>

#include <sstream>
#include <string>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "log_capture.h"
#include "settings_test_support.h"

namespace Mirn::Config {
namespace {

using TestUtil::ConfigDoc;
using TestUtil::LogCapture;

// A row of the table that the tests below loop over. Each enumeration is a type of its own, so the
// row hides it: its descriptor sits behind a pointer, and its reader and writer behind function
// pointers that take plain int32_t numbers. The name, text and alias columns are written by hand
// and compared with the descriptor and with what the reader and writer do, so a change in the
// generated settings has to be repeated here.
struct EnumCase {
    const char* full_name;
    // The position in this list is the expected number, so a value has to stand at its number's
    // place: in "none mpegts" the word none is 0 and mpegts is 1.
    const char* names;  // in number order, blank separated
    // Null makes the tests expect that reading "last" fails and keeps the value. Otherwise it has
    // to equal the final word of names, which the first test checks.
    const char* last;   // the value "last" stands for, or null without the alias
    const reflection::EnumInfo* info;
    // The generated reader and writer, on the enumeration's 32-bit number.
    bool (*lookup)(config_setting_t*, const char*, int32_t*, bool);
    // The arguments after the name are value, default and flags. The tests use flags 1, which
    // leaves out a value equal to its default, and 3 and 0, which write it all the same.
    bool (*save)(config_setting_t*, const char*, int32_t, int32_t, int);
};

// Lookup and Save are template arguments, not function arguments, so the lambdas capture nothing
// and can turn into the plain function pointers of EnumCase. A lambda with a capture would not
// convert.
template <typename E, bool (*Lookup)(config_setting_t*, const char*, E*, bool),
          bool (*Save)(config_setting_t*, const char*, const E*, E, int)>
EnumCase enum_case(const char* full_name, const char* names, const char* last, const reflection::EnumInfo& info) {
    return {full_name, names, last, &info,
            [](config_setting_t* s, const char* name, int32_t* out, bool required) {
                // Starts from the caller's number, since the reader gets a pointer to this local
                // and the copy back happens whether it succeeds or not. That is how a failed
                // lookup leaves *out as it was, and how a reader that touched the value while
                // failing would be noticed.
                E value = static_cast<E>(*out);
                const bool ok = Lookup(s, name, &value, required);
                *out = static_cast<int32_t>(value);
                return ok;
            },
            [](config_setting_t* s, const char* name, int32_t value, int32_t default_value, int flags) {
                const E v = static_cast<E>(value);
                return Save(s, name, &v, static_cast<E>(default_value), flags);
            }};
}

// Pastes snake into three generated names, so one row binds reader, writer and descriptor of the
// same enumeration: ndi_quality gives lookup_enum_ndi_quality, save_enum_ndi_quality and
// detail::kEnumInfo_ndi_quality. A wrong Type does not compile, as the function signatures carry
// it.
#define PV_ENUM(Type, snake, full, names, last) \
    enum_case<Type, &lookup_enum_##snake, &save_enum_##snake>(full, names, last, detail::kEnumInfo_##snake)

// Texts, order and aliases as the settings files have them.
const std::vector<EnumCase>& all_enums() {
    static const std::vector<EnumCase> cases = {
        PV_ENUM(RtpMux, rtp_mux, "Mirn::Config::RtpMux", "none mpegts", "mpegts"),
        PV_ENUM(VideoTestSrcPattern, video_test_src_pattern, "Mirn::Config::VideoTestSrcPattern",
                "smpte snow black white red green blue checkers1 checkers2 checkers4 checkers8 circular blink smpte75 "
                "zone_plate gamut chroma_zone_plate solid_color ball smpte100 bar pinwheel spokes gradient colors",
                "colors"),
        PV_ENUM(GstreamerType, gstreamer_type, "Mirn::Config::GstreamerType",
                "pipeline rtp rtsp screencap srt video_test_src", "video_test_src"),
        PV_ENUM(GstreamerCameraControlType, gstreamer_camera_control_type, "Mirn::Config::GstreamerCameraControlType",
                "none the_imaging_source", "the_imaging_source"),
        PV_ENUM(Mirn::VideoCaptureFormat, video_capture_format, "Mirn::VideoCaptureFormat",
                "rgb bgr yuv nv12 yuyv uyvy raw mono16 raw16 mono8 raw10 rgba v210 bgra argb uyyvyy invalid", nullptr),
        PV_ENUM(PanoramaVideoStreamCaptureVideoType, panorama_video_stream_capture_video_type,
                "Mirn::Config::PanoramaVideoStreamCaptureVideoType",
                "unspecified gstreamer ids ffmpeg clone dshow ndi v4l2 raw_recording nvdec spinnaker virtual_camera "
                "video_composition image spout gig_e usb3 argus open_vr lltp plugin encoder_test rtsp rtp lucid",
                nullptr),
        PV_ENUM(GeneratorType, generator_type, "Mirn::Config::GeneratorType", "plasma warehouse shadertoy", "shadertoy"),
        PV_ENUM(DShowMode, d_show_mode, "Mirn::Config::DShowMode", "capture preview", "preview"),
        PV_ENUM(NdiQuality, ndi_quality, "Mirn::Config::NdiQuality", "lowest highest", "highest"),
        PV_ENUM(GenicamSyncMethod, genicam_sync_method, "Mirn::Config::GenicamSyncMethod",
                "none poll_from_device get_from_master", "get_from_master"),
        PV_ENUM(GigECaptureType, gig_e_capture_type, "Mirn::Config::GigECaptureType", "socket pcap mirn_filter_driver",
                "mirn_filter_driver"),
        PV_ENUM(GigEAccessMode, gig_e_access_mode, "Mirn::Config::GigEAccessMode", "exclusive monitor", "monitor"),
        PV_ENUM(ArgusAeAntibandingMode, argus_ae_antibanding_mode, "Mirn::Config::ArgusAeAntibandingMode",
                "off auto manual50_hz manual60_hz", "manual60_hz"),
        PV_ENUM(ArgusAwbMode, argus_awb_mode, "Mirn::Config::ArgusAwbMode",
                "off auto incandescent fluorescent warm_fluorescent daylight cloudy_daylight twilight shade manual",
                "manual"),
        PV_ENUM(ArgusDenoiseMode, argus_denoise_mode, "Mirn::Config::ArgusDenoiseMode", "off fast high_quality",
                "high_quality"),
        PV_ENUM(ArgusEdgeEnhanceMode, argus_edge_enhance_mode, "Mirn::Config::ArgusEdgeEnhanceMode",
                "off fast high_quality", "high_quality"),
        PV_ENUM(FilterType, filter_type, "Mirn::Config::FilterType",
                "sharpen blur_with_edges blur bilateral mean motion_blur", "motion_blur"),
        PV_ENUM(BlurKernel, blur_kernel, "Mirn::Config::BlurKernel",
                "box3 box5 box7 box9 box15 gaussian3 gaussian5 gaussian7 gaussian9 gaussian15", "gaussian15"),
        PV_ENUM(Mirn::ColorFormat, color_format, "Mirn::ColorFormat",
                "y_cb_cr_sd_reduced y_cb_cr_sd_full y_cb_cr_hd_reduced y_cb_cr_hd_full", "y_cb_cr_hd_full"),
        PV_ENUM(BayerPattern, bayer_pattern, "Mirn::Config::BayerPattern", "type1 type2 type3", "type3"),
        PV_ENUM(Mono8ColorMode, mono8_color_mode, "Mirn::Config::Mono8ColorMode", "gray heat", "heat"),
        PV_ENUM(Raw10ColorMode, raw10_color_mode, "Mirn::Config::Raw10ColorMode",
                "curve reinhart range_repeat histogram", "histogram"),
        PV_ENUM(NvdecCodec, nvdec_codec, "Mirn::Config::NvdecCodec", "h264 h265 m_j_p_e_g", "m_j_p_e_g"),
        PV_ENUM(ExposureAlgoMode, exposure_algo_mode, "Mirn::Config::ExposureAlgoMode",
                "exposure_algo_disabled manual average", "average"),
        PV_ENUM(Mirn::StereoEye, stereo_eye, "Mirn::StereoEye", "both left right none", "none"),
        PV_ENUM(PanoramaVideoStreamType, panorama_video_stream_type, "Mirn::Config::PanoramaVideoStreamType", "video",
                nullptr),
        PV_ENUM(GpuAutoQuality, gpu_auto_quality, "Mirn::Config::GpuAutoQuality", "low medium high ultra_high",
                nullptr),
        PV_ENUM(ModelGeometryType, model_geometry_type, "Mirn::Config::ModelGeometryType", "model box sphere quad",
                nullptr),
        PV_ENUM(MatteKeyType, matte_key_type, "Mirn::Config::MatteKeyType", "none video image", "image"),
        PV_ENUM(Mirn::GeometryType, geometry_type, "Mirn::GeometryType", "sphere gpu_auto auto model external", nullptr),
        PV_ENUM(Mirn::VideoStereoMode, video_stereo_mode, "Mirn::VideoStereoMode",
                "mono up_down down_up left_right right_left", "right_left"),
        PV_ENUM(Mirn::VideoMonoUseEye, video_mono_use_eye, "Mirn::VideoMonoUseEye", "left right", "right"),
        PV_ENUM(EquirectangularVideoProjection, equirectangular_video_projection,
                "Mirn::Config::EquirectangularVideoProjection", "equirect360 equirect180 cubemap3x2", "cubemap3x2"),
        PV_ENUM(ViewFixedMode, view_fixed_mode, "Mirn::Config::ViewFixedMode", "pixels percent", "percent"),
        PV_ENUM(ViewFixedPercentPosMode, view_fixed_percent_pos_mode, "Mirn::Config::ViewFixedPercentPosMode",
                "center top_left_corner", "top_left_corner"),
        PV_ENUM(ViewFixedPercentSizeMode, view_fixed_percent_size_mode, "Mirn::Config::ViewFixedPercentSizeMode",
                "fill fit stretch width height", "height"),
        PV_ENUM(RotationSetting, rotation_setting, "Mirn::Config::RotationSetting",
                "zero ninety hundred_eighty two_hundred_seventy", "two_hundred_seventy"),
        PV_ENUM(PanoramaVideoType, panorama_video_type, "Mirn::Config::PanoramaVideoType",
                "panorama_video_config equirectangular_video_config flat_video_config", nullptr),
    };
    return cases;
}

// Splits at white space, and runs of it give no empty words. The lists can therefore be joined
// from several literals, as long as each one but the final ends in a blank.
std::vector<std::string> words(const char* text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Numbers count from 0 in text order; only the pixel format's "invalid" is -1.
int32_t expected_code(const EnumCase& c, size_t index) {
    // "invalid" is the 17th word of that row, hence index 16. A new format placed before it moves
    // it to 17, and this number has to move along.
    return std::string(c.full_name) == "Mirn::VideoCaptureFormat" && index == 16 ? -1 : static_cast<int32_t>(index);
}

std::string member_text(ConfigDoc& doc, const char* name) {
    const char* text = nullptr;
    return config_setting_lookup_string(doc.root(), name, &text) ? text : "<none>";
}

TEST(PanoramaVideoEnums, ThirtyEightWithTheirTextsNumbersAndAliases) {
    ASSERT_EQ(all_enums().size(), 38u);
    int32_t with_alias = 0;
    for (const EnumCase& c : all_enums()) {
        SCOPED_TRACE(c.full_name);
        EXPECT_STREQ(c.info->full_name, c.full_name);
        const std::vector<std::string> names = words(c.names);
        // Has to stop here on a mismatch, because the loop below indexes the descriptor's names
        // and codes up to the length of the table's list.
        ASSERT_EQ(c.info->count, static_cast<int32_t>(names.size()));
        with_alias += c.last != nullptr;
        for (size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            EXPECT_EQ(c.info->names[i], names[i]);
            EXPECT_EQ(c.info->codes[i], expected_code(c, i));
            // Read back from its text, written back as the same text.
            ConfigDoc doc("v : \"" + names[i] + "\";");
            int32_t value = 1000;
            EXPECT_TRUE(c.lookup(doc.root(), "v", &value, true));
            EXPECT_EQ(value, expected_code(c, i));
            ConfigDoc out;
            EXPECT_TRUE(c.save(out.root(), "w", value, value, 3));
            EXPECT_EQ(member_text(out, "w"), names[i]);
        }
        // "last" stands for the final value where the enumeration has the alias, and is never written.
        ConfigDoc doc("v : \"last\";");
        // The enumerations with the alias have at least two values, so the first number differs
        // from the one "last" stands for and the change is visible.
        const int32_t first = expected_code(c, 0);
        int32_t value = first;
        EXPECT_EQ(c.lookup(doc.root(), "v", &value, false), c.last != nullptr);
        // BlurKernel has ten texts, so "last" reads as 9. GpuAutoQuality has no alias, so its
        // value stays at the 0 it started with.
        EXPECT_EQ(value, c.last ? expected_code(c, names.size() - 1) : first);
        if (c.last) {
            EXPECT_EQ(names.back(), c.last);
            ConfigDoc out;
            EXPECT_TRUE(c.save(out.root(), "w", value, first, 1));
            EXPECT_EQ(member_text(out, "w"), c.last);
        }
    }
    EXPECT_EQ(with_alias, 31);
}

TEST(PanoramaVideoEnums, UnmatchedTextsKeepTheValueAndSpeakOnlyWhenRequired) {
    for (const EnumCase& c : all_enums()) {
        SCOPED_TRACE(c.full_name);
        const std::vector<std::string> names = words(c.names);
        // The final value rather than the first, so a reader that falls back to the first one is
        // noticed. For a single-value enumeration the two are the same.
        const int32_t held = expected_code(c, names.size() - 1);
        // Another letter case, a leading blank, a number, a missing member.
        ConfigDoc doc("upper : \"" + std::string(1, static_cast<char>(names[0][0] - 32)) + names[0].substr(1) +
                      "\"; blank : \" " + names[0] + "\"; number : 0;");
        // The "upper" text comes from taking 32 off the first letter, so none turns into None;
        // that needs every first text to start with a lower-case ASCII letter. The member "number"
        // exists but is no string, and "missing" does not exist at all.
        for (const char* member : {"upper", "blank", "number", "missing"}) {
            SCOPED_TRACE(member);
            LogCapture log;
            int32_t value = held;
            EXPECT_FALSE(c.lookup(doc.root(), member, &value, false));
            EXPECT_EQ(value, held);
            EXPECT_EQ(log.count(""), 0) << log.dump();
        }
        // Required: the text is named with every value, ", last" ending the list where it applies.
        std::string possible;
        // For RtpMux this builds "none, mpegts", and the next line makes it "none, mpegts, last".
        for (const std::string& n : names) possible += (possible.empty() ? "" : ", ") + n;
        if (c.last) possible += ", last";
        LogCapture log;
        int32_t value = held;
        EXPECT_FALSE(c.lookup(doc.root(), "blank", &value, true));
        EXPECT_TRUE(log.has(" " + names[0] + " did not match any value in enum " + c.full_name + " possible values are " +
                                possible,
                            "error"))
            << log.dump();
        log.clear();
        EXPECT_FALSE(c.lookup(doc.root(), "missing", &value, true));
        EXPECT_FALSE(c.lookup(doc.root(), "number", &value, true));
        EXPECT_EQ(log.count(std::string("Failed to find field missing of type ") + c.full_name, "warn"), 1) << log.dump();
        EXPECT_EQ(log.count(std::string("Failed to find field number of type ") + c.full_name, "warn"), 1) << log.dump();
        EXPECT_EQ(value, held);
    }
}

TEST(PanoramaVideoEnums, ADefaultValueIsLeftOutOnlyWhenDefaultsAreSkipped) {
    for (const EnumCase& c : all_enums()) {
        SCOPED_TRACE(c.full_name);
        // Passed as both value and default in the three saves, which differ in their flags alone.
        // Each save returns true, also the one that writes nothing.
        const int32_t v = expected_code(c, 0);
        ConfigDoc doc;
        EXPECT_TRUE(c.save(doc.root(), "skipped", v, v, 1));
        EXPECT_TRUE(c.save(doc.root(), "all", v, v, 3));
        EXPECT_TRUE(c.save(doc.root(), "document", v, v, 0));
        EXPECT_EQ(member_text(doc, "skipped"), "<none>");
        EXPECT_EQ(member_text(doc, "all"), words(c.names)[0]);
        EXPECT_EQ(member_text(doc, "document"), words(c.names)[0]);
    }
}

TEST(PanoramaVideoEnumsDeathTest, AValueOutsideTheEnumerationIsFatalWhenWritten) {
    ConfigDoc doc;
    // NdiQuality has the numbers 0 and 1, so 7 has no text to write.
    const NdiQuality outside = static_cast<NdiQuality>(7);
    // The statement runs in a child process, so the signal ends that process and not the test run.
    // The message is matched as a regular expression against what the child wrote to stderr.
    EXPECT_EXIT(save_enum_ndi_quality(doc.root(), "q", &outside, NdiQuality::highest, 3),
                testing::KilledBySignal(SIGTRAP), "Invalid enum value");
}

}  // namespace
}  // namespace Mirn::Config
