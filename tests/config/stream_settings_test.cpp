// Stream settings and peer links: the default link and its identity, link lists, the encoder's
// required fields, options and enumerations, the multiple-links table and the comparisons.

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <string>
#include <vector>

#include "config/default_link_settings.h"
#include "generated_settings/network_manager_settings.h"
#include "generated_settings/stream_settings.h"
#include "streaming_settings_text_cases.h"

namespace Mirn::Config {
namespace {

using TestUtil::changed_fields;
using TestUtil::check_texts;
using TestUtil::from_text;
using TestUtil::LogCapture;
using TestUtil::to_text;
using Names = std::vector<std::string>;

// Every field of the link but its identity equals the default link's.
bool default_link_apart_from_uuid(const LinkSettings& link) {
    // Each default link draws a fresh identity, so two of them never compare equal as they are.
    // Taking over the identity of `link` leaves the comparison to the other fields, and the nil
    // check below stops a link without an identity from passing merely because its own was copied.
    LinkSettings expected = default_link_settings();
    expected.uuid = link.uuid;
    return !link.uuid.isNil() && link == expected;
}

TEST(LinkSettingsRules, TheDefaultLink) {
    const LinkSettings link = default_link_settings();
    EXPECT_EQ(link.mode, LinkMode::sender);
    EXPECT_EQ(link.bind_ip, "0.0.0.0");
    EXPECT_EQ(link.destination_ip, "127.0.0.1");
    EXPECT_EQ(link.receive_port, 47000);
    EXPECT_EQ(link.destination_port, 47000);
    EXPECT_TRUE(link.p2p_settings.enable);
    EXPECT_FALSE(link.encryption_settings.enable);
    const std::string stun = link.p2p_settings.stun_server;
    // The host in front of the colon is left open; just the port is pinned. An address without a
    // colon fails here too: `find` gives `npos` and `substr` throws.
    EXPECT_EQ(stun.substr(stun.find(':')), ":19302");
    EXPECT_NE(default_link_settings().uuid, link.uuid);
    // Version 4 identifiers.
    EXPECT_EQ(link.uuid.toString()[14], '4');
}

TEST(LinkSettingsRules, LinkLists) {
    using M = NetworkManagerSettings;
    // Each row holds the text to read, a check of the record and the text expected when it is
    // written back. That last one is `std::nullopt` where links are present, since their random
    // identities cannot be foretold.
    check_texts<M>({
        {"", [](const M& m) { return m.links.empty(); }, ""},
        {"links = ( { destination_ip = \"10.0.0.2\"; } );",
         [](const M& m) {
             if (m.links.size() != 1) return false;
             LinkSettings l = m.links[0];
             l.destination_ip = "127.0.0.1";
             return default_link_apart_from_uuid(l) && m.links[0].destination_ip == "10.0.0.2";
         },
         std::nullopt},
        {"links = ( { mode = \"last\"; }, { mode = \"Initiator\"; }, { mode = \"receiver\"; }, { mode = 0; } );",
         [](const M& m) {
             // An unusable mode does not cost the link: all four elements stay in their places.
             // "last", "Initiator" and the integer 0 end as `sender`, which is also the default
             // mode, and "receiver" alone gives another value.
             return m.links.size() == 4 && m.links[0].mode == LinkMode::sender && m.links[1].mode == LinkMode::sender &&
                    m.links[2].mode == LinkMode::receiver && m.links[3].mode == LinkMode::sender;
         },
         std::nullopt},
        {"links = ( { p2p_settings = \"off\"; send_to_relay = true; } );",
         [](const M& m) {
             // A string where a group belongs leaves that nested record at its defaults, and
             // reading goes on: `send_to_relay`, which stands after it, is still taken.
             return m.links.size() == 1 && m.links[0].p2p_settings == LinkP2PSettings() && m.links[0].send_to_relay;
         },
         std::nullopt, "Setting p2p_settings is not a group"},
        {"links = [ ];", [](const M& m) { return m.links.empty(); }, "", "Setting links is not a vector"},
        {"links = ( { p2p_settings = { excluded_subnets = ( \"100.100.0.0/24\", 5 ); };"
         "  encryption_settings = { allowed_public_keys = [ \"key-a\", \"key-b\" ]; }; } );",
         [](const M& m) {
             // The integer 5 becomes an empty string in its own place instead of being dropped, so
             // the vector keeps two elements. The keys show that strings are also read from an
             // array in square brackets, not just from a list in round ones.
             return m.links.size() == 1 &&
                    m.links[0].p2p_settings.excluded_subnets == std::vector<std::string>{"100.100.0.0/24", ""} &&
                    m.links[0].encryption_settings.allowed_public_keys == std::vector<std::string>{"key-a", "key-b"};
         },
         std::nullopt, "Field is not of type string"},
        // No conversion between integers and floats.
        {"links = ( { bonding_packet_start_range = 1; receive_port = 1.0; } );",
         [](const M& m) { return m.links.size() == 1 && default_link_apart_from_uuid(m.links[0]); }, std::nullopt},
    });

    // A link without an identity draws a new one at every read.
    const std::string text = "config = { links = ( { name = \"uplink\"; } ); };";
    const Uuid first = from_text<M>(text).links[0].uuid;
    EXPECT_NE(from_text<M>(text).links[0].uuid, first);
    // Capturing starts after the reads above, so the error looked for can come from the malformed
    // identity alone. The link itself survives and gets a new identity that is not nil.
    LogCapture log;
    const M unparsed = from_text<M>("config = { links = ( { uuid = \"not-a-uuid\"; } ); };");
    EXPECT_TRUE(log.has("Failed to parse uuid", "error")) << log.dump();
    EXPECT_TRUE(default_link_apart_from_uuid(unparsed.links[0]));

    // Written: every link with its identity and its changed fields; everything with all.
    M m;
    m.links = {default_link_settings(), default_link_settings()};
    m.links[1].bind_ip = "192.168.1.5";
    const std::string u0 = "\"" + m.links[0].uuid.toString() + "\"";
    const std::string u1 = "\"" + m.links[1].uuid.toString() + "\"";
    // The texts are compared as trees, so blanks and line breaks do not matter, but the order of
    // members does: `uuid` has to come before `bind_ip`. The first link shows that an identity is
    // written even when nothing else differs from the defaults.
    TestUtil::expect_same_settings("config = { links = ( { uuid = " + u0 + "; }, { uuid = " + u1 +
                                       "; bind_ip = \"192.168.1.5\"; } ); };",
                                   to_text(m, false));
    TestUtil::ConfigDoc all(to_text(m, true));
    // `[0]` is libconfig's path step for the first element of a list. A member count equal to
    // `kFieldCount` means that no field of the link was left out.
    EXPECT_EQ(config_setting_length(all.at("config.links.[0]")), LinkSettings::kFieldCount);
    EXPECT_TRUE(from_text<M>(to_text(m, false)) == m);
}

TEST(LinkSettingsRules, Comparison) {
    NetworkManagerSettings a, b;
    a.links = {default_link_settings(), default_link_settings()};
    // Copied, not built the same way again: freshly made default links would have other
    // identities, and `uuid` would then be listed as a change.
    b = a;
    b.links[1].bind_ip = "10.1.1.1";
    // Vectors of equal length are compared element by element, and the inner field is named. Once
    // the lengths differ, as after the `pop_back` below, the vector itself is named instead.
    EXPECT_EQ(changed_fields(b, a), (Names{"bind_ip"}));
    b.links.pop_back();
    EXPECT_EQ(changed_fields(b, a), (Names{"links"}));
    LinkSettings nan = a.links[0];
    nan.bonding_packet_end_range = NAN;
    EXPECT_EQ(changed_fields(nan, a.links[0]), (Names{"bonding_packet_end_range"}));
    // A NaN is unequal to itself in C++, so a plain `!=` would report this field as changed for
    // ever. The comparison counts NaN against NaN as no change, but NaN against a number as one.
    EXPECT_TRUE(changed_fields(nan, nan).empty());
    // The soft-update fields of the network services are told apart by name.
    LinkSettings moved = a.links[0];
    moved.destination_port = 48000;
    moved.encryption_settings.allowed_public_keys = {"k"};
    // Names come without their path: `allowed_public_keys` sits in `encryption_settings`, yet that
    // group is not mentioned.
    EXPECT_EQ(changed_fields(moved, a.links[0]), (Names{"destination_port", "allowed_public_keys"}));
}

TEST(StreamSettingsRules, DefaultStreamSettingsCarryTheirLink) {
    const StreamSettings s;
    // The identity was drawn when `s` was made and must be taken from it to build the expected
    // text. The fields of the selected union member stand directly under `config`, with no group
    // of their own around them.
    const std::string uuid = s.typeData.realtime_nvenc_gstreamer.net_settings.links[0].uuid.toString();
    TestUtil::expect_same_settings("config = { net_settings = { links = ( { uuid = \"" + uuid + "\"; } ); }; };",
                                   to_text(s, false));
    // Stream settings read from nothing get a link of their own each time.
    const StreamSettings a = from_text<StreamSettings>("config = { };");
    const StreamSettings b = from_text<StreamSettings>("config = { };");
    EXPECT_TRUE(default_link_apart_from_uuid(a.typeData.realtime_nvenc_gstreamer.net_settings.links[0]));
    EXPECT_NE(a.typeData.realtime_nvenc_gstreamer.net_settings.links[0].uuid,
              b.typeData.realtime_nvenc_gstreamer.net_settings.links[0].uuid);
    // Without links the list is written empty: leaving it out would bring the default link back.
    StreamSettings none;
    none.typeData.realtime_nvenc_gstreamer.net_settings.links.clear();
    const std::string text = to_text(none, false);
    TestUtil::expect_same_settings("config = { net_settings = { links = ( ); }; };", text);
    EXPECT_TRUE(from_text<StreamSettings>(text).typeData.realtime_nvenc_gstreamer.net_settings.links.empty());
}

// Both helpers return references into `s`, so the settings must outlive whatever is done with the
// result; a temporary argument would leave it dangling after the full expression.
const RealtimeStreamerSettings& streamer(const StreamSettings& s) { return s.typeData.realtime_nvenc_gstreamer; }
const VideoEncoderSettings& encoder(const StreamSettings& s) { return streamer(s).encoder_settings; }

TEST(StreamSettingsRules, ReadingAndWriting) {
    using S = StreamSettings;
    // Written texts are not compared: each holds the link drawn for it (see above).
    check_texts<S>({
        {"type = \"rtmp\"; streamer_max_fps = 30.0;",
         [](const S& s) { return s.type == StreamType::realtime_nvenc_gstreamer && streamer(s).streamer_max_fps == 30.0f; },
         std::nullopt},
        {"type = \"last\"; packet_size = 1200;",
         [](const S& s) { return s.type == StreamType::realtime_nvenc_gstreamer && streamer(s).packet_size == 1200; },
         std::nullopt},
        {"encoder_settings = { preset = \"last\"; codec = \"last\"; frame_rate = \"last\"; level_av1 = \"a_v1_73\"; };",
         [](const S& s) {
             // `a_v1_73` reads as 24. The death test at the end of this file uses the next number,
             // 25, as a level outside the enumeration.
             return encoder(s).preset == NvencPreset::low_latency_high_performance &&
                    encoder(s).codec == VideoCodec::hevc && encoder(s).frame_rate == FrameRate::f_r_120 &&
                    static_cast<int32_t>(encoder(s).level_av1) == 24;
         },
         std::nullopt},
        {"encoder_settings = { frame_rate = \"f_r_29\"; fps = 25.0; color_format = \"y_cb_cr_sd_full\"; };",
         [](const S& s) {
             // The name `f_r_29` is read as `f_r_30`. `fps` is a field of its own and keeps the
             // 25.0 of the text, whatever the frame rate says.
             return encoder(s).frame_rate == FrameRate::f_r_30 && encoder(s).fps == 25.0f &&
                    encoder(s).color_format == ColorFormat::y_cb_cr_sd_full;
         },
         std::nullopt},
        {"multiple_links = 3;",
         [](const S& s) { return s.multiple_links.enabled && s.multiple_links.interfaces.empty(); }, std::nullopt,
         "Setting multiple_links is not a group"},
        {"multiple_links = { interfaces = ( { ip = \"10.0.0.7\"; } ); };",
         [](const S& s) {
             // One given address is enough for an interface; the ports 7000, 7001 and 7002 and the
             // range end of 1.0 are defaults filled in by the reader.
             if (s.multiple_links.interfaces.size() != 1) return false;
             const MultipleLinksInterfaceSettings& i = s.multiple_links.interfaces[0];
             return i.ip == "10.0.0.7" && i.stream_port == 7000 && i.feedback_port == 7001 && i.audio_port == 7002 &&
                    i.bonding_packet_end_range == 1.0f && !i.override_dst_port;
         },
         std::nullopt},
    });

    // The options of the encoder: nothing, a value, a malformed element, no array.
    using E = VideoEncoderSettings;
    // `scene_resolution` and `fps` appear in every expected text because a standalone encoder
    // always writes them. Of several elements in an option the first counts, so `[ 0.5, 1.0 ]` is
    // written back as `[ 0.5 ]`; a malformed one yields a present 0.0, not an empty option. An
    // emptied `bitrate_per_pixel_cap` is written as `[ ]`, while an empty `bitrate_per_pixel` is
    // its default and is left out. The bitrate 2500000000 exceeds the signed 32-bit limit of
    // 2147483647, hence the `L`.
    check_texts<E>({
        {"bitrate_per_pixel = [ ];", [](const E& e) { return !e.bitrate_per_pixel.hasValue(); },
         "scene_resolution = (); fps = -1.0;"},
        {"bitrate_per_pixel = [ 0.5, 1.0 ];",
         [](const E& e) { return e.bitrate_per_pixel == Option<float>::some(0.5f); },
         "scene_resolution = (); fps = -1.0; bitrate_per_pixel = [ 0.5 ];"},
        {"bitrate_per_pixel = [ 2 ];", [](const E& e) { return e.bitrate_per_pixel == Option<float>::some(0.0f); },
         std::nullopt, "Field is not of type float"},
        {"bitrate_per_pixel = 0.5;", [](const E& e) { return !e.bitrate_per_pixel.hasValue(); }, std::nullopt,
         "Setting bitrate_per_pixel is not a option"},
        {"bitrate_per_pixel_cap = [ 6.5 ];",
         [](const E& e) { return e.bitrate_per_pixel_cap == Option<float>::some(6.5f); },
         "scene_resolution = (); fps = -1.0; bitrate_per_pixel_cap = [ 6.5 ];"},
        {"bitrate_per_pixel_cap = [ ]; bitrate = 2500000000L;",
         [](const E& e) { return !e.bitrate_per_pixel_cap.hasValue() && e.bitrate == 2500000000LL; },
         "scene_resolution = (); fps = -1.0; bitrate = 2500000000L; bitrate_per_pixel_cap = [ ];"},
        // Scene sizes start at zero; a malformed element stays zero and the next is still read.
        {"scene_resolution = ( { width = 1920; }, \"720p\", { height = 720; scene_id = 2; } );",
         [](const E& e) {
             // The string "720p" still takes up index 1, which keeps the third size at index 2. It
             // is written back as an empty group, so positions survive a round trip.
             return e.scene_resolution.size() == 3 && e.scene_resolution[0].width == 1920 &&
                    e.scene_resolution[0].height == 0 && e.scene_resolution[1].width == 0 &&
                    e.scene_resolution[2].height == 720 && e.scene_resolution[2].scene_id == 2;
         },
         "scene_resolution = ( { width = 1920; }, { }, { height = 720; scene_id = 2; } ); fps = -1.0;",
         "Setting  is not a group"},
    });
}

TEST(StreamSettingsRules, EncoderRequiredFields) {
    // A standalone encoder file always holds the two; inside a streamer they follow the usual rule.
    TestUtil::expect_same_settings("config = { scene_resolution = ( ); fps = -1.0; };",
                                   to_text(VideoEncoderSettings(), false));
    RealtimeStreamerSettings s;
    // Emptying the list keeps a random identity out of the expected text, although the empty list
    // itself is still written.
    s.net_settings.links.clear();
    s.encoder_settings.gop_length = 60;
    TestUtil::expect_same_settings(
        "config = { net_settings = { links = ( ); }; encoder_settings = { gop_length = 60; }; };", to_text(s, false));

    TestUtil::ConfigDoc doc("e = { gop_length = 12; }; f = { fps = 20.0; scene_resolution = ( ); gop_length = 12; };");
    VideoEncoderSettings e;
    LogCapture log;
    // With the last argument true, a missing required field makes the lookup fail; with false, the
    // same group `e` is accepted below.
    EXPECT_FALSE(lookup_struct_video_encoder_settings(doc.at("e"), "", &e, true));
    EXPECT_TRUE(log.has("Failed to find field scene_resolution", "error")) << log.dump();
    // Reset before each further lookup, so that a `gop_length` of 12 can come only from the call
    // under test and not from the one before.
    e = {};
    EXPECT_TRUE(lookup_struct_video_encoder_settings(doc.at("e"), "", &e, false));
    EXPECT_EQ(e.gop_length, 12);
    e = {};
    EXPECT_TRUE(lookup_struct_video_encoder_settings(doc.at("f"), "", &e, true));
    EXPECT_EQ(e.fps, 20.0f);
}

TEST(StreamSettingsRules, Comparison) {
    StreamSettings a;
    StreamSettings b = a;
    // The comparison of colours has a tolerance between these two values: 1e-7 still counts as the
    // default, 1e-6 does not. The colour is reported as a whole, not by its component `y`.
    b.background_color.y = 1e-7f;
    EXPECT_TRUE(changed_fields(b, a).empty());
    b.background_color.y = 1e-6f;
    EXPECT_EQ(changed_fields(b, a), (Names{"background_color"}));
    b = a;
    b.multiple_links.interfaces.resize(2);
    EXPECT_EQ(changed_fields(b, a), (Names{"interfaces"}));
    b = a;
    b.typeData.realtime_nvenc_gstreamer.encoder_settings.bitrate_per_pixel = Option<float>::some(1.0f);
    b.typeData.realtime_nvenc_gstreamer.encoder_settings.tegra_encoder_settings.profile_h265 = V4l2H265Profile::main10;
    b.typeData.realtime_nvenc_gstreamer.audio_streamer_settings.outputVolume = 0.25f;
    // Set last but listed first: the order of the names follows the comparison's walk through the
    // record, not the order of the assignments.
    b.bandwidth_control.use_fec = true;
    EXPECT_EQ(changed_fields(b, a), (Names{"use_fec", "bitrate_per_pixel", "profile_h265", "outputVolume"}));
}

TEST(StreamSettingsDeathTest, LevelOutsideItsEnumerationIsFatal) {
    VideoEncoderSettings e;
    e.level_av1 = static_cast<NvencLevelAV1>(25);
    // GoogleTest runs the statement in a child process, so the trap ends that child and not the
    // whole suite. The message is matched against what the child wrote to stderr.
    EXPECT_EXIT(to_text(e, false), testing::KilledBySignal(SIGTRAP), "Invalid enum value");
}

}  // namespace
}  // namespace Mirn::Config
