// Com-channel messages that are settings records: their text as it travels (key names and what
// is left out), how a missing or unknown `type` reads, the size limit of the com channels on
// both sides, and the round trip of every variant of every message.

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/settings_messages.h"
#include "generated_settings/alignment_settings.h"
#include "generated_settings/raw_recorder_settings.h"
#include "generated_settings/remote_entity_settings.h"
#include "log_capture.h"
#include "settings_mutator.h"
#include "settings_test_support.h"
#include "settings_tree_compare.h"

namespace Mirn::Config {
namespace {

using TestUtil::LogCapture;

template <typename T>
std::string encoded(const T& message) {
    std::string text;
    EXPECT_TRUE(encode_settings_message(message, &text));
    return text;
}

// Encodes, compares the text with the expected members of "config", decodes and compares.
template <typename T>
struct TravelCase {
    const char* what;
    // Runs only when the loop reaches the case, so locals it captures by reference, such as a
    // parsed id, must outlive the check_travel call.
    std::function<T()> make;
    std::string members;
};

// T has to be named at the call, because a braced list gives the compiler nothing to deduce it
// from. Each case is checked in both directions: the text against hand-written members, then the
// decoded message against the one built. The round trip alone would miss a key misnamed the same
// way by writer and reader.
template <typename T>
void check_travel(const std::vector<TravelCase<T>>& cases) {
    for (const TravelCase<T>& c : cases) {
        SCOPED_TRACE(c.what);
        const T message = c.make();
        const std::string text = encoded(message);
        // The text ends with its last character; a trailing NUL would travel as an extra byte and
        // count towards the size limit.
        EXPECT_NE(text.back(), '\0');
        // Compared as settings, not byte by byte: the expected text is written with `=`, while the
        // encoder puts a colon between key and value, as check_every_variant relies on.
        TestUtil::expect_same_settings("config = { " + c.members + " };", text);
        const Option<T> back = decode_settings_message<T>(text);
        // ASSERT leaves the function at the first text that does not decode, so the cases after it
        // do not run.
        ASSERT_TRUE(back.hasValue()) << text;
        EXPECT_TRUE(back.value == message) << text;
    }
}

// Sets the tag alone and leaves typeData at its defaults, so a case built from it shows what an
// untouched variant writes.
RawRecorderRequest request(RawRecorderRequestType type) {
    RawRecorderRequest r;
    r.type = type;
    return r;
}

RawRecorderResponse response(RawRecorderResponseType type) {
    RawRecorderResponse r;
    r.type = type;
    return r;
}

// Two members are written even when they hold nothing but defaults: the remote_settings group, as
// `{ }`, and recording_path, as an empty string. Fields inside remote_settings appear once they
// differ from their defaults, so the changed case lists three keys and no more.
TEST(SettingsMessages, RawRecorderRequestsAsTheyTravel) {
    using T = RawRecorderRequestType;
    check_travel<RawRecorderRequest>({
        {"start", [] { return request(T::start_recording); }, "type = \"start_recording\";"},
        {"stop", [] { return request(T::stop_recording); }, "type = \"stop_recording\";"},
        {"get", [] { return request(T::get_recorder_settings); }, "type = \"get_recorder_settings\";"},
        {"set, all default", [] { return request(T::set_recorder_settings); },
         "type = \"set_recorder_settings\"; remote_settings = { };"},
        {"set, changed",
         [] {
             RawRecorderRequest r = request(T::set_recorder_settings);
             r.typeData.set_recorder_settings.remote_settings.default_recording_path = "/data/rec";
             r.typeData.set_recorder_settings.remote_settings.raw_rec_use_ring_buffer = true;
             r.typeData.set_recorder_settings.remote_settings.raw_rec_ring_buffer_limit_sec = 60;
             return r;
         },
         "type = \"set_recorder_settings\"; remote_settings = { default_recording_path = \"/data/rec\";"
         "raw_rec_use_ring_buffer = true; raw_rec_ring_buffer_limit_sec = 60; };"},
        {"delete, empty path", [] { return request(T::delete_recording); },
         "type = \"delete_recording\"; recording_path = \"\";"},
        {"delete",
         [] {
             RawRecorderRequest r = request(T::delete_recording);
             r.typeData.delete_recording.recording_path = "/data/rec/raw_recording_2024-01-02_T_03_04_05";
             return r;
         },
         "type = \"delete_recording\"; recording_path = \"/data/rec/raw_recording_2024-01-02_T_03_04_05\";"},
    });
}

// A response that is not recording is just its type: `recording` is left out when false, and the
// reader takes its absence as false.
TEST(SettingsMessages, RawRecorderResponsesAsTheyTravel) {
    using T = RawRecorderResponseType;
    check_travel<RawRecorderResponse>({
        {"not recording", [] { return response(T::streamer_recording); }, "type = \"streamer_recording\";"},
        {"recording",
         [] {
             RawRecorderResponse r = response(T::streamer_recording);
             r.typeData.streamer_recording.recording = true;
             return r;
         },
         "type = \"streamer_recording\"; recording = true;"},
        // The remote settings stand beside `type`, not in a group of their own.
        {"remote settings",
         [] {
             RawRecorderResponse r = response(T::remote_settings);
             r.typeData.remote_settings.default_recording_path = "D:/rec";
             // False is written here because it differs from this field's default; `recording`
             // above is left out when false because false is its default.
             r.typeData.remote_settings.raw_rec_create_new_folder = false;
             r.typeData.remote_settings.raw_rec_frameskip = 2;
             return r;
         },
         "type = \"remote_settings\"; default_recording_path = \"D:/rec\"; raw_rec_create_new_folder = false;"
         "raw_rec_frameskip = 2;"},
        {"data after a stop",
         [] {
             RawRecorderResponse r = response(T::streamer_recording_data);
             r.typeData.streamer_recording_data.streamerRecordings = {"/rec/a", "/rec/b"};
             return r;
         },
         "type = \"streamer_recording_data\"; streamerRecordings = [\"/rec/a\", \"/rec/b\"];"},
        {"data while recording",
         [] {
             RawRecorderResponse r = response(T::streamer_recording_data);
             // 120.5, -1.0 and 12.25 are exact in binary, so the decoded floats can be compared
             // with == after the trip through text. The empty list of recordings is left out.
             r.typeData.streamer_recording_data.streamerRecordingRateMBps = 120.5f;
             r.typeData.streamer_recording_data.streamerFreeDiskSpaceGB = -1.0f;
             r.typeData.streamer_recording_data.streamerRecordingTime = 12.25f;
             return r;
         },
         "type = \"streamer_recording_data\"; streamerRecordingRateMBps = 120.5; streamerFreeDiskSpaceGB = -1.0;"
         "streamerRecordingTime = 12.25;"},
    });
    // A rate that cannot be written is left out like its default.
    RawRecorderResponse r = response(T::streamer_recording_data);
    // Kept out of check_travel because the trip cannot give the value back: the key is missing
    // from the text, so the reader falls back to 0, and NaN compares unequal even to itself.
    r.typeData.streamer_recording_data.streamerRecordingRateMBps = NAN;
    TestUtil::expect_same_settings("config = { type = \"streamer_recording_data\"; };", encoded(r));
}

TEST(SettingsMessages, RemoteEntityMessagesAsTheyTravel) {
    Uuid id;
    // An ASSERT, since the cases below depend on this id: a nil one would drop out of the texts,
    // as in the configuration of nothing, and the comparisons with `quoted` would fail for the
    // wrong reason.
    ASSERT_TRUE(Uuid::parse("0123abcd-0000-4000-8000-00000000beef", &id));
    const std::string quoted = "\"0123abcd-0000-4000-8000-00000000beef\"";
    check_travel<RemoteEntityRequest>({
        {"configuration",
         [&] {
             RemoteEntityRequest r;
             r.typeData.request_config_message.entity_uuid = id;
             return r;
         },
         "type = \"request_config_message\"; entity_uuid = " + quoted + ";"},
        {"configuration of nothing", [] { return RemoteEntityRequest(); }, "type = \"request_config_message\";"},
        {"list",
         [] {
             RemoteEntityRequest r;
             r.type = RemoteEntityRequestType::list_available_message;
             return r;
         },
         "type = \"list_available_message\";"},
    });
    check_travel<RemoteEntityResponse>({
        {"first configuration",
         [&] {
             RemoteEntityResponse r;
             // With nothing changed in pv, not even an empty group is written for it, unlike
             // remote_settings in a set request.
             r.typeData.request_config_response.entity_uuid = id;
             return r;
         },
         "type = \"request_config_response\"; entity_uuid = " + quoted + ";"},
        {"later configuration",
         [&] {
             RemoteEntityResponse r;
             r.typeData.request_config_response.entity_uuid = id;
             r.typeData.request_config_response.pv.use_lut = true;
             r.typeData.request_config_response.all_changes_are_whitelisted = true;
             return r;
         },
         "type = \"request_config_response\"; entity_uuid = " + quoted +
             "; pv = { use_lut = true; }; all_changes_are_whitelisted = true;"},
        {"empty list",
         [] {
             RemoteEntityResponse r;
             r.type = RemoteEntityResponseType::list_available_response;
             return r;
         },
         "type = \"list_available_response\";"},
        // A default element stays as an empty group, so the list keeps its length.
        {"list",
         [&] {
             RemoteEntityResponse r;
             r.type = RemoteEntityResponseType::list_available_response;
             RemoteEntityAvailableEntity e;
             e.entity_name = "Stitched front";
             e.entity_uuid = id;
             e.sent_streams = 2;
             e.stream_count = 3;
             r.typeData.list_available_response.available_entities = {RemoteEntityAvailableEntity(), e};
             return r;
         },
         "type = \"list_available_response\"; available_entities = ( { }, { entity_name = \"Stitched front\";"
         "entity_uuid = " + quoted + "; sent_streams = 2; stream_count = 3; } );"},
        {"change notice",
         [&] {
             RemoteEntityResponse r;
             r.type = RemoteEntityResponseType::remote_entity_changed;
             r.typeData.remote_entity_changed.entity_uuid = id;
             return r;
         },
         "type = \"remote_entity_changed\"; entity_uuid = " + quoted + ";"},
    });
}

// The three elements show each default on its own: id 0 is left out of the first, the empty name
// out of the second and both out of the third, yet three groups remain.
TEST(SettingsMessages, AlignmentMessageAsItTravels) {
    check_travel<AlignmentMessage>({
        {"three entries",
         [] {
             AlignmentMessage m;
             m.alignmentData = {{"front", 0}, {"", 3}, {}};
             return m;
         },
         "alignmentData = ( { name = \"front\"; }, { id = 3; }, { } );"},
        // An empty list still arrives, so the receiver learns that nothing is aligned any more.
        {"empty list", [] { return AlignmentMessage(); }, ""},
    });
}

// ---- how a received text reads ----

template <typename T>
struct DecodeCase {
    const char* text;
    std::function<bool(const T&)> check;  // null: the message is refused
    const char* logged;                   // a line logged at error level, or "" for none
};

template <typename T>
void check_decoding(const std::vector<DecodeCase<T>>& cases) {
    for (const DecodeCase<T>& c : cases) {
        SCOPED_TRACE(c.text);
        // Made anew for each case and before the decode, so an error logged for one text can
        // neither satisfy nor spoil the check of the next.
        LogCapture log;
        const Option<T> message = decode_settings_message<T>(c.text);
        EXPECT_EQ(message.hasValue(), c.check != nullptr);
        if (c.check) {
            EXPECT_TRUE(c.check(message.value));
        }
        if (c.logged[0]) {
            EXPECT_TRUE(log.has(c.logged, "error")) << log.dump();
        } else {
            EXPECT_EQ(log.count("", "error"), 0) << log.dump();
        }
    }
}

// The type has to match a name exactly: another letter case (Start_Recording) or the number 0 in
// place of a name is refused like an unknown word.
TEST(SettingsMessages, RawRecorderRequestWithoutAKnownTypeIsRefused) {
    using T = RawRecorderRequestType;
    // Shared by five cases. A text without a config group gives this same line, as there is no
    // type to find in it; a text cut off halfway fails earlier, in parsing, and logs a different
    // one.
    const char* refused = "Message RAW_RECORDING_REQUEST_ID refused: its type is missing or names no value of "
                          "Mirn::Config::RawRecorderRequestType";
    check_decoding<RawRecorderRequest>({
        {"config : { };", nullptr, refused},
        {"config : { type : \"pause\"; };", nullptr, refused},
        {"config : { type : \"Start_Recording\"; };", nullptr, refused},
        {"config : { type : 0; };", nullptr, refused},
        {"other : { type : \"start_recording\"; };", nullptr, refused},
        {"config : { type : \"start_recording\"", nullptr, "Failed to load config from memory"},
        {"config : { type : \"start_recording\"; };",
         [](const RawRecorderRequest& r) { return r.type == T::start_recording; }, ""},
        // "last" names the final value.
        {"config : { type : \"last\"; recording_path : \"/rec/x\"; };",
         [](const RawRecorderRequest& r) {
             // The alias has to select the variant as well as set the tag, so the path is checked
             // along with the type.
             return r.type == T::delete_recording && r.typeData.delete_recording.recording_path == "/rec/x";
         },
         ""},
        // Without its settings group, a set request carries the defaults.
        {"config : { type : \"set_recorder_settings\"; };",
         [](const RawRecorderRequest& r) {
             return r.type == T::set_recorder_settings &&
                    r.typeData.set_recorder_settings.remote_settings == RawRecorderRemoteSettings();
         },
         ""},
        // Keys of other requests are not read.
        {"config : { type : \"stop_recording\"; recording_path : \"/rec/x\"; };",
         [](const RawRecorderRequest& r) {
             // Looks into the variant that `type` did not select, to show that the stray key was
             // not stored there.
             return r.type == T::stop_recording && r.typeData.delete_recording.recording_path.empty();
         },
         ""},
    });
}

// Unlike a RawRecorderRequest, these read on with the type a fresh message has, and log no error.
// A RemoteEntityRequest without a config group is still refused, but silently.
TEST(SettingsMessages, OtherMessagesReadAMissingOrUnknownTypeAsItsDefault) {
    check_decoding<RawRecorderResponse>({
        {"config : { recording : true; };",
         [](const RawRecorderResponse& r) {
             // The default type also decides which keys are read, so `recording` arrives although
             // the text names no type.
             return r.type == RawRecorderResponseType::streamer_recording && r.typeData.streamer_recording.recording;
         },
         ""},
        {"config : { type : \"bogus\"; };",
         [](const RawRecorderResponse& r) { return r.type == RawRecorderResponseType::streamer_recording; }, ""},
        // Keys inside a remote_settings group are not the flat keys of the response.
        {"config : { type : \"remote_settings\"; remote_settings : { raw_rec_frameskip : 4; }; };",
         [](const RawRecorderResponse& r) {
             // The 4 sits one level too deep for a response, so the default 0 remains; a set
             // request does keep its settings in such a group.
             return r.type == RawRecorderResponseType::remote_settings &&
                    r.typeData.remote_settings.raw_rec_frameskip == 0;
         },
         ""},
        // Whole numbers are read as floats; a single string is no list.
        {"config : { type : \"last\"; streamerRecordingTime : 5; streamerFreeDiskSpaceGB : -1.0; "
         "streamerRecordings : \"/rec/a\"; };",
         [](const RawRecorderResponse& r) {
             const RawRecorderStreamerRecordingData& d = r.typeData.streamer_recording_data;
             return r.type == RawRecorderResponseType::streamer_recording_data && d.streamerRecordingTime == 5.0f &&
                    d.streamerFreeDiskSpaceGB == -1.0f && d.streamerRecordingRateMBps == 0.0f &&
                    d.streamerRecordings.empty();
         },
         ""},
    });
    check_decoding<RemoteEntityRequest>({
        {"other : { type : \"list_available_message\"; };", nullptr, ""},
        {"config : { };",
         [](const RemoteEntityRequest& r) { return r.type == RemoteEntityRequestType::request_config_message; }, ""},
        {"config : { type : \"last\"; };",
         [](const RemoteEntityRequest& r) {
             return r.type == RemoteEntityRequestType::list_available_message &&
                    r.typeData.list_available_message.dummy == 0;
         },
         ""},
    });
    check_decoding<RemoteEntityResponse>({
        {"config : { type : \"last\"; entity_uuid : \"0123abcd-0000-4000-8000-00000000beef\"; };",
         [](const RemoteEntityResponse& r) {
             return r.type == RemoteEntityResponseType::remote_entity_changed &&
                    r.typeData.remote_entity_changed.entity_uuid.toString() == "0123abcd-0000-4000-8000-00000000beef";
         },
         ""},
        // An unknown type reads the configuration response's keys from the same group.
        {"config : { type : \"request_everything\"; entity_uuid : \"0123abcd-0000-4000-8000-00000000beef\"; "
         "all_changes_are_whitelisted : true; };",
         [](const RemoteEntityResponse& r) {
             const RemoteEntityRequestConfigResponse& c = r.typeData.request_config_response;
             return r.type == RemoteEntityResponseType::request_config_response && c.all_changes_are_whitelisted &&
                    !c.entity_uuid.isNil();
         },
         ""},
    });
    // A message of no bytes is passed over without a word.
    LogCapture log;
    // Checked apart from check_decoding, which looks at errors only: here the log must hold no
    // line at all.
    EXPECT_FALSE(decode_settings_message<AlignmentMessage>("").hasValue());
    EXPECT_TRUE(log.entries().empty()) << log.dump();
}

TEST(SettingsMessages, TheComChannelLimitHoldsOnBothSides) {
    // A list of one recording path of n bytes: the text grows by exactly n.
    const auto data_with_path = [](size_t n) {
        RawRecorderResponse r = response(RawRecorderResponseType::streamer_recording_data);
        // The letter needs no escape, so each character of the path is one byte of text.
        r.typeData.streamer_recording_data.streamerRecordings = {std::string(n, 'a')};
        return r;
    };
    // Measured with a path of length 0, so it covers everything around the path: type, key,
    // brackets and quotes.
    const size_t base = encoded(data_with_path(0)).size();
    ASSERT_LT(base, 200u);
    // With a base of 100 bytes, for example, this is 65435 and the whole text 65535. The check on
    // base above also keeps this unsigned subtraction from wrapping.
    const size_t largest = kMaxSettingsMessageBytes - base;
    ASSERT_EQ(kMaxSettingsMessageBytes, 65535u);

    std::string text;
    ASSERT_TRUE(encode_settings_message(data_with_path(largest), &text));
    // Exactly at the limit is still allowed, for the encoder here and for the decoder below;
    // refusal starts one byte later.
    EXPECT_EQ(text.size(), 65535u);
    const Option<RawRecorderResponse> back = decode_settings_message<RawRecorderResponse>(text);
    ASSERT_TRUE(back.hasValue());
    EXPECT_EQ(back.value.typeData.streamer_recording_data.streamerRecordings[0].size(), largest);

    LogCapture log;
    // Called directly, since encoded() expects success. `text` still holds the 65535 bytes from
    // before, so finding it empty shows that a refused encode clears it.
    EXPECT_FALSE(encode_settings_message(data_with_path(largest + 1), &text));
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(log.has("Message RAW_RECORDING_RESPONSE_ID not sent: its 65536 bytes exceed the 65535 bytes", "error"))
        << log.dump();

    // The receiver refuses 65536 bytes even of a text that would read.
    log.clear();
    // The blank after the last token means nothing to the parser, so length is the one reason to
    // refuse this text. It is put together by hand because the encoder refuses to produce 65536
    // bytes.
    const std::string one_more = encoded(data_with_path(largest)) + " ";
    ASSERT_EQ(one_more.size(), 65536u);
    EXPECT_FALSE(decode_settings_message<RawRecorderResponse>(one_more).hasValue());
    EXPECT_TRUE(log.has("Message RAW_RECORDING_RESPONSE_ID of 65536 bytes refused", "error")) << log.dump();
}

// Every variant of every message: each field of the variant changed, encoded and decoded back.
template <typename T>
void check_every_variant() {
    // Walks the reflection tables instead of a list of cases, so a variant added to a message is
    // covered without a change here. The union is found by its field name; a message without a
    // typeData field stops at the ASSERT below.
    const reflection::FieldInfo* data = nullptr;
    for (int32_t i = 0; i < T::kFieldCount; ++i) {
        if (std::strcmp(T::kFields[i].name, "typeData") == 0) data = &T::kFields[i];
    }
    ASSERT_NE(data, nullptr);
    for (int32_t i = 0; i < *data->member_count; ++i) {
        const reflection::FieldInfo& member = data->members[i];
        SCOPED_TRACE(member.name);
        // A fresh message each round keeps the changes made to the last variant out of this one.
        T message;
        // union_codes runs parallel to members: entry i is the value of `type` that selects member
        // i. data->aux is the offset of `type` in the message, so the tag can be set without
        // naming its enum.
        const int32_t tag = data->record->union_codes[i];
        std::memcpy(reinterpret_cast<char*>(&message) + data->aux, &tag, sizeof tag);
        // The variant's address is the message start plus the union's offset plus the member's
        // offset within it. The tag is already set, so the encoder writes the variant changed
        // here.
        TestUtil::change_every_field(reinterpret_cast<char*>(&message) + data->offset + member.offset,
                                     *member.record);
        const std::string text = encoded(message);
        // The member's name must also be the written name of its enum value. The closing quote
        // matters: without it streamer_recording would also match streamer_recording_data.
        EXPECT_NE(text.find(std::string("type : \"") + member.name + "\";"), std::string::npos) << text;
        const Option<T> back = decode_settings_message<T>(text);
        ASSERT_TRUE(back.hasValue()) << text;
        EXPECT_TRUE(back.value == message) << text;
    }
}

TEST(SettingsMessages, EveryVariantSurvivesTheTrip) {
    check_every_variant<RawRecorderRequest>();
    check_every_variant<RawRecorderResponse>();
    check_every_variant<RemoteEntityRequest>();
    check_every_variant<RemoteEntityResponse>();
    AlignmentMessage alignment = TestUtil::with_every_field_changed<AlignmentMessage>();
    const Option<AlignmentMessage> back = decode_settings_message<AlignmentMessage>(encoded(alignment));
    ASSERT_TRUE(back.hasValue());
    // Two is the number of elements the mutator gives a vector at the top level; with an empty
    // list the comparison below would prove little.
    EXPECT_EQ(back.value.alignmentData.size(), 2u);
    EXPECT_TRUE(back.value == alignment);
}

// EXPECT_EXIT runs the encode in a child process, so the trap ends that process and not the test
// run. Both the signal and the message on stderr must match. GoogleTest runs suites whose names
// end in DeathTest before the others.
TEST(SettingsMessagesDeathTest, TypeOutsideTheEnumerationIsFatal) {
    RemoteEntityResponse r;
    r.type = static_cast<RemoteEntityResponseType>(3);
    std::string text;
    EXPECT_EXIT(encode_settings_message(r, &text), testing::KilledBySignal(SIGTRAP), "Invalid enum value");
}

}  // namespace
}  // namespace Mirn::Config
