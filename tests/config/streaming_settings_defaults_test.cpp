// Defaults of the streaming, network and remote-protocol records, and the round trip of every
// one of them: each record at its defaults is written with every field and compared with the
// tables of defaults below (written out by hand as settings text), and each record with every
// field changed is written (changed fields only, and every field) and read back equal.

#include <gtest/gtest.h>

#include <functional>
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
#include "generated_settings/remote_entity_settings.h"
#include "generated_settings/srt_settings.h"
#include "generated_settings/stream_settings.h"
#include "generated_settings/video_encoder_settings_nvmedia.h"
#include "generated_settings/video_encoder_settings_tegra.h"
#include "settings_mutator.h"
#include "settings_test_support.h"
#include "settings_tree_compare.h"

namespace Mirn::Config {
namespace {

using TestUtil::from_text;
using TestUtil::to_text;

// ---- the tables of defaults, as settings text (members of "config") ----

const std::string kRawRecorder =
    "rec_path = \"\"; headroom_mb = 2048; size_limit_mb = -1; time_limit_sec = -1; use_ring_buffer = false;"
    "time_based_ring_buffer = false; size_based_ring_buffer = true; frameskip = 0;";
// Settings that travel as a group inside RawRecorderSetRecorderSettings, so this text serves
// twice: bare for the record itself, and wrapped in "remote_settings = { ... }" for the message
// that carries it.
const std::string kRawRecorderRemote =
    "default_recording_path = \"\"; raw_rec_create_new_folder = true; raw_rec_frameskip = 0;"
    "raw_rec_use_ring_buffer = false; raw_rec_time_based = false; raw_rec_size_based = true;"
    "raw_rec_ring_buffer_size_mb = 1024; raw_rec_ring_buffer_limit_sec = 300;";
// Includes its own quotation marks, so the tables below can append it straight after "uuid = " or
// "entity_uuid = " and get a complete string setting.
const std::string kNil = "\"00000000-0000-0000-0000-000000000000\"";
// Defaults of a PID record that stands alone. A tuning record built on its own uses this text for
// both of its PIDs, while the three levels inside the bandwidth-control record use kLevelPids
// instead.
const std::string kPid =
    "target = 100.0; pid_p = 0.0001; pid_i = 0.001; pid_d = 0.000001; pid_state_clamp_low = 0.0;"
    "pid_state_clamp_high = 500.0;";
// The two PID groups shared by the high, medium and low levels of kBandwidth. Each constant here
// that is built from others has to stand below them: strings in one source file are initialised
// from top to bottom, and one used too early would not yet hold its text.
const std::string kLevelPids =
    "bandwidth_factor_pid = { target = 0.0; pid_p = 0.0005; pid_i = 0.001; pid_d = 0.000001;"
    "    pid_state_clamp_low = 0.0; pid_state_clamp_high = 2000.0; };"
    "bytes_in_flight_pid = { target = 0.1; pid_p = 0.0; pid_i = 50.0; pid_d = 0.0;"
    "    pid_state_clamp_low = 0.0; pid_state_clamp_high = 2000.0; };";
// The levels share their PID values and differ in the rest: packet size goes 1400, 512, 256,
// resolution scale 1.0, 0.5, 0.25, and frames to skip 0, 1, 2. A time of -1.0 stands where high
// has its switch-up time and low its switch-down time. The key "round_trip_derivative_penelty" has
// to keep this spelling, because it is the name the record reads and writes.
const std::string kBandwidth =
    "enable = true; enable_auto_mode_switch = false; use_fec = false; disable_output = false;"
    "fec_min_extra_packets = 2; fec_amount = 0.0; dfec_bad_link_fade = 0.005; packet_loss_penalty_factor = 1.0;"
    "round_trip_derivative_penelty = 0.0003; round_trip_derivative_cutoff = 0.01; channel_usage_averaging = 0.05;"
    "use_redundancy_regulation = true; bandwidth_cutoff_for_max_channel_usage = 10.0;"
    "max_ms_behind_for_max_channel_usage = 35.0; target_usage_offset = 0.0;"
    "bytes_in_flight_pid_i_asymmetric_factor = 1.0;"
    "high = { max_packets_size = 1400; resolution_scale = 1.0; frames_to_skip = 0; " + kLevelPids +
    "    switch_down_region = 4.0; switch_down_region_time = 2.0; switch_up_region = 0.0;"
    "    switch_up_region_time = -1.0; };"
    "medium = { max_packets_size = 512; resolution_scale = 0.5; frames_to_skip = 1; " + kLevelPids +
    "    switch_down_region = 0.75; switch_down_region_time = 2.0; switch_up_region = 5.0;"
    "    switch_up_region_time = 2.0; };"
    "low = { max_packets_size = 256; resolution_scale = 0.25; frames_to_skip = 2; " + kLevelPids +
    "    switch_down_region = 0.0; switch_down_region_time = -1.0; switch_up_region = 1.0;"
    "    switch_up_region_time = 2.0; };";
// Used bare for LinkP2PSettings and as a group inside kLink. The square brackets matter: in
// libconfig they hold an array of scalars, while parentheses hold a list that may contain groups.
const std::string kP2p = "enable = true; stun_server = \"stun.l.google.com:19302\"; excluded_subnets = []; offer_local_addresses = false;";
// Also used both bare and inside kLink, so a changed default is edited here once and both
// comparisons follow.
const std::string kEncryption =
    "enable = false; private_key_path = \"\"; allowed_public_keys = []; internal_source_ip = \"\";"
    "internal_destination_ip = \"\";";
// The uuid of a default link is drawn anew; the table is compared with it set to nil.
const std::string kLink =
    "uuid = " + kNil + "; name = \"\"; mode = \"sender\"; receive_port = 47000; bind_ip = \"0.0.0.0\";"
    "bind_device = \"\"; destination_ip = \"127.0.0.1\"; destination_port = 47000; reverse = false;"
    "use_dynamic_bonding = false; group_fec_redundancy = 0; bonding_group = 0; bonding_packet_start_range = 0.0;"
    "bonding_packet_end_range = 1.0; encryption_settings = { " + kEncryption + " }; p2p_settings = { " + kP2p +
    " }; send_to_relay = false; is_relay_link = false; drop_outgoing_packets = false;";
// The string values are the enumerators' names as the writer spells them in lower case. The reader
// matches them exactly, so a table entry with other capitals would not describe what is written.
const std::string kNvMedia =
    "ultra_fast_encode = true; instance_id = \"instance0\"; encode_quality = \"l0\"; profile_h264 = \"auto\";"
    "profile_h265 = \"auto\"; level_h264 = \"auto\"; level_h265 = \"auto\";";
// Here the H.264 profile has a concrete default, "baseline", unlike the NvMedia table above, where
// both profiles default to "auto". The Tegra profiles do not accept "auto" at all.
const std::string kTegra = "tegra_hw_preset = \"ultra_fast\"; profile_h264 = \"baseline\"; profile_h265 = \"main\";";
// The underscores between the letters are part of the value names: "p_e_r_i_o_d_480" is what the
// writer produces, and "period_480" would not be recognised when read.
const std::string kAudioEncoder = "bitrate = 64000; period = \"p_e_r_i_o_d_480\"; mode = \"v_b_r\";";
const std::string kAudioDevice = "description = \"None\"; short_desc = \"None\"; id = \"\";";
const std::string kAudioProcessor =
    "echo_cancellation_level = \"moderate\"; noise_suppression_level = \"low\"; gain_control_compression_db = 0;";
// Nests the three tables above as groups. The key "outputVolume" is in camel case among snake-case
// neighbours, and it must stay so, since "output_volume" is not a key of this record.
const std::string kAudio =
    "buffer_limit_ms = 90; enable_reorder_buffer = false; reorder_buffer_packets = 5;"
    "max_invalid_packets_in_a_row = 200; auto_start_sender = true; auto_start_receiver = false;"
    "enable_audio_processing = true; audio_processor_settings = { " + kAudioProcessor + " }; device = { " +
    kAudioDevice + " }; encoder_settings = { " + kAudioEncoder + " }; capture_source = \"system\";"
    "use_default_capture_device = false; outputVolume = 1.0;";
// The L suffix on the two bitrates is libconfig's mark for a 64-bit integer, so 10000000L and
// 10000000 are settings of different types although the number would fit in 32 bits.
// scene_resolution is an empty list for groups, while bitrate_per_pixel is an empty array for
// scalars.
const std::string kEncoder =
    "use_custom_resolution = false; use_scene_specific_resolution = false; force_valid_nvdec_hevc_resolution = true;"
    "width = 3840; height = 2160; scene_resolution = (); frame_rate = \"f_r_30\"; fps = -1.0; bitrate = 10000000L;"
    "bitrate_per_pixel = []; bitrate_per_pixel_cap = [6.0]; intra_refresh_period = 30;"
    "color_format = \"y_cb_cr_hd_reduced\"; intra_refresh = false; codec = \"h264\"; max_bitrate = 40000000L;"
    "const_q = 10; intra_refresh_count = 29; auto_intra_refresh = false; spatial_adaptive_quantization = false;"
    "temporal_adaptive_quantization = false; zero_reorder_delay = false; gop_length = 30; frames_type = \"ipp\";"
    "preset = \"high_quality\"; profile_h264 = \"auto\"; profile_h265 = \"auto\"; profile_av1 = \"auto\";"
    "level_h264 = \"auto\"; level_h265 = \"auto\"; level_av1 = \"auto\"; rate_control_mode = \"vbr\";"
    "tuning_info = \"ultra_low_latency\"; pipelining_type = \"one_wait_state\"; all_i_fast_start = false;"
    "tegra_encoder_settings = { " + kTegra + " }; nvmedia_encoder_settings = { " + kNvMedia + " };";
// A default streamer already holds one link, so "links" contains one group here, whereas the
// default NetworkManagerSettings on its own has an empty list. That link's identity is random,
// which is why the cases that use this text clear it first.
const std::string kRealtimeStreamer =
    "streamer_max_fps = 70.0; streamer_min_fps = 10.0; sync_to_video_source = false; sync_video_source_id = \"\";"
    "sync_delay_us = 0; coded_output_enable = false; coded_output_overwrite_existing = false;"
    "coded_output_file_name = \"\"; grayscale_output = false; net_settings = { links = ( { " + kLink + " } ); };"
    "packet_size = 1400; ip_address = \"\"; port = 0; encoder_settings = { " + kEncoder + " };"
    "audio_streamer_settings = { " + kAudio + " };";
// Describes one entry of the "interfaces" list. That list is empty by default, so this text is
// compared only through the case for MultipleLinksInterfaceSettings and appears in no larger
// table.
const std::string kInterface =
    "ip = \"\"; reverse = false; override_dst_port = false; stream_port = 7000; feedback_port = 7001;"
    "audio_port = 7002; use_dynamic_bonding = false; bonding_group = 0; bonding_packet_start_range = 0.0;"
    "bonding_packet_end_range = 1.0; group_fec_redundancy = 0;";
// The streamer's fields are appended after "type" at the same level, not in a group of their own:
// the record writes the fields of its selected type beside its own fields. Another default type
// would therefore need another text at the end of this one.
const std::string kStream =
    "render_pixel_format = \"int8\"; vr180_horizontal_fov = 180.0; vr180_vertical_fov = 180.0;"
    "vr180_edge_fade = 0.0; out_crop_left = 0; out_crop_right = 0; out_crop_up = 0; out_crop_down = 0;"
    "bandwidth_control = { " + kBandwidth + " }; multiple_links = { enabled = true; interfaces = (); };"
    "background_color = [0.0, 0.0, 0.0]; type = \"realtime_nvenc_gstreamer\"; " + kRealtimeStreamer;

// Works on the links in place, after the record has been constructed, because each link draws its
// uuid during construction. Without this step the written uuid would differ on each run and could
// not be compared with a fixed table. An empty vector is left as it is.
void nil_links(std::vector<LinkSettings>* links) {
    for (LinkSettings& link : *links) link.uuid = Uuid{};
}

// The text a record writes with every field, with what the table cannot hold removed: drawn
// link identities are set to nil, and the embedded panorama-video settings (whose own tests
// cover them) are dropped after checking that they are there.
struct DefaultsCase {
    // Labels failures through SCOPED_TRACE, and is also compared with "FlexboxData" to choose the
    // expected merge flag, so that name has to be passed with exactly this spelling.
    const char* record;
    // Points at the record type's static field table, so it stays valid without the case owning
    // anything.
    const reflection::RecordInfo* info;
    // Builds, prepares and writes the record only when called, so any expectation that fails
    // inside is reported under the trace of the case being run.
    std::function<std::string()> written;
    // Only the members. The test adds the enclosing "config = { ... };" before comparing.
    std::string expected;
};

// T is named at each call, which lets a plain lambda convert to the prepare function. Both
// trailing arguments are optional: an empty prepare leaves the record as constructed, and a null
// dropped_group returns the written text unchanged.
template <typename T>
DefaultsCase defaults_of(const char* name, std::string expected, std::function<void(T*)> prepare = {},
                         const char* dropped_group = nullptr) {
    // The lambda copies prepare and the dropped_group pointer, since it runs after this function
    // has returned. Only the pointer is copied, not the characters, so callers have to pass a
    // string that outlives the table, as the literal "pv" does.
    return {name, &T::kInfo,
            [prepare, dropped_group] {
                // A new record for each call, so no state passes from one case to another.
                T record;
                if (prepare) prepare(&record);
                // The true asks for every field, including those still at their defaults. With
                // false a default record would write almost nothing, and the tables could not be
                // checked.
                std::string text = to_text(record, true);
                // Most records need no trimming, so their text goes back exactly as written,
                // without being parsed and rendered again here.
                if (!dropped_group) return text;
                TestUtil::ConfigDoc doc(text);
                config_setting_t* group = doc.at((std::string("config.") + dropped_group).c_str());
                // The group must exist before it is dropped; otherwise a record that stopped
                // writing it would still match its table. EXPECT is used because gtest's ASSERT
                // macros return without a value and cannot stand in a lambda that returns a
                // string.
                EXPECT_TRUE(group && config_setting_is_group(group)) << text;
                // Removing is done through the parent and the child's name, as libconfig requires.
                // It also destroys the child, so the group pointer taken above must not be used
                // after this line.
                config_setting_remove(doc.at("config"), dropped_group);
                return doc.text();
            },
            std::move(expected)};
}

// A new record type needs an entry here for its defaults and another in
// EveryChangedFieldSurvivesARoundTrip; the two lists name the same types in the same order, and
// neither is derived from the other.
std::vector<DefaultsCase> defaults_table() {
    // Records that select among several types, such as RawRecorderRequest, write "type" and then
    // the fields of the selected type on the same level. By default that request gives "type =
    // \"start_recording\"; placeholder = false;", the second part being the whole table of
    // RawRecorderStartRecording. The two remote-entity records that embed a "pv" group name it as
    // the group to drop, so their expected text leaves it out.
    return {
        defaults_of<RawRecorderSettings>("RawRecorderSettings", kRawRecorder),
        defaults_of<RawRecorderRemoteSettings>("RawRecorderRemoteSettings", kRawRecorderRemote),
        defaults_of<RawRecorderStartRecording>("RawRecorderStartRecording", "placeholder = false;"),
        defaults_of<RawRecorderStopRecording>("RawRecorderStopRecording", "placeholder = false;"),
        defaults_of<RawRecorderGetRecorderSettings>("RawRecorderGetRecorderSettings", "placeholder = false;"),
        defaults_of<RawRecorderSetRecorderSettings>("RawRecorderSetRecorderSettings",
                                                    "remote_settings = { " + kRawRecorderRemote + " };"),
        defaults_of<RawRecorderDeleteRecording>("RawRecorderDeleteRecording", "recording_path = \"\";"),
        defaults_of<RawRecorderRequest>("RawRecorderRequest", "type = \"start_recording\"; placeholder = false;"),
        defaults_of<RawRecorderStreamerRecording>("RawRecorderStreamerRecording", "recording = false;"),
        defaults_of<RawRecorderStreamerRecordingData>(
            "RawRecorderStreamerRecordingData",
            "streamerRecordingRateMBps = 0.0; streamerFreeDiskSpaceGB = 0.0; streamerRecordingTime = 0.0;"
            "streamerRecordings = [];"),
        defaults_of<RawRecorderResponse>("RawRecorderResponse", "type = \"streamer_recording\"; recording = false;"),
        defaults_of<RemoteEntityRequestConfigMessage>("RemoteEntityRequestConfigMessage", "entity_uuid = " + kNil + ";"),
        defaults_of<RemoteEntityListAvailableMessage>("RemoteEntityListAvailableMessage", "dummy = 0;"),
        defaults_of<RemoteEntityRequest>("RemoteEntityRequest",
                                         "type = \"request_config_message\"; entity_uuid = " + kNil + ";"),
        defaults_of<RemoteEntityRequestConfigResponse>("RemoteEntityRequestConfigResponse",
                                                       "entity_uuid = " + kNil + "; all_changes_are_whitelisted = false;",
                                                       {}, "pv"),
        defaults_of<RemoteEntityAvailableEntity>(
            "RemoteEntityAvailableEntity",
            "entity_name = \"\"; entity_uuid = " + kNil + "; sent_streams = 0; stream_count = 0;"),
        defaults_of<RemoteEntityListAvailableResponse>("RemoteEntityListAvailableResponse", "available_entities = ();"),
        defaults_of<RemoteEntityChangedMessage>("RemoteEntityChangedMessage", "entity_uuid = " + kNil + ";"),
        defaults_of<RemoteEntityResponse>("RemoteEntityResponse",
                                          "type = \"request_config_response\"; entity_uuid = " + kNil +
                                              "; all_changes_are_whitelisted = false;",
                                          {}, "pv"),
        defaults_of<PidSettings>("PidSettings", kPid),
        defaults_of<SrtSettings>("SrtSettings",
                                 "connection_mode = \"caller\"; server_uri = \"127.0.0.1:8888\"; local_on_caller = false;"
                                 "local_address = \"127.0.0.1\"; listen_port = 8888; stream_id = \"\";"
                                 "key_length = \"no_key\"; key = \"\";"),
        defaults_of<FlexboxData>(
            "FlexboxData",
            "justification = \"space_around\"; align_items = \"center\"; position = \"relative\"; direction = \"row\";"
            "flex_grow = 1.0; flex_shrink = 1.0; inset_top = 0.0; inset_right = 0.0; inset_bottom = 0.0;"
            "inset_left = 0.0; gap_width = 0.0; gap_height = 0.0; width = 0.0; height = 0.0; min_width = 0.0;"
            "min_height = 0.0; max_width = 0.0; max_height = 1.0; rot = \"zero\"; mirror = false;"
            "highlight_name = true;"),
        defaults_of<LinkP2PSettings>("LinkP2PSettings", kP2p),
        defaults_of<LinkEncryptionSettings>("LinkEncryptionSettings", kEncryption),
        defaults_of<LinkSettings>("LinkSettings", kLink, [](LinkSettings* l) { l->uuid = Uuid{}; }),
        defaults_of<NetworkManagerSettings>("NetworkManagerSettings", "links = ();"),
        defaults_of<StreamerBandwidthControlTuningSettings>(
            "StreamerBandwidthControlTuningSettings",
            "max_packets_size = 1400; resolution_scale = 1.0; frames_to_skip = 0; bandwidth_factor_pid = { " + kPid +
                " }; bytes_in_flight_pid = { " + kPid +
                " }; switch_down_region = -1.0; switch_down_region_time = -1.0; switch_up_region = -1.0;"
                "switch_up_region_time = -1.0;"),
        defaults_of<StreamerBandwidthControlSettings>("StreamerBandwidthControlSettings", kBandwidth),
        defaults_of<StreamerBandwidthControlPresetSettings>(
            "StreamerBandwidthControlPresetSettings",
            "name = \"\"; bandwidth_factor_pid_p = 0.0; bandwidth_factor_pid_i = 0.0; bandwidth_factor_pid_d = 0.0;"
            "bandwidth_factor_pid_state_clamp_low = 0.0; bandwidth_factor_pid_state_clamp_high = 0.0;"
            "bytes_in_flight_pid_p = 0.0; bytes_in_flight_pid_i = 0.0; bytes_in_flight_pid_d = 0.0;"
            "bytes_in_flight_pid_state_clamp_low = 0.0; bytes_in_flight_pid_state_clamp_high = 0.0;"
            "bytes_in_flight_pid_i_asymmetric_factor = 0.0;"),
        defaults_of<NvMediaEncoderSettings>("NvMediaEncoderSettings", kNvMedia),
        defaults_of<TegraEncoderSettings>("TegraEncoderSettings", kTegra),
        defaults_of<RealtimeAudioEncoderSettings>("RealtimeAudioEncoderSettings", kAudioEncoder),
        defaults_of<RealtimeAudioDevice>("RealtimeAudioDevice", kAudioDevice),
        defaults_of<AudioProcessorSettings>("AudioProcessorSettings", kAudioProcessor),
        defaults_of<RealtimeAudioSettings>("RealtimeAudioSettings", kAudio),
        defaults_of<AlignmentData>("AlignmentData", "name = \"\"; id = 0;"),
        defaults_of<AlignmentMessage>("AlignmentMessage", "alignmentData = ();"),
        defaults_of<SceneResolution>("SceneResolution", "width = 0; height = 0; scene_id = 0;"),
        defaults_of<VideoEncoderSettings>("VideoEncoderSettings", kEncoder),
        defaults_of<RealtimeStreamerSettings>("RealtimeStreamerSettings", kRealtimeStreamer,
                                              [](RealtimeStreamerSettings* r) { nil_links(&r->net_settings.links); }),
        defaults_of<MultipleLinksInterfaceSettings>("MultipleLinksInterfaceSettings", kInterface),
        defaults_of<MultipleLinksSettings>("MultipleLinksSettings", "enabled = true; interfaces = ();"),
        defaults_of<StreamSettings>("StreamSettings", kStream, [](StreamSettings* s) {
            // In memory the links sit under the member for the default stream type, although the
            // text shows them directly in the stream's group. If the default type changed, this
            // path would have to change with kStream.
            nil_links(&s->typeData.realtime_nvenc_gstreamer.net_settings.links);
        }),
    };
}

// Compares each record's full text with its table, so a changed default, a renamed key, or a field
// added to a record without an entry in the table is meant to show up here. The same loop then
// checks the undo flags in the record's field table.
TEST(StreamingSettings, DefaultsMatchTheTables) {
    for (const DefaultsCase& c : defaults_table()) {
        // Adds the record's name to every failure in this pass; without it a mismatch would not
        // tell which of the many cases it belongs to.
        SCOPED_TRACE(c.record);
        // The expected text comes first and the written one second. Both have a "config" group at
        // the top, which is why the table's members are wrapped here.
        TestUtil::expect_same_settings("config = { " + c.expected + " };", c.written());
        // Only the flexbox item's fields may merge into an open undo step; none skips undo.
        for (int32_t i = 0; i < *c.info->field_count; ++i) {
            // Converting the name to std::string makes this a comparison of characters; comparing
            // two char pointers would compare addresses. The result is the expected flag itself:
            // true for each field of FlexboxData, false for the fields of the other records.
            EXPECT_EQ(c.info->fields[i].merge_changes, std::string(c.record) == "FlexboxData") << c.info->fields[i].name;
            EXPECT_FALSE(c.info->fields[i].skip_undo) << c.info->fields[i].name;
        }
    }
}

// Complements the table test, which hides link identities by clearing them. This one shows that
// they are really drawn, both for a single link and for the link inside a default stream.
TEST(StreamingSettings, DefaultLinksDrawTheirOwnIdentity) {
    const LinkSettings a, b;
    EXPECT_FALSE(a.uuid.isNil());
    // Two links constructed one after the other must already differ; an identity shared by all
    // default links would pass the nil check above but fail here.
    EXPECT_NE(a.uuid, b.uuid);
    LinkSettings same = b;
    // Copies b and gives it a's identity, so the equality that follows can hold only if the uuid
    // was the one difference between the two.
    same.uuid = a.uuid;
    EXPECT_EQ(same, a);  // every other field is equal
    const StreamSettings s1, s2;
    // References into the const streams above, which live to the end of the test, so nothing is
    // copied.
    const auto& l1 = s1.typeData.realtime_nvenc_gstreamer.net_settings.links;
    const auto& l2 = s2.typeData.realtime_nvenc_gstreamer.net_settings.links;
    // ASSERT stops the test here if the vector is empty. Going on would index element 0 of an
    // empty vector below, which is undefined behaviour.
    ASSERT_EQ(l1.size(), 1u);
    ASSERT_EQ(l2.size(), 1u);
    EXPECT_NE(l1[0].uuid, l2[0].uuid);
    // A record of its own holds no link.
    EXPECT_TRUE(NetworkManagerSettings().links.empty());
}

// ---- every field of every record survives a round trip ----

struct RoundTripCase {
    // Shown in the failure trace only; the type that is tested is fixed inside run.
    const char* record;
    // Holds the complete check with its expectations, which hides the record type and lets cases
    // of different types stand in one array.
    std::function<void()> run;
};

// Takes the record through text and back by two routes, and judges the result both with operator==
// and with diff. The two are separate operations on the record, so a field that one of them
// overlooks can still be noticed by the other.
template <typename T>
RoundTripCase round_trip_of(const char* name) {
    return {name, [] {
                // One changed record serves both passes, so the short and the full text are judged
                // against the same values.
                const T changed = TestUtil::with_every_field_changed<T>();
                std::vector<reflection::FieldChange> changes;
                // Guards the rest of the check: if the changed record equalled a default one, a
                // reader that ignored its input could still pass the round trip.
                T::diff(changed, T(), &changes);
                EXPECT_FALSE(changes.empty());
                // With false, fields equal to their defaults are left out and the reader has to
                // supply them; with true, each field is in the text. A field that is written but
                // not read back fails in both passes.
                for (bool all : {false, true}) {
                    SCOPED_TRACE(all ? "every field" : "changed fields");
                    const std::string text = to_text(changed, all);
                    const T back = from_text<T>(text);
                    EXPECT_TRUE(back == changed) << text;
                    // The vector still holds the differences from the default record, or whatever
                    // the previous pass left, so it is emptied before its emptiness is tested.
                    changes.clear();
                    // Lists what was lost or altered on the way. An empty list is the expected
                    // outcome, the opposite of the first diff.
                    T::diff(back, changed, &changes);
                    EXPECT_TRUE(changes.empty()) << text;
                }
            }};
}

TEST(StreamingSettings, EveryChangedFieldSurvivesARoundTrip) {
    // The order has no influence on the result, since each case builds its own records. The name
    // in quotes repeats the type because the template argument cannot be printed as text by
    // itself.
    const RoundTripCase cases[] = {
        round_trip_of<RawRecorderSettings>("RawRecorderSettings"),
        round_trip_of<RawRecorderRemoteSettings>("RawRecorderRemoteSettings"),
        round_trip_of<RawRecorderStartRecording>("RawRecorderStartRecording"),
        round_trip_of<RawRecorderStopRecording>("RawRecorderStopRecording"),
        round_trip_of<RawRecorderGetRecorderSettings>("RawRecorderGetRecorderSettings"),
        round_trip_of<RawRecorderSetRecorderSettings>("RawRecorderSetRecorderSettings"),
        round_trip_of<RawRecorderDeleteRecording>("RawRecorderDeleteRecording"),
        round_trip_of<RawRecorderRequest>("RawRecorderRequest"),
        round_trip_of<RawRecorderStreamerRecording>("RawRecorderStreamerRecording"),
        round_trip_of<RawRecorderStreamerRecordingData>("RawRecorderStreamerRecordingData"),
        round_trip_of<RawRecorderResponse>("RawRecorderResponse"),
        round_trip_of<RemoteEntityRequestConfigMessage>("RemoteEntityRequestConfigMessage"),
        round_trip_of<RemoteEntityListAvailableMessage>("RemoteEntityListAvailableMessage"),
        round_trip_of<RemoteEntityRequest>("RemoteEntityRequest"),
        round_trip_of<RemoteEntityRequestConfigResponse>("RemoteEntityRequestConfigResponse"),
        round_trip_of<RemoteEntityAvailableEntity>("RemoteEntityAvailableEntity"),
        round_trip_of<RemoteEntityListAvailableResponse>("RemoteEntityListAvailableResponse"),
        round_trip_of<RemoteEntityChangedMessage>("RemoteEntityChangedMessage"),
        round_trip_of<RemoteEntityResponse>("RemoteEntityResponse"),
        round_trip_of<PidSettings>("PidSettings"),
        round_trip_of<SrtSettings>("SrtSettings"),
        round_trip_of<FlexboxData>("FlexboxData"),
        round_trip_of<LinkP2PSettings>("LinkP2PSettings"),
        round_trip_of<LinkEncryptionSettings>("LinkEncryptionSettings"),
        round_trip_of<LinkSettings>("LinkSettings"),
        round_trip_of<NetworkManagerSettings>("NetworkManagerSettings"),
        round_trip_of<StreamerBandwidthControlTuningSettings>("StreamerBandwidthControlTuningSettings"),
        round_trip_of<StreamerBandwidthControlSettings>("StreamerBandwidthControlSettings"),
        round_trip_of<StreamerBandwidthControlPresetSettings>("StreamerBandwidthControlPresetSettings"),
        round_trip_of<NvMediaEncoderSettings>("NvMediaEncoderSettings"),
        round_trip_of<TegraEncoderSettings>("TegraEncoderSettings"),
        round_trip_of<RealtimeAudioEncoderSettings>("RealtimeAudioEncoderSettings"),
        round_trip_of<RealtimeAudioDevice>("RealtimeAudioDevice"),
        round_trip_of<AudioProcessorSettings>("AudioProcessorSettings"),
        round_trip_of<RealtimeAudioSettings>("RealtimeAudioSettings"),
        round_trip_of<AlignmentData>("AlignmentData"),
        round_trip_of<AlignmentMessage>("AlignmentMessage"),
        round_trip_of<SceneResolution>("SceneResolution"),
        round_trip_of<VideoEncoderSettings>("VideoEncoderSettings"),
        round_trip_of<RealtimeStreamerSettings>("RealtimeStreamerSettings"),
        round_trip_of<MultipleLinksInterfaceSettings>("MultipleLinksInterfaceSettings"),
        round_trip_of<MultipleLinksSettings>("MultipleLinksSettings"),
        round_trip_of<StreamSettings>("StreamSettings"),
    };
    // A failed expectation inside run does not end the loop, so one run of the test reports the
    // broken records together.
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.record);
        c.run();
    }
}

}  // namespace
}  // namespace Mirn::Config
