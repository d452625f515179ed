// The SDK probe: a plug-in entity type ("SDK Probe") that calls every typed accessor of the SDK
// in real init, update, gui and shutdown callbacks and logs what it got back, so that a host
// (the fake host of the SDK tests, or mirn_ui) shows in its call log what reached it and in its
// log what the plug-in saw. Setting "panic_thread" 1 makes init run a thread whose work panics;
// setting "links_only" 1 keeps it to the application type and the links (a host without drawing).

#include <cmath>
#include <string>
#include <thread>

#include "plugin_api/mirn_plugin_api.h"
#include "plugin_sdk/guard.h"
#include "plugin_sdk/params.h"
#include "plugin_sdk/registration.h"
#include "utils/plain/uuid_text.h"

namespace {

using namespace Mirn;

constexpr const char* kUuid = "5d3b9c2e-7a41-4f0e-9b6d-2c8e1f4a7b90";
constexpr const char* kName = "SDK Probe";
// The log target of the probe's records; the tests compare it with the target the host receives.
constexpr const char* kTarget = "probe";

// One per entity instance: init creates it and hands it to the host as the instance pointer,
// update reads it back, and shutdown deletes it.
struct ProbeState {
    int updates = 0;
    bool linksOnly = false;
};

// The program's own links (a streamer's): their bind addresses, or the host's error code.
void log_links(const Sdk::UpdateParams& p) {
    const Sdk::LinkAnswer<int32_t> links = p.link_count();
    std::string binds;
    // When the link count itself failed, links.value is empty and the loop does not run; the error
    // code is logged below instead.
    for (int32_t i = 0; links.value && i < *links.value; ++i) {
        const Sdk::LinkAnswer<std::string> bind = p.link_bind_ip(std::nullopt, i);
        // A failing link does not end the list: two links of which the second fails with 5 give
        // the first address followed by ",error 5".
        binds += (i > 0 ? "," : "") + (bind.value ? *bind.value : "error " + std::to_string(bind.error));
    }
    MIRN_SDK_INFO(kTarget, "links %s", links.value ? (std::to_string(*links.value) + " " + binds).c_str()
                                                    : ("error " + std::to_string(links.error)).c_str());
}

// The buffer has one place more than the text for the terminating zero, which the conversion to
// std::string relies on.
std::string id_text(const Sdk::EntityId& id) {
    char text[kUuidTextLength + 1];
    uuid_text_write(id.data(), text);
    return text;
}

// Keeps zero bytes in the string, but the callers log it through c_str(), so the logged text ends
// at the first zero.
std::string bytes_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Logs the answer of one accessor after another and creates the state last. If an accessor stops
// the callback, the guard ends it there, the instance is not set and the closing "probe init done"
// is missing, which is how the tests tell a stopped init from a finished one.
void init(MirnPluginInitParams* record) {
    const Sdk::InitParams p(record);
    Sdk::guarded(kName, "Init", p, [&] {
        const int32_t type = p.get_application_type();
        MIRN_SDK_INFO(kTarget, "application type %d", type);
        // An absent setting is an empty optional and compares unequal to 1, so the full run is the
        // default.
        if (p.get_setting_int("links_only") == 1) {
            // The mode is kept in the state because update has to take the short path as well.
            p.setInstance(new ProbeState{0, true});
            MIRN_SDK_INFO(kTarget, "probe init done");
            return;
        }
        const std::optional<int32_t> count = p.get_setting_int("count");
        MIRN_SDK_INFO(kTarget, "setting count %s", count ? std::to_string(*count).c_str() : "absent");
        const std::optional<std::string> greeting = p.get_setting_string("greeting");
        MIRN_SDK_INFO(kTarget, "setting greeting %s", greeting ? greeting->c_str() : "absent");
        const std::optional<std::string> argument = p.query_data("probe_argument");
        MIRN_SDK_INFO(kTarget, "argument %s", argument ? argument->c_str() : "absent");
        static const uint8_t font[4] = {1, 2, 3, 4};
        // The one range given here reaches the host followed by a pair of zeros, as the test's
        // expected call shows.
        p.upload_font(7, 64.0f, {Sdk::FontSource{font, 4, {{0xF000, 0xF35F}}}});
        // The source has 38 characters; the length 41 also covers the two written zeros and the
        // literal's own terminator. This tries text that ends in zeros, and the test expects the
        // host to log the source without them.
        const bool shader = p.upload_shader(3, std::string_view("vec4 frag(Params p) { return p.tint; }\0\0", 41));
        MIRN_SDK_INFO(kTarget, "shader %s", shader ? "accepted" : "refused");
        if (p.get_setting_int("panic_thread") == 1) {
            // The guard sits inside the thread because the one around init cannot catch what is
            // thrown on another thread, and an exception leaving a thread's function ends the
            // process. The join puts the fault's log records before those that follow here.
            std::thread([] { Sdk::guarded_thread([] { Sdk::panic("probe thread fault"); }); }).join();
        }
        p.setInstance(new ProbeState);
        MIRN_SDK_INFO(kTarget, "probe init done");
    });
}

// Runs the accessors in a fixed order, which probe_test.cpp compares with the host's call log.
// Moving or removing a call here means changing the expected list there.
void update(MirnPluginUpdateParams* record) {
    const Sdk::UpdateParams p(record);
    Sdk::guarded(kName, "Update", p, [&] {
        auto* state = static_cast<ProbeState*>(p.instance());
        // The instance can be null when init was stopped before it set one; the accessors are
        // still called then.
        if (state != nullptr) ++state->updates;
        if (state != nullptr && state->linksOnly) {
            log_links(p);
            MIRN_SDK_INFO(kTarget, "update application type %d", p.get_application_type());
            return;
        }
        // The same record is asked for twice, first with any size and then with exactly 3 bytes,
        // so both forms of the length argument reach the host.
        const Sdk::QueryResult any = p.query_data("probe_key", Sdk::kAnySize);
        MIRN_SDK_INFO(kTarget, "query any %s", any.error ? std::to_string(static_cast<int>(*any.error)).c_str()
                                                          : bytes_text(any.bytes).c_str());
        const Sdk::QueryResult sized = p.query_data("probe_key", 3);
        MIRN_SDK_INFO(kTarget, "query sized %s", sized.error ? std::to_string(static_cast<int>(*sized.error)).c_str()
                                                              : bytes_text(sized.bytes).c_str());
        // Publishes the five letters without the terminating zero.
        p.publish_data("probe_out", "hello", 5);
        const auto ids = p.all_entity_uuids();
        // Here -1 stands for no answer, so that an empty list still shows as 0.
        MIRN_SDK_INFO(kTarget, "entities %d", ids ? static_cast<int>(ids->size()) : -1);
        if (ids && !ids->empty()) {
            const Sdk::EntityId& first = ids->front();
            const auto type = p.entity_type_name(first);
            const auto name = p.entity_name(first);
            const auto parent = p.parent_uuid(first);
            MIRN_SDK_INFO(kTarget, "entity %s type %s name %s parent %s", id_text(first).c_str(),
                          type ? type->c_str() : "-", name ? name->c_str() : "-",
                          parent ? id_text(*parent).c_str() : "-");
            // An absent timestamp is logged as 0 and cannot be told from a real 0 in the log.
            const auto lastValid = p.camera_last_valid_timestamp(first, 0);
            const auto current = p.camera_current_timestamp(first, 0);
            MIRN_SDK_INFO(kTarget, "timestamps %llu %llu", static_cast<unsigned long long>(lastValid.value_or(0)),
                          static_cast<unsigned long long>(current.value_or(0)));
            // This accessor goes through the host's camera_frame_metadata slot, and the bytes it
            // brings are logged as text.
            const auto metadata = p.camera_temperature(first, 0);
            MIRN_SDK_INFO(kTarget, "frame metadata %s", metadata ? bytes_text(metadata->bytes).c_str() : "-");
        }
        const auto pad = p.gamepad_state(0);
        MIRN_SDK_INFO(kTarget, "gamepad %s", pad ? (pad->buttons[0] != 0 ? "a pressed" : "connected") : "none");
        // The result is an error text when the host refuses and empty when the metadata was set,
        // so a value here means failure.
        const auto refused = p.set_streamer_frame_metadata("stamp", 5);
        MIRN_SDK_INFO(kTarget, "metadata %s", refused ? refused->c_str() : "set");
        const uint8_t ping[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        p.com_channel_send_message_raw("PING_MESSAGE_ID", ping, 8);
        const auto pong = p.com_channel_last_var_size_msg("PONG_MESSAGE_ID");
        // A message of length 0 logs 0; -1 means that none has arrived.
        MIRN_SDK_INFO(kTarget, "pong %d", pong ? static_cast<int>(pong->size()) : -1);
        const float red[4] = {1, 0, 0, 1};
        p.im_draw_add_rectangle(MirnPluginVec3{0, 0, -2}, MirnPluginVec2{1, 0.5f}, red);
        const Sdk::ViewportInfo viewport = p.viewport_info();
        MIRN_SDK_INFO(kTarget, "viewport %dx%d", viewport.width, viewport.height);
        const bool pressed = p.mouse_pressed_since_last_swap();
        const bool released = p.mouse_released_since_last_swap();
        MIRN_SDK_INFO(kTarget, "mouse %d %d", pressed, released);
        p.inhibit_mouse_look();
        // The view of 7 characters ends in a zero. The accessor accepts that, and the host sees
        // plain "camera".
        const auto world = p.entity_world_matrix(std::string_view("camera\0", 7));
        MIRN_SDK_INFO(kTarget, "world %s", world ? std::to_string(world->m[12]).c_str() : "-");
        // A zero in the middle cannot be passed on as a C string without cutting the name to
        // "cam", so the accessor answers as for an unknown entity and the test checks that the
        // host is not called.
        const auto inner = p.entity_world_matrix(std::string_view("cam\0era", 7));
        MIRN_SDK_INFO(kTarget, "inner zero %s", inner ? "found" : "unknown");
        const Sdk::UpdateParams::Enabled enabled = p.entity_enabled("camera");
        MIRN_SDK_INFO(kTarget, "enabled %d status %d", enabled.enabled, enabled.status);
        const MirnPluginRay ray = p.mouse_ray();
        const MirnPluginVec2 mouse = p.mouse_pos_px_with_offset();
        MIRN_SDK_INFO(kTarget, "ray %g %g mouse %g %g", ray.origin[0], ray.direction[2], mouse.x, mouse.y);
        p.im_draw_set_write_z_buffer(true);
        MirnPluginMat4 m{};
        // An identity matrix with element 12 set to 2, the number by which the test recognises it
        // in the call log.
        m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1;
        m.m[12] = 2;
        p.im_draw_push_matrix(m);
        // The pushes nest: view space goes on last and comes off first.
        p.im_draw_push_view_space();
        p.im_draw_pop_view_space();
        p.im_draw_pop_matrix();
        p.im_draw_latch_backbuffer(2);
        const MirnPluginVec2 size = p.im_draw_calc_text_size("Hi", 20, INFINITY, 0);
        MIRN_SDK_INFO(kTarget, "text size %g %g", size.x, size.y);
        log_links(p);
        MIRN_SDK_INFO(kTarget, "update application type %d", p.get_application_type());
        // Logged last, so its absence shows that an accessor above stopped the update.
        MIRN_SDK_INFO(kTarget, "probe update done");
    });
}

void gui(MirnPluginGuiParams* record) {
    const Sdk::GuiParams p(record);
    Sdk::guarded(kName, "Gui", p, [&] {
        // The percent signs are there on purpose: the label has to reach the host as data for a
        // "%s" format, since read as a format itself "%d" would ask for an argument that is not
        // passed.
        p.label("100% sure %d");
        MIRN_SDK_INFO(kTarget, "button %d", p.button("Press"));
        bool flag = false;
        const bool toggled = p.checkbox("Flag", flag);
        MIRN_SDK_INFO(kTarget, "checkbox %d %d", toggled, flag);
        int32_t mode = 0;
        // The picked index comes back through mode: with the test host's pick of 2 the log reads
        // "combo 1 2".
        const bool picked = p.combo("Mode", mode, {"Off", "On", "Auto"});
        MIRN_SDK_INFO(kTarget, "combo %d %d", picked, mode);
        // The node lives as long as the if statement and is closed by its destructor after the
        // label, and only when it was open. That gives the order tree_node, label, tree_pop.
        if (Sdk::TreeNode node = p.tree_node("Node")) p.label("inside");
        int32_t value = 4;
        p.drag_int("Count", value, 1.0f, 0, 10, "%d");
        float f = 0.5f;
        p.drag_float("Gain", f, 0.1f, 0, 1, "%.2f", 1.0f);
        float dir[2] = {0.25f, 0.75f};
        p.drag_float2("Shadow Dir", dir);
        float colour[4] = {0.1f, 0.2f, 0.3f, 1.0f};
        p.color_edit4("Colour", colour);
        // Written through the host, so the test finds 5 and "hi" in its settings in place of 3 and
        // "hello".
        p.set_setting_int("count", 5);
        p.set_setting_string("greeting", "hi");
        MIRN_SDK_INFO(kTarget, "probe gui done");
    });
}

void shutdown(MirnPluginShutdownParams* record) {
    const Sdk::ShutdownParams p(record);
    Sdk::guarded(kName, "Shutdown", p, [&] {
        // The instance is null if init never got as far as setting it, and deleting null does
        // nothing. Clearing it afterwards leaves the host no pointer to freed memory.
        delete static_cast<ProbeState*>(p.instance());
        p.setInstance(nullptr);
        MIRN_SDK_INFO(kTarget, "probe shuts down");
    });
}

}  // namespace

extern "C" {

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) noexcept { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api,
                                             MirnPluginGlobalFunctions_s* globals) noexcept {
    // The host calls this through a C interface and the function is noexcept, so a fault has to be
    // caught inside.
    Sdk::guarded_thread([&] {
        if (!Sdk::begin_registration(globals, kTarget)) return;
        Sdk::PluginCallbacks callbacks;
        callbacks.init = &init;
        callbacks.update = &update;
        callbacks.gui = &gui;
        callbacks.shutdown = &shutdown;
        const MirnPluginRegistration registration = Sdk::make_registration(kUuid, kName, callbacks);
        // A host without this slot gets no entity type, and registering ends quietly. The record
        // is a local variable, so the pointer holds only during the call.
        if (api != nullptr && api->register_plugin_entity != nullptr) api->register_plugin_entity(&registration);
    });
}

}  // extern "C"
