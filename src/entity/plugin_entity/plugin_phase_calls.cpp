// The thread's call context, the filling of the phase records and the guarded call of a phase
// callback with the question after a crash.

#include <cstdio>

#include "entity/plugin_entity/plugin_call_context.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "entity/plugin_entity/plugin_host_functions.h"
#include "gui/plugin_gui_functions.h"
#include "platform/guarded_call.h"
#include "utils/log.h"
#include "utils/window_utils.h"

namespace Mirn {

namespace {

thread_local PluginCallContext t_context;

template <typename F>
MirnPluginHostFn host_fn(F* function) {
    return reinterpret_cast<MirnPluginHostFn>(function);
}

// Every host function a record has a slot for; slots of functions this program does not offer
// stay null.
template <typename R>
void fill_slots(R& r) {
    namespace h = plugin_host;
#define MIRN_SLOT(name)                                                   \
    if constexpr (requires { r.name; }) r.name = host_fn(&h::name);
    MIRN_SLOT(get_option_int)
    MIRN_SLOT(get_option_float)
    MIRN_SLOT(get_option_string)
    MIRN_SLOT(get_option_string_ex)
    MIRN_SLOT(set_option_int)
    MIRN_SLOT(set_option_float)
    MIRN_SLOT(set_option_string)
    MIRN_SLOT(get_scene_option_string)
    MIRN_SLOT(set_scene_option_string)
    MIRN_SLOT(project_directory)
    MIRN_SLOT(project_path)
    MIRN_SLOT(plugin_directory)
    MIRN_SLOT(get_application_type)
    MIRN_SLOT(set_has_crashed)
    MIRN_SLOT(lock_gui_hidden)
    MIRN_SLOT(exit_application)
    MIRN_SLOT(publish_data)
    MIRN_SLOT(query_data)
    MIRN_SLOT(get_mirn_version)
    MIRN_SLOT(instance_uuid)
    MIRN_SLOT(register_image_callback)
    MIRN_SLOT(noop)
    MIRN_SLOT(register_shutdown_callback)
    MIRN_SLOT(plugin_upload_image)
    MIRN_SLOT(plugin_upload_image_ex)
    MIRN_SLOT(upload_font)
    MIRN_SLOT(upload_shader)
    MIRN_SLOT(register_gl_texture)
    MIRN_SLOT(gl_loader)
    MIRN_SLOT(stream_texture)
    MIRN_SLOT(set_window_title)
    MIRN_SLOT(write_raw_recording_data)
    MIRN_SLOT(com_channel_max_message_size)
    MIRN_SLOT(com_channel_send_message_raw)
    MIRN_SLOT(com_channel_message_count)
    MIRN_SLOT(com_channel_message)
    MIRN_SLOT(com_channel_last_message)
    MIRN_SLOT(com_channel_var_size_msg)
    MIRN_SLOT(com_channel_last_var_size_msg)
#undef MIRN_SLOT
}

// 4096-byte texts as the question shows them (longer ones are cut).
std::string cut_text(std::string text) {
    if (text.size() > 4095) text.resize(4095);
    return text;
}

}  // namespace

PluginCallContext& plugin_call_context() { return t_context; }

PluginCallScope::PluginCallScope(const PluginCallContext& context) : outer_(t_context) { t_context = context; }
PluginCallScope::~PluginCallScope() { t_context = outer_; }

void fill_plugin_record(MirnPluginInitParams& record) { fill_slots(record); }
void fill_plugin_record(MirnPluginUpdateParams& record) { fill_slots(record); }
void fill_plugin_record(MirnPluginDrawParams& record) { fill_slots(record); }
void fill_plugin_record(MirnPluginGuiParams& record) {
    fill_slots(record);
    fill_plugin_gui_functions(record.gui);
}
void fill_plugin_record(MirnPluginShutdownParams& record) { fill_slots(record); }

std::string plugin_crash_caption(const std::string& pluginName, const char* cause) {
    char buffer[4096];
    std::snprintf(buffer, sizeof buffer, "Plugin \"%s\" has crashed (%s)", pluginName.c_str(), cause);
    return cut_text(buffer);
}

std::string plugin_crash_text(const std::string& pluginName, const char* phase, const char* cause) {
    char buffer[4096];
    std::snprintf(buffer, sizeof buffer,
                  "Plugin \"%s\" has crashed in %s.\n\nCause: %s\n\nClose application?\n(Strongly recommended)",
                  pluginName.c_str(), phase, cause);
    return cut_text(buffer);
}

bool call_plugin_guarded(PluginManager* manager, const std::string& pluginName, const char* phase,
                         void (*run)(void*), void* argument) {
    Platform::GuardedCallFault fault;
    if (Platform::guarded_call(run, argument, &fault)) return true;
    const char* cause = Platform::guarded_fault_name(fault);
    const std::string caption = plugin_crash_caption(pluginName, cause);
    const std::string text = plugin_crash_text(pluginName, phase, cause);
    const auto& ask = manager != nullptr ? manager->hostHooks().askCloseAfterCrash : nullptr;
    bool close = false;
    if (ask) {
        close = ask(caption, text);
    } else {
        message_box(caption.c_str(), text.c_str());  // nobody to ask: the program goes on
    }
    if (close) Platform::end_with_fault(fault);
    return false;
}

}  // namespace Mirn
