#pragma once
// The host functions themselves, as the phase records name them; shared by the files that
// implement them and the record fill (plugin_phase_calls.cpp). Not for use elsewhere.

#include <cstdint>

#include "plugin_api/mirn_plugin_api.h"

namespace Mirn {
class Engine;
class PluginEntity;
}  // namespace Mirn

namespace Mirn::plugin_host {

// The calling entity and its engine (null outside a phase call).
PluginEntity* caller();
Engine* caller_engine();

// Options, shared data and application.
bool get_option_int(const char* name, int32_t* out);
bool get_option_float(const char* name, float* out);
bool get_option_string(const char* name, char* buf, int32_t len);
bool get_option_string_ex(const char* name, char* buf, int32_t* len);
void set_option_int(const char* name, int32_t value);
void set_option_float(const char* name, float value);
void set_option_string(const char* name, const char* value);
bool get_scene_option_string(const char* reference, char* buf, int32_t len);
bool set_scene_option_string(const char* reference, const char* value);
bool project_directory(char* buf, int32_t* len);
bool project_path(char* buf, int32_t* len);
bool plugin_directory(char* buf, int32_t* len);
int32_t get_application_type();
void set_has_crashed();
void lock_gui_hidden(bool locked);
void exit_application(bool force);
void publish_data(const char* key, const void* data, int32_t length);
int32_t query_data(const char* key, MirnPluginQueryInfo* info, const void** data, int32_t expectedLength);
const char* get_mirn_version();

// Identity, uploads and callbacks.
bool instance_uuid(void* dst);
void register_image_callback(const char* key, void (*callback)(MirnPluginImageCallbackData*), void* user);
void noop();
void register_shutdown_callback(void (*callback)(void*), void* user);
void plugin_upload_image(uint32_t id, const MirnPluginImage* image);
void plugin_upload_image_ex(uint32_t id, const MirnPluginImage* image, const MirnPluginImageOptions* options);
void upload_font(uint32_t id, float pixelSize, const void* const* ttfData, const int32_t* ttfSizes,
                 const MirnPluginFontRange* const* ranges);
bool upload_shader(uint32_t id, const char* code);
void register_gl_texture(uint32_t id, uint32_t glTexture);
const void* gl_loader();
bool stream_texture(const char* entity, uint32_t streamId, int32_t* glTexture);
void set_window_title(const char* title);

// Raw recording.
void write_raw_recording_data(const void* data, uint32_t size);

// Com channels of the frame.
int32_t com_channel_max_message_size();
void com_channel_send_message_raw(const char* address, const uint8_t* data, int32_t size);
int32_t com_channel_message_count(const char* address);
bool com_channel_message(const char* address, int32_t index, uint8_t* buffer, int32_t size);
bool com_channel_last_message(const char* address, uint8_t* buffer, int32_t size);
bool com_channel_var_size_msg(const char* address, int32_t index, uint8_t* buffer, int32_t* length);
bool com_channel_last_var_size_msg(const char* address, uint8_t* buffer, int32_t* length);

}  // namespace Mirn::plugin_host
