#pragma once
// The host functions of the plug-in phase records and the guarded call of a phase callback.
//
// fill_plugin_record writes every host function this program offers into a zeroed phase record
// (the rest stays null: "not offered"): options, scene options, folders, the application kind,
// the crash report, the interface lock and quit, the shared parameter map, the version
// (plugin_host_options.cpp); the instance's identity, image/font/shader uploads, GL textures, the
// GL loader, stream textures, image and shutdown callbacks and the window title
// (plugin_host_identity.cpp); the plug-in's data blocks in its raw recording
// (plugin_host_recording.cpp); the com channels of the frame (plugin_host_com_channels.cpp); and
// in the gui record the widget block (gui/plugin_gui_functions.h).
//
// Every host function is a plain C-compatible function the plug-in calls on the render thread
// inside a phase call; it finds its entity through the thread's PluginCallContext, tests its
// pointer arguments and does nothing (false, 0) without an entity or on bad input.

#include <string>

#include "plugin_api/mirn_plugin_api.h"

namespace Mirn {

class PluginManager;

void fill_plugin_record(MirnPluginInitParams& record);
void fill_plugin_record(MirnPluginUpdateParams& record);
void fill_plugin_record(MirnPluginDrawParams& record);
void fill_plugin_record(MirnPluginGuiParams& record);
void fill_plugin_record(MirnPluginShutdownParams& record);

// The caption and text of the question after a plug-in crashed in `phase` with `cause`.
std::string plugin_crash_caption(const std::string& pluginName, const char* cause);
std::string plugin_crash_text(const std::string& pluginName, const char* phase, const char* cause);

// Runs `callback(record)` guarded against faults. True when it returned. After a fault the user
// is asked (the manager's host hook; none answers "no"): "yes" ends the program with the fault,
// "no" returns false. `manager` may be null (no one to ask).
template <typename Record>
bool call_plugin_phase(PluginManager* manager, const std::string& pluginName, const char* phase,
                       void (*callback)(Record*), Record* record);

// The untyped form behind it.
bool call_plugin_guarded(PluginManager* manager, const std::string& pluginName, const char* phase,
                         void (*run)(void*), void* argument);

template <typename Record>
bool call_plugin_phase(PluginManager* manager, const std::string& pluginName, const char* phase,
                       void (*callback)(Record*), Record* record) {
    struct Call {
        void (*callback)(Record*);
        Record* record;
        static void run(void* self) {
            auto* call = static_cast<Call*>(self);
            call->callback(call->record);
        }
    } call{callback, record};
    return call_plugin_guarded(manager, pluginName, phase, &Call::run, &call);
}

}  // namespace Mirn
