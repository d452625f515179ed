// The reading, writing and comparing rules of the raw recorder, PID, bandwidth-control, encoder,
// real-time audio, flexbox, alignment and SRT records, case by case from their settings text.

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <string>
#include <vector>

#include "generated_settings/alignment_settings.h"
#include "generated_settings/audio_encoder_settings.h"
#include "generated_settings/bandwidth_control_settings.h"
#include "generated_settings/flexbox_settings.h"
#include "generated_settings/network_manager_settings.h"
#include "generated_settings/pid_settings.h"
#include "generated_settings/raw_recorder_settings.h"
#include "generated_settings/realtime_audio_settings.h"
#include "generated_settings/srt_settings.h"
#include "generated_settings/video_encoder_settings_nvmedia.h"
#include "generated_settings/video_encoder_settings_tegra.h"
#include "streaming_settings_text_cases.h"

namespace Mirn::Config {
namespace {

using TestUtil::changed_fields;
using TestUtil::check_texts;
using TestUtil::from_text;
using TestUtil::LogCapture;
using TestUtil::to_text;
using Names = std::vector<std::string>;

// Each row of check_texts gives the members to read, a predicate on the resulting record, and the
// text expected when only changed fields are written back. An empty third column therefore means
// that the record ended up equal to its defaults. Some rows add a message that has to appear in
// the log.
TEST(RawRecorderSettingsRules, ReadingAndWriting) {
    check_texts<RawRecorderSettings>({
        {"", [](const RawRecorderSettings& r) {
             // Spells the defaults out as numbers. Comparing with a default-constructed record
             // would still pass if a default were changed by mistake.
             return r.rec_path.empty() && r.headroom_mb == 2048 && r.size_limit_mb == -1 && r.time_limit_sec == -1 &&
                    !r.use_ring_buffer && !r.time_based_ring_buffer && r.size_based_ring_buffer && r.frameskip == 0;
         },
         ""},
        {"frameskip = 2;",
         [](const RawRecorderSettings& r) {
             // Starts from the defaults, changes one field and compares whole records, which also
             // shows that reading frameskip left the other fields alone.
             RawRecorderSettings e;
             e.frameskip = 2;
             return r == e;
         },
         "frameskip = 2;"},
        {"size_limit_mb = \"100\";", [](const RawRecorderSettings& r) { return r.size_limit_mb == -1; }, ""},
    });
    check_texts<RawRecorderRemoteSettings>({
        {"", [](const RawRecorderRemoteSettings& r) {
             // Checks only the defaults that are not false, zero or empty, the ones a merely
             // zeroed record would get wrong.
             return r.raw_rec_create_new_folder && r.raw_rec_size_based && r.raw_rec_ring_buffer_size_mb == 1024 &&
                    r.raw_rec_ring_buffer_limit_sec == 300;
         },
         ""},
    });

    // As a member of an entity's settings: a member that is no group keeps every field.
    LogCapture log;
    // The member exists but is the number 5, so the reader finds the name and then has to refuse
    // its kind.
    TestUtil::ConfigDoc doc("entity = { raw_recorder_settings = 5; };");
    RawRecorderSettings r;
    // Set to 3 and not left at 0, so that a field that was kept can be told from one that was
    // reset to its default.
    r.frameskip = 3;
    // The last argument marks the member as optional, yet a member of the wrong kind is still
    // reported, as a warning, and the call returns false.
    EXPECT_FALSE(lookup_struct_raw_recorder_settings(doc.at("entity"), "raw_recorder_settings", &r, false));
    EXPECT_TRUE(log.has("Setting raw_recorder_settings is not a group", "warn")) << log.dump();
    EXPECT_EQ(r.frameskip, 3);
    EXPECT_EQ(r.headroom_mb, 2048);
    // Written with only changed fields, an all-default member leaves no group behind.
    EXPECT_TRUE(save_struct_raw_recorder_settings(doc.at("entity"), "raw_recorder_settings", &r, RawRecorderSettings(), 1));
    // The save has replaced the number 5 with a real group. Only frameskip differs from the
    // defaults passed in (3 against 0), so it is the field that has to be found there.
    EXPECT_NE(doc.at("entity.raw_recorder_settings.frameskip"), nullptr);
    r = {};
    // The group from the previous save is still in the document. Saving a record that equals its
    // defaults has to remove it, as the null lookup below shows; leaving it would bring frameskip
    // = 3 back at the next reading.
    EXPECT_TRUE(save_struct_raw_recorder_settings(doc.at("entity"), "raw_recorder_settings", &r, RawRecorderSettings(), 1));
    EXPECT_EQ(doc.at("entity.raw_recorder_settings"), nullptr);

    RawRecorderSettings a, b;
    a.rec_path = "/rec";
    a.frameskip = 1;
    // The names follow the record's field order, so rec_path comes before frameskip, and fields
    // that are equal are not listed.
    EXPECT_EQ(changed_fields(a, b), (Names{"rec_path", "frameskip"}));
    b = {};
    b.headroom_mb = 10;
    EXPECT_EQ(changed_fields(b, RawRecorderSettings()), (Names{"headroom_mb"}));
}

TEST(PidSettingsRules, ReadingAndWriting) {
    check_texts<PidSettings>({
        {"pid_p = 0.5;",
         [](const PidSettings& p) {
             // The f suffixes are needed: 0.001 as a double is not the same number as 0.001f, and
             // comparing the float field with the double would be false.
             return p.target == 100.0f && p.pid_p == 0.5f && p.pid_i == 0.001f && p.pid_d == 0.000001f &&
                    p.pid_state_clamp_low == 0.0f && p.pid_state_clamp_high == 500.0f;
         },
         "pid_p = 0.5;"},
        // An integer is no float: the set point keeps its default.
        {"target = 7;", [](const PidSettings& p) { return p.target == 100.0f; }, ""},
    });
    // A NaN differs from a number but not from its own copy (a record must equal its copy).
    PidSettings nan;
    // By IEEE rules NaN is unequal even to itself, so a plain == on the fields would report a
    // difference between a record and its own copy. The two checks below require the comparison to
    // treat that case as equal.
    nan.pid_d = NAN;
    EXPECT_EQ(changed_fields(nan, PidSettings()), (Names{"pid_d"}));
    EXPECT_TRUE(changed_fields(nan, nan).empty());
}

TEST(BandwidthControlRules, ReadingAndWriting) {
    using B = StreamerBandwidthControlSettings;
    check_texts<B>({
        {"use_fec = true;",
         [](const B& b) {
             // Equality with e alone could not reveal wrong level defaults, since e would carry
             // the same ones. The medium and low values are therefore checked as numbers too.
             B e;
             e.use_fec = true;
             return b == e && b.medium.max_packets_size == 512 && b.low.resolution_scale == 0.25f;
         },
         "use_fec = true;"},
        {"medium = 3; low = { frames_to_skip = 5; };",
         [](const B& b) {
             // A level that cannot be read keeps the defaults of its own place, 512, 0.5 and 1 for
             // medium, and not those of a tuning record standing alone, which are 1400, 1.0 and 0.
             // The low level after it is still read, and only that one is written back.
             return b.medium == B().medium && b.medium.max_packets_size == 512 && b.medium.resolution_scale == 0.5f &&
                    b.medium.frames_to_skip == 1 && b.low.frames_to_skip == 5;
         },
         "low = { frames_to_skip = 5; };", "Setting medium is not a group"},
        // Integers and floats are not converted; the key keeps its own spelling.
        {"fec_amount = 1; high = { max_packets_size = 900.0; }; round_trip_derivative_penalty = 0.5;",
         [](const B& b) { return b == B(); }, ""},
        {"round_trip_derivative_penelty = 0.5;",
         [](const B& b) { return b.round_trip_derivative_penelty == 0.5f; }, "round_trip_derivative_penelty = 0.5;"},
    });

    // A non-finite amount is written as its default; it differs from every number.
    B nan;
    // The next three checks belong together: the short text leaves the amount out, the full text
    // holds the default 0.0, and the comparison still names the field. A record can thus differ
    // from its defaults although its short text is empty.
    nan.fec_amount = NAN;
    TestUtil::expect_same_settings("config = { };", to_text(nan, false));
    EXPECT_EQ(from_text<B>(to_text(nan, true)).fec_amount, 0.0f);
    EXPECT_EQ(changed_fields(nan, B()), (Names{"fec_amount"}));

    // The default high level written as a level of its own, against the level's own defaults.
    TestUtil::expect_same_settings(
        "config = { bandwidth_factor_pid = { target = 0.0; pid_p = 0.0005; pid_state_clamp_high = 2000.0; };"
        "bytes_in_flight_pid = { target = 0.1; pid_p = 0.0; pid_i = 50.0; pid_d = 0.0; pid_state_clamp_high = 2000.0; };"
        "switch_down_region = 4.0; switch_down_region_time = 2.0; switch_up_region = 0.0; };",
        to_text(B().high, false));

    // Level changes are listed after the top-level fields, nested changes by their own names.
    B changed;
    // The fields are changed in another order than they are reported, so the expected list shows
    // the order of the comparison and not that of the assignments.
    changed.low.bytes_in_flight_pid.pid_i = 1.0f;
    changed.enable = false;
    changed.high.frames_to_skip = 4;
    // frames_to_skip comes from the high level and pid_i from a PID inside the low one. The names
    // carry no path, so the list alone does not tell which level a change belongs to.
    EXPECT_EQ(changed_fields(changed, B()), (Names{"enable", "frames_to_skip", "pid_i"}));
}

TEST(EncoderSettingsRules, NvMediaAndTegra) {
    using N = NvMediaEncoderSettings;
    // The casts to int32_t pin the numeric values of enumerators as well as their names, so
    // inserting a value in the middle of the enumeration would fail here.
    check_texts<N>({
        {"level_h264 = \"h264_1b\";", [](const N& n) { return static_cast<int32_t>(n.level_h264) == 2; },
         "level_h264 = \"h264_1b\";"},
        {"level_h264 = \"H264_1B\"; profile_h264 = \"last\";",
         [](const N& n) {
             // Names are matched with their case, so "H264_1B" is unknown and the level stays at
             // its default. "last" is accepted as a name for the highest value and is written back
             // under that value's real name, here "high444".
             return n.level_h264 == MirnNvMediaLevelH264::auto_ && n.profile_h264 == MirnNvMediaProfileH264::high444;
         },
         "profile_h264 = \"high444\";"},
        {"ultra_fast_encode = false;", [](const N& n) { return !n.ultra_fast_encode; }, "ultra_fast_encode = false;"},
        {"instance_id = \"last\"; level_h265 = \"last\";",
         [](const N& n) {
             // For the instance id, "last" lands on auto, which is not the default "instance0", so
             // it has to be written. For the H.265 level it lands on 13, written as "hevc_62".
             return n.instance_id == MirnNvMediaEncoderInstanceId::auto_ &&
                    static_cast<int32_t>(n.level_h265) == 13;
         },
         "instance_id = \"auto\"; level_h265 = \"hevc_62\";"},
    });
    // The level reader of its own, asked for a required value.
    LogCapture log;
    TestUtil::ConfigDoc doc("a = { level = \"h264_9\"; };");
    // Starts at a value that is not the default, so the check after the failed lookup can tell
    // "left untouched" from "reset to auto".
    MirnNvMediaLevelH264 level = MirnNvMediaLevelH264::h264_2;
    // With the last argument true the value is required, and an unknown name is logged as an error
    // that lists the accepted names. The same lookup with false, further down, fails just as well
    // but logs nothing.
    EXPECT_FALSE(lookup_enum_mirn_nv_media_level_h264(doc.at("a"), "level", &level, true));
    EXPECT_EQ(level, MirnNvMediaLevelH264::h264_2);
    EXPECT_TRUE(log.has("h264_9 did not match any value in enum Mirn::Config::MirnNvMediaLevelH264 possible values "
                        "are auto, h264_1, h264_1b, h264_11, h264_12, h264_13, h264_2, h264_21, h264_22, h264_3, "
                        "h264_31, h264_32, h264_4, h264_41, h264_42, h264_5, h264_51, h264_52, last",
                        "error"))
        << log.dump();
    // Drops the error of the first lookup; otherwise the check for an empty log would find it.
    log.clear();
    EXPECT_FALSE(lookup_enum_mirn_nv_media_level_h264(doc.at("a"), "level", &level, false));
    EXPECT_TRUE(log.entries().empty()) << log.dump();

    using T = TegraEncoderSettings;
    check_texts<T>({
        {"profile_h265 = \"main10\";",
         [](const T& t) {
             // One field is changed by the text, and the other two must still have their defaults.
             // Fields that are read do not disturb the ones that are absent.
             return t.tegra_hw_preset == V4l2HwPresetType::ultra_fast && t.profile_h264 == V4l2H264Profile::baseline &&
                    t.profile_h265 == V4l2H265Profile::main10;
         },
         "profile_h265 = \"main10\";"},
        {"tegra_hw_preset = \"last\";", [](const T& t) { return t.tegra_hw_preset == V4l2HwPresetType::slow; },
         "tegra_hw_preset = \"slow\";"},
        {"tegra_hw_preset = \"disable\";",
         [](const T& t) { return static_cast<int32_t>(t.tegra_hw_preset) == 0; }, "tegra_hw_preset = \"disable\";"},
        // "auto" names an NvMedia profile only.
        {"profile_h264 = \"auto\";", [](const T& t) { return t.profile_h264 == V4l2H264Profile::baseline; }, ""},
    });
}

TEST(RealtimeAudioRules, EncoderSettings) {
    using E = RealtimeAudioEncoderSettings;
    // The value names must match to the character: leaving out the underscores or adding a
    // trailing space gives the default. "last" is valid for the mode but stands for v_b_r, which
    // is the default already, so nothing is written back for it.
    check_texts<E>({
        {"period = \"period_480\";", [](const E& e) { return e == E(); }, ""},
        {"period = \"p_e_r_i_o_d_480 \";", [](const E& e) { return e == E(); }, ""},
        {"period = \"p_e_r_i_o_d_960\";", [](const E& e) { return static_cast<int32_t>(e.period) == 5; },
         "period = \"p_e_r_i_o_d_960\";"},
        {"mode = \"last\";", [](const E& e) { return e.mode == AudioEncodeMode::v_b_r; }, ""},
        {"mode = \"c_b_r\";", [](const E& e) { return e.mode == AudioEncodeMode::c_b_r; }, "mode = \"c_b_r\";"},
        {"bitrate = 32000;",
         [](const E& e) {
             return e.bitrate == 32000 && e.period == RealtimeAudioSamplePeriod::p_e_r_i_o_d_480 &&
                    e.mode == AudioEncodeMode::v_b_r;
         },
         "bitrate = 32000;"},
    });
}

TEST(RealtimeAudioRules, LinkSettings) {
    using A = RealtimeAudioSettings;
    check_texts<A>({
        {"audio_processor_settings = { noise_suppression_level = \"last\"; echo_cancellation_level = \"loud\"; };",
         [](const A& a) {
             // The two fields of the nested group are judged separately. "last" becomes very_high,
             // while the unknown "loud" leaves the echo level at moderate, so the group is written
             // back with the first field only.
             return a.audio_processor_settings.noise_suppression_level ==
                        AudioProcessingNoiseSuppressionLevel::very_high &&
                    a.audio_processor_settings.echo_cancellation_level ==
                        AudioProcessingEchoCancellationLevel::moderate;
         },
         "audio_processor_settings = { noise_suppression_level = \"very_high\"; };"},
        {"device = \"Mic\"; capture_source = \"ethernet\";",
         [](const A& a) {
             // A string where a group belongs leaves the device at its defaults and is logged, but
             // it does not stop the reading: capture_source, which comes later in the text, still
             // takes effect.
             return a.device == RealtimeAudioDevice() && a.device.description == "None" &&
                    a.capture_source == AudioCaptureSource::ethernet;
         },
         "capture_source = \"ethernet\";", "Setting device is not a group"},
        // Processing with another period than 480 frames is the link's concern, not the record's.
        {"encoder_settings = { period = \"p_e_r_i_o_d_512\"; };",
         [](const A& a) {
             return a.enable_audio_processing && a.encoder_settings.period == RealtimeAudioSamplePeriod::p_e_r_i_o_d_512;
         },
         "encoder_settings = { period = \"p_e_r_i_o_d_512\"; };"},
        {"output_volume = 0.5; outputVolume = 1;", [](const A& a) { return a.outputVolume == 1.0f; }, ""},
        {"outputVolume = 0.5;", [](const A& a) { return a.outputVolume == 0.5f; }, "outputVolume = 0.5;"},
    });
}

TEST(FlexboxRules, ReadingWritingAndComparing) {
    using F = FlexboxData;
    check_texts<F>({
        {"justification = \"last\"; rot = \"last\"; direction = \"vertical\";",
         [](const F& f) {
             // Three outcomes in one row: the last justification is also the default and so is not
             // written, the last rotation is written by its real name, and the unknown direction
             // falls back to row.
             return f.justification == FlexJustification::space_around &&
                    f.rot == RotationSetting::two_hundred_seventy && f.direction == FlexDirection::row;
         },
         "rot = \"two_hundred_seventy\";"},
        {"max_height = 0.0;", [](const F& f) { return f.max_height == 0.0f; }, "max_height = 0.0;"},
        {"width = 50;", [](const F& f) { return f.width == 0.0f; }, ""},
        {"width = 50.0; align_items = \"baseline\"; position = \"absolute\";",
         [](const F& f) {
             return f.width == 50.0f && f.align_items == FlexAlignItems::baseline &&
                    f.position == FlexPositioning::absolute;
         },
         "align_items = \"baseline\"; position = \"absolute\"; width = 50.0;"},
    });
    // mirror is set before flex_grow, yet the expected list has flex_grow first, because the
    // comparison goes by the order of the fields in the record.
    F a;
    a.mirror = true;
    a.flex_grow = 2.0f;
    EXPECT_EQ(changed_fields(a, F()), (Names{"flex_grow", "mirror"}));
}

TEST(AlignmentRules, ListsAndComparison) {
    check_texts<AlignmentMessage>({
        {"alignmentData = [ ];", [](const AlignmentMessage& m) { return m.alignmentData.empty(); }, "",
         "Setting alignmentData is not a vector"},
        {"alignmentData = ( { name = \"rear\"; }, 7, { id = 4; } );",
         [](const AlignmentMessage& m) {
             // The number 7 is not a group, but it still takes its place in the list as a default
             // entry, so the third element stays third. On writing, that entry becomes an empty
             // group, which keeps the positions through the next reading.
             return m.alignmentData.size() == 3 && m.alignmentData[0].name == "rear" && m.alignmentData[0].id == 0 &&
                    m.alignmentData[1].name.empty() && m.alignmentData[1].id == 0 && m.alignmentData[2].id == 4;
         },
         "alignmentData = ( { name = \"rear\"; }, { }, { id = 4; } );"},
    });
    AlignmentMessage two, other;
    // Both lists have two entries and differ only in the id of the second, 2 against 3. Lists of
    // equal length are compared entry by entry, so the report names the inner field.
    two.alignmentData = {{"a", 1}, {"b", 2}};
    other.alignmentData = {{"a", 1}, {"b", 3}};
    EXPECT_EQ(changed_fields(two, other), (Names{"id"}));
    // The remaining entry equals the first one of the other list, so only the lengths differ. In
    // that case the list itself is reported and its entries are not.
    other.alignmentData.resize(1);
    EXPECT_EQ(changed_fields(two, other), (Names{"alignmentData"}));
}

TEST(SrtSettingsRules, FieldsStandInTheCaptureGroup) {
    TestUtil::ConfigDoc doc("capture = { type = \"srt\"; connection_mode = \"listener\"; listen_port = 9000; };");
    SrtSettings srt;
    // The fields are read directly from the capture group, with no group of their own around them.
    // The "type" member beside them belongs to the capture and does not disturb the reading.
    ASSERT_TRUE(lookup_struct_srt_settings(doc.at("capture"), "", &srt, false));
    EXPECT_EQ(srt.connection_mode, SrtConnectionMode::listener);
    EXPECT_EQ(srt.server_uri, "127.0.0.1:8888");
    EXPECT_EQ(srt.local_address, "127.0.0.1");
    EXPECT_EQ(srt.listen_port, 9000);

    // Written back into the capture group beside its other members; the defaults add nothing.
    TestUtil::ConfigDoc out("capture = { type = \"srt\"; };");
    // Only the two values that differ from the defaults are added, and the existing "type" has to
    // survive the save.
    ASSERT_TRUE(save_struct_srt_settings(out.at("capture"), "", &srt, SrtSettings(), 1));
    TestUtil::expect_same_settings(
        "capture = { type = \"srt\"; connection_mode = \"listener\"; listen_port = 9000; };", out.text());
    TestUtil::ConfigDoc untouched("capture = { type = \"srt\"; };");
    const SrtSettings defaults;
    // Success does not mean that something was written: with an all-default record the call
    // returns true and the group stays as it was.
    ASSERT_TRUE(save_struct_srt_settings(untouched.at("capture"), "", &defaults, SrtSettings(), 1));
    TestUtil::expect_same_settings("capture = { type = \"srt\"; };", untouched.text());

    check_texts<SrtSettings>({
        {"key_length = \"last\";", [](const SrtSettings& s) { return s.key_length == SrtKeyLength::length32; },
         "key_length = \"length32\";"},
        {"listen_port = \"9000\";", [](const SrtSettings& s) { return s.listen_port == 8888; }, ""},
    });
}

TEST(SrtSettingsRules, PassphraseIsNeverLogged) {
    const std::string secret = "correct-horse-battery-staple";
    // Has to exist before the first read, so that the messages of all the steps below are
    // collected.
    LogCapture log;
    // Read, written and compared, with every kind of malformed neighbour around it.
    const SrtSettings srt = from_text<SrtSettings>("config = { key_length = \"length24\"; key = \"" + secret +
                                                   "\"; listen_port = \"x\"; connection_mode = 4; stream_id = 1.5; };");
    // The wrong kinds of the neighbouring members must not keep the key from being read. It also
    // shows that the value really was in the record while those messages were logged.
    EXPECT_EQ(srt.key, secret);
    // The closing brace is missing, so parsing fails with the passphrase already in the text. A
    // message about a syntax error must not quote it.
    EXPECT_FALSE(SrtSettings::New::loadFromMemory(("config = { key = \"" + secret + "\" ").c_str()).hasValue());
    // "a" is a number, so the fields cannot be stored in it. This makes the save fail while it
    // holds a record with the passphrase set.
    TestUtil::ConfigDoc doc("a = 1;");
    EXPECT_FALSE(save_struct_srt_settings(doc.at("a"), "", &srt, SrtSettings(), 3));
    // Here the key itself has the wrong kind, an array around the string, and the field stays
    // empty.
    const SrtSettings bad = from_text<SrtSettings>("config = { key = [\"" + secret + "\"]; };");
    EXPECT_TRUE(bad.key.empty());
    // The result is of no interest; the call is made for whatever comparing might log about the
    // differing key.
    changed_fields(srt, SrtSettings());
    // The loop below would pass without checking anything if the log were empty, so at least one
    // message is required first.
    EXPECT_FALSE(log.entries().empty());
    for (const LogCapture::Entry& e : log.entries()) EXPECT_EQ(e.line.find(secret), std::string::npos) << e.line;
}

TEST(StreamingSettingsDeathTest, ValueOutsideItsEnumerationIsFatal) {
    NvMediaEncoderSettings n;
    // One past the highest level, since 13 is the number that "last" gives for this enumeration.
    n.level_h265 = static_cast<MirnNvMediaLevelH265>(14);
    // EXPECT_EXIT runs the statement in a child process, so the trap ends only that process. Both
    // the signal and the text on its error output have to match.
    EXPECT_EXIT(to_text(n, false), testing::KilledBySignal(SIGTRAP), "Invalid enum value");
    SrtSettings s;
    s.key_length = static_cast<SrtKeyLength>(4);
    // Writes with every field, where the case above writes changed fields only, so both ways of
    // writing are shown to stop at an invalid value.
    EXPECT_EXIT(to_text(s, true), testing::KilledBySignal(SIGTRAP), "Invalid enum value");
}

}  // namespace
}  // namespace Mirn::Config
