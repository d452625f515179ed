// The SDK's accessors in real callbacks of a plug-in library (the probe) loaded by the fake host:
// what reached the host (its call log) and what the plug-in got back (its log), slots the host
// does not offer, and faults on a plug-in thread.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "plugin_sdk/support/fake_host.h"

namespace Mirn::Test {
namespace {

const std::string kEntity = "11111111-2222-4333-8444-555555555555";
const std::string kParent = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

// Turns uuid text into its 16 bytes, two hex digits at a time: "aaaaaaaa-bbbb" gives 0xaa four
// times, skips the dash and goes on with 0xbb twice. Text that is too short leaves the remaining
// bytes zero, and stoi throws on a pair that does not start with a number.
std::array<uint8_t, 16> id_of(const std::string& text) {
    std::array<uint8_t, 16> id{};
    size_t n = 0;
    for (size_t i = 0; i + 1 < text.size() && n < 16;) {
        if (text[i] == '-') {
            ++i;
            continue;
        }
        id[n++] = static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16));
        i += 2;
    }
    return id;
}

// A host with one camera entity, settings, shared data and a gamepad, and the probe loaded.
class ProbeTest : public testing::Test {
protected:
    // Fills the host with values that are easy to recognise, so that a line in the probe's log
    // proves the value came from here. A failed assertion in SetUp keeps the test body from
    // running, so the tests can rely on a loaded probe.
    void SetUp() override {
        host_.settingsInt["count"] = 3;
        host_.settingsString["greeting"] = "hello";
        host_.publish("probe_argument", "fast", 4);
        host_.publish("probe_key", "abc", 3);
        FakeEntity camera;
        camera.id = id_of(kEntity);
        camera.typeName = "Remote Streamer";
        camera.name = "camera";
        camera.parent = id_of(kParent);
        // Comes back in the probe's log as "world 7.000000".
        camera.world.m[12] = 7;
        camera.lastValidTimestamp = 100;
        camera.currentTimestamp = 200;
        host_.entities.push_back(camera);
        MirnPluginGamepadState pad{};
        // The probe looks at button 0 and logs "a pressed" for it; a pad without it would read
        // "connected".
        pad.buttons[0] = 1;
        host_.gamepads[0] = pad;
        host_.pressedButtons.insert("Press");
        // The gui callback runs without a user, so the answers of its button and combo are fixed
        // in advance.
        host_.comboPick = 2;
        const int index = host_.load(MIRN_SDK_PROBE);
        ASSERT_GE(index, 0) << host_.lastError();
        ASSERT_EQ(host_.plugin(index).entityTypes.size(), 1u);
        // Instantiated but not initialised: the tests call init themselves, after changing
        // settings or slots.
        probe_ = host_.instantiate(host_.plugin(index).entityTypes[0]);
    }

    // Compares the whole message, so "pong 3" does not match "pong 30".
    bool logged(const std::string& line) const {
        for (const FakeLogRecord& r : host_.logs())
            if (r.message == line) return true;
        return false;
    }

    FakeHost host_{0};
    FakeHost::Instance probe_;
};

// `expected` must appear in `calls` in this order (other calls may lie between).
void expect_in_order(const std::vector<std::string>& calls, const std::vector<std::string>& expected) {
    // The search goes on behind the last match, so a call expected twice, such as
    // get_application_type, must have been made twice.
    size_t at = 0;
    for (const std::string& call : expected) {
        size_t found = at;
        while (found < calls.size() && calls[found] != call) ++found;
        // Ends this helper at the first missing call, while the calling test goes on with its
        // other checks.
        ASSERT_LT(found, calls.size()) << "missing or out of order: " << call;
        at = found + 1;
    }
}

TEST_F(ProbeTest, EveryAccessorReachesTheHostAndBringsItsAnswerBack) {
    // A second host with its own copy of the probe is the streamer whose metadata and answers
    // cross the hub.
    FakeHost streamer(1);
    // Joins the two hosts, so that what the streamer's probe sets can be read by the probe on
    // host_.
    ComHub hub(host_, streamer);
    streamer.applicationType = 1;
    const int other = streamer.load(MIRN_SDK_PROBE);
    ASSERT_GE(other, 0) << streamer.lastError();
    // The streamer has to run first: its update sets the metadata that host_ reads as "frame
    // metadata stamp".
    FakeHost::Instance remote = streamer.instantiate(streamer.plugin(other).entityTypes[0]);
    streamer.init(remote);
    streamer.update(remote);  // sets the frame metadata "stamp" and sends a ping
    // Three bytes, of which the probe logs only the count, as "pong 3".
    const uint8_t pong[3] = {9, 9, 9};
    ASSERT_TRUE(hub.carry(1, "PONG_MESSAGE_ID", pong, 3));

    host_.init(probe_);
    host_.update(probe_);
    host_.gui(probe_);
    host_.shutdown(probe_);
    streamer.shutdown(remote);

    const std::string id = kEntity;
    // Texts and lists of unknown size take two calls, one with null and one with a buffer: "hello"
    // needs 5 characters and a terminating zero, hence "buffer 6". The calls for the links are not
    // listed, which the helper allows.
    expect_in_order(host_.calls(), {
        "get_application_type", "get_option_int count", "get_option_string_ex greeting null",
        "get_option_string_ex greeting buffer 6", "query_data probe_argument -1",
        "upload_font 7 64 sources 1 sizes 4 0 ranges 0xF000 0xF35F 0 0",
        "upload_shader 3 vec4 frag(Params p) { return p.tint; }", "get_option_int panic_thread",
        "query_data probe_key -1", "query_data probe_key 3", "publish_data probe_out 5", "all_entity_uuids null",
        "all_entity_uuids buffer", "entity_type_name " + id, "entity_name " + id + " null",
        "entity_name " + id + " buffer", "parent_uuid " + id, "camera_last_valid_timestamp " + id + " 0",
        "camera_current_timestamp " + id + " 0", "camera_frame_metadata " + id + " 0", "gamepad_state 0",
        "set_streamer_frame_metadata 5", "com_channel_send_message_raw PING_MESSAGE_ID 8",
        "com_channel_last_var_size_msg PONG_MESSAGE_ID null", "com_channel_last_var_size_msg PONG_MESSAGE_ID buffer",
        "im_draw_add_rectangle 0 0 -2 1 0.5 1 0 0 1", "viewport_info", "mouse_pressed_since_last_swap",
        "mouse_released_since_last_swap", "inhibit_mouse_look", "entity_world_matrix camera",
        "plugin_get_scene_param kind 17 camera", "mouse_ray", "mouse_pos_px_with_offset",
        "im_draw_set_write_z_buffer 1", "im_draw_push_matrix 2.000000", "im_draw_push_view_space",
        "im_draw_pop_view_space", "im_draw_pop_matrix", "im_draw_latch_backbuffer 2",
        "im_draw_calc_text_size Hi 20 inf 0", "get_application_type",
        // Labels go through "%s"; the combo's items come from its getter.
        "label %s|100% sure %d", "button Press", "checkbox Flag 0", "combo Mode 0 3|Off,On,Auto", "tree_node Node",
        "label %s|inside", "tree_pop", "drag_int Count 4 1 0 10 %d", "drag_float Gain 0.5 0.1 0 1 %.2f 1",
        "drag_float2 Shadow Dir 0.25 0.75 0.01 0 0 %.02f", "color_edit4 Colour 0.1 0.2 0.3 1", "set_option_int count 5",
        "set_option_string greeting hi"});
    // A name with a zero inside never reaches the host.
    for (const std::string& call : host_.calls())
        EXPECT_TRUE(call.rfind("entity_world_matrix", 0) != 0 || call == "entity_world_matrix camera") << call;

    // What the probe saw, checked line by line without regard to order. Most values were set in
    // SetUp; "setting count 3" is logged by init, before the gui callback changes the setting to
    // 5.
    const std::vector<std::string> lines = {"application type 0", "setting count 3", "setting greeting hello", "argument fast", "shader accepted",
          "query any abc", "query sized abc", "entities 1",
          "entity " + kEntity + " type Remote Streamer name camera parent " + kParent, "timestamps 100 200",
          "frame metadata stamp", "gamepad a pressed", "metadata set", "pong 3", "viewport 1920x1080", "mouse 1 0",
          "world 7.000000", "inner zero unknown", "enabled 1 status 0", "ray 1 -1 mouse 12 34", "text size 20 20", "update application type 0",
          "probe update done", "button 1", "checkbox 0 0", "combo 1 2", "probe gui done", "probe shuts down"};
    for (const std::string& line : lines)
        EXPECT_TRUE(logged(line)) << line << "\n" << host_.logText();
    EXPECT_EQ(host_.query("probe_out"), std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(host_.settingsInt["count"], 5);
    EXPECT_EQ(host_.settingsString["greeting"], "hi");
    // No callback was stopped, so the lines above come from complete runs.
    EXPECT_EQ(host_.crashes(), 0);
    // Log records carry the plug-in's target and reach the host at their level.
    for (const FakeLogRecord& r : host_.logs()) EXPECT_EQ(r.target, "probe") << r.message;
    // The streamer side's copy of the probe is an image of its own: it saw application type 1.
    bool streamerType = false;
    // The two hosts keep separate logs, so this line can only come from the streamer's probe.
    for (const FakeLogRecord& r : streamer.logs()) streamerType |= r.message == "application type 1";
    EXPECT_TRUE(streamerType) << streamer.logText();
}

// One case of the test below: the callback to run, the slot to empty as a byte offset in that
// callback's record, and what should follow.
struct EmptySlot {
    const char* phase;
    size_t offset;
    const char* name;  // in the stop message; null: the accessor gives an absent value
};

// The gui functions sit in a struct inside the gui record, so a slot's offset is that of the
// struct plus its own: a function at 8 in a struct at 100 is at 108.
constexpr size_t gui_fn(size_t offset) { return offsetof(MirnPluginGuiParams, gui) + offset; }

// Empties one slot at a time and runs the callback that uses it. Either the callback stops at that
// accessor, with three error records and one crash counted, or the accessor is one that may lack
// its slot and the callback runs to its end.
TEST_F(ProbeTest, AnEmptySlotStopsTheCallbackOnceWithTheFunctionsName) {
    // The third column is the name in the message, which is not always that of the slot:
    // camera_frame_metadata is reported as camera_temperature and plugin_get_scene_param as
    // entity_enabled. A new accessor in the probe needs a row here, or its empty slot goes
    // untested.
    const std::vector<EmptySlot> rows = {
        {"Init", offsetof(MirnPluginInitParams, get_application_type), "get_application_type"},
        {"Init", offsetof(MirnPluginInitParams, get_option_int), nullptr},
        {"Init", offsetof(MirnPluginInitParams, get_option_string_ex), nullptr},
        {"Init", offsetof(MirnPluginInitParams, query_data), "query_data"},
        {"Init", offsetof(MirnPluginInitParams, upload_font), "upload_font"},
        {"Init", offsetof(MirnPluginInitParams, upload_shader), "upload_shader"},
        {"Update", offsetof(MirnPluginUpdateParams, query_data), "query_data"},
        {"Update", offsetof(MirnPluginUpdateParams, publish_data), "publish_data"},
        {"Update", offsetof(MirnPluginUpdateParams, all_entity_uuids), "all_entity_uuids"},
        {"Update", offsetof(MirnPluginUpdateParams, entity_type_name), "entity_type_name"},
        {"Update", offsetof(MirnPluginUpdateParams, entity_name), "entity_name"},
        {"Update", offsetof(MirnPluginUpdateParams, parent_uuid), "parent_uuid"},
        {"Update", offsetof(MirnPluginUpdateParams, camera_last_valid_timestamp), "camera_last_valid_timestamp"},
        {"Update", offsetof(MirnPluginUpdateParams, camera_current_timestamp), "camera_current_timestamp"},
        {"Update", offsetof(MirnPluginUpdateParams, camera_frame_metadata), "camera_temperature"},
        {"Update", offsetof(MirnPluginUpdateParams, gamepad_state), "gamepad_state"},
        {"Update", offsetof(MirnPluginUpdateParams, set_streamer_frame_metadata), "set_streamer_frame_metadata"},
        {"Update", offsetof(MirnPluginUpdateParams, com_channel_send_message_raw), "com_channel_send_message_raw"},
        {"Update", offsetof(MirnPluginUpdateParams, com_channel_last_var_size_msg), "com_channel_last_var_size_msg"},
        {"Update", offsetof(MirnPluginUpdateParams, im_draw_add_rectangle), "im_draw_add_rectangle"},
        {"Update", offsetof(MirnPluginUpdateParams, viewport_info), "viewport_info"},
        {"Update", offsetof(MirnPluginUpdateParams, mouse_pressed_since_last_swap), "mouse_pressed_since_last_swap"},
        {"Update", offsetof(MirnPluginUpdateParams, mouse_released_since_last_swap), "mouse_released_since_last_swap"},
        {"Update", offsetof(MirnPluginUpdateParams, inhibit_mouse_look), "inhibit_mouse_look"},
        {"Update", offsetof(MirnPluginUpdateParams, entity_world_matrix), "entity_world_matrix"},
        {"Update", offsetof(MirnPluginUpdateParams, plugin_get_scene_param), "entity_enabled"},
        {"Update", offsetof(MirnPluginUpdateParams, mouse_ray), "mouse_ray"},
        {"Update", offsetof(MirnPluginUpdateParams, mouse_pos_px_with_offset), "mouse_pos_px_with_offset"},
        {"Update", offsetof(MirnPluginUpdateParams, im_draw_set_write_z_buffer), "im_draw_set_write_z_buffer"},
        {"Update", offsetof(MirnPluginUpdateParams, im_draw_push_matrix), "im_draw_push_matrix"},
        {"Update", offsetof(MirnPluginUpdateParams, im_draw_pop_matrix), "im_draw_pop_matrix"},
        {"Update", offsetof(MirnPluginUpdateParams, im_draw_push_view_space), "im_draw_push_view_space"},
        {"Update", offsetof(MirnPluginUpdateParams, im_draw_pop_view_space), "im_draw_pop_view_space"},
        {"Update", offsetof(MirnPluginUpdateParams, im_draw_latch_backbuffer), "im_draw_latch_backbuffer"},
        {"Update", offsetof(MirnPluginUpdateParams, im_draw_calc_text_size), "im_draw_calc_text_size"},
        {"Update", offsetof(MirnPluginUpdateParams, get_application_type), "get_application_type"},
        {"Gui", gui_fn(offsetof(MirnPluginGuiFunctions, label)), "label"},
        {"Gui", gui_fn(offsetof(MirnPluginGuiFunctions, button)), "button"},
        {"Gui", gui_fn(offsetof(MirnPluginGuiFunctions, checkbox)), "checkbox"},
        {"Gui", gui_fn(offsetof(MirnPluginGuiFunctions, combo)), "combo"},
        {"Gui", gui_fn(offsetof(MirnPluginGuiFunctions, tree_node)), "tree_node"},
        {"Gui", gui_fn(offsetof(MirnPluginGuiFunctions, tree_pop)), nullptr},
        {"Gui", gui_fn(offsetof(MirnPluginGuiFunctions, drag_int)), "drag_int"},
        {"Gui", gui_fn(offsetof(MirnPluginGuiFunctions, drag_float)), "drag_float"},
        {"Gui", gui_fn(offsetof(MirnPluginGuiFunctions, drag_float2)), "drag_float2"},
        {"Gui", gui_fn(offsetof(MirnPluginGuiFunctions, color_edit4)), "color_edit4"},
        {"Gui", offsetof(MirnPluginGuiParams, set_option_int), nullptr},
        {"Gui", offsetof(MirnPluginGuiParams, set_option_string), nullptr},
    };
    // Gives the Update and Gui rows a normally initialised instance; it is shut down after the
    // loop.
    host_.init(probe_);
    for (const EmptySlot& row : rows) {
        SCOPED_TRACE(std::string(row.phase) + " " + (row.name != nullptr ? row.name : "allowed"));
        host_.clearLogs();
        // Fills the slot of the previous row again, so that a stop can only come from the slot of
        // this row.
        host_.clearEmptied();
        // The crash count runs on over the rows, so a row is judged by the difference.
        const int crashesBefore = host_.crashes();
        const std::string phase = row.phase;
        // Init rows start a fresh run on this copy, while probe_ stays the instance initialised
        // above.
        FakeHost::Instance entity = probe_;
        if (phase == "Init") {
            host_.emptyInit.insert(row.offset);
            host_.init(entity);
        } else if (phase == "Update") {
            host_.emptyUpdate.insert(row.offset);
            host_.update(entity);
        } else {
            host_.emptyGui.insert(row.offset);
            host_.gui(entity);
        }
        const std::vector<FakeLogRecord> logs = host_.logs();
        // The probe logs this line at the very end of a callback, so it tells a full run from a
        // stopped one.
        const std::string done = phase == "Init" ? "probe init done" : phase == "Update" ? "probe update done" : "probe gui done";
        if (row.name == nullptr) {
            EXPECT_EQ(host_.crashes(), crashesBefore);
            EXPECT_TRUE(logged(done)) << host_.logText();
            // This init ran to its end and made a state of its own, which shutdown deletes. A
            // stopped init needs no such call, because the probe sets its instance after the last
            // accessor.
            if (phase == "Init") host_.shutdown(entity);
            continue;
        }
        // Exactly one more: the callback ends at the first missing function and does not go on to
        // report others.
        EXPECT_EQ(host_.crashes(), crashesBefore + 1);
        EXPECT_FALSE(logged(done));
        ASSERT_GE(logs.size(), 3u) << host_.logText();
        // The stop writes three records, read here from the end because accessors before the empty
        // slot have already logged theirs: the missing function, the backtrace, and the callback
        // that ended.
        const FakeLogRecord& first = logs[logs.size() - 3];
        const FakeLogRecord& second = logs[logs.size() - 2];
        const FakeLogRecord& last = logs.back();
        EXPECT_NE(first.message.find(std::string("This version of Mirn is too old to have the ") + row.name + " function"),
                  std::string::npos)
            << first.message;
        // rfind with position 0 looks only at the start of the text, so a result of 0 means that
        // the message begins with it.
        EXPECT_EQ(second.message.rfind("backtrace ", 0), 0u) << second.message;
        EXPECT_EQ(last.message, "Panic occurred in SDK Probe " + phase);
        for (const FakeLogRecord* r : {&first, &second, &last}) {
            EXPECT_EQ(r->level, 4);
            EXPECT_EQ(r->target, "probe");
        }
    }
    // The last row's slot is filled again before shutdown, which should run on a complete host.
    host_.clearEmptied();
    host_.shutdown(probe_);
}

// A fault on a thread of the plug-in's own is logged, yet it neither stops the callback that
// started the thread nor counts as a crash.
TEST_F(ProbeTest, AFaultOnAPluginThreadIsReportedWithItsBacktraceAndTheCallbackGoesOn) {
    // The probe reads this setting during init, so it must be set before the call.
    host_.settingsInt["panic_thread"] = 1;
    host_.init(probe_);
    const std::vector<FakeLogRecord> logs = host_.logs();
    size_t at = 0;
    while (at < logs.size() && logs[at].message.find("probe thread fault") == std::string::npos) ++at;
    // The search stops at the fault's message, and at + 1 makes sure that the backtrace record
    // read below exists as well.
    ASSERT_LT(at + 1, logs.size()) << host_.logText();
    EXPECT_EQ(logs[at].level, 4);
    EXPECT_NE(logs[at].message.find("probe.cpp:"), std::string::npos) << logs[at].message;  // the source place
    EXPECT_EQ(logs[at + 1].message.rfind("backtrace \n  0: ", 0), 0u) << logs[at + 1].message;
    // Init went on after joining the thread and reached its last line.
    EXPECT_TRUE(logged("probe init done"));
    EXPECT_EQ(host_.crashes(), 0);
    host_.shutdown(probe_);
}

}  // namespace
}  // namespace Mirn::Test
