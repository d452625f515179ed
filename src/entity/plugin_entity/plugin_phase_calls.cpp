// The thread's call context, the filling of the phase records and the guarded call of a phase
// callback with the question after a crash.

#include <cstdio>

#include "engine/engine.h"
#include "entity/plugin_entity/plugin_call_context.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "entity/plugin_entity/plugin_host_functions.h"
#include "gui/plugin_gui_functions.h"
#include "platform/guarded_call.h"
#include "scene/camera_requests.h"
#include "scene/scene_manager.h"
#include "utils/log.h"
#include "utils/window_utils.h"

namespace Mirn {

namespace {

// Erases the signature so that functions of all shapes fit one slot type. The compiler no longer
// checks that a slot and its function agree, and a pointer may only be called after it is cast
// back to the function's true type. Changing the parameters of a host function therefore breaks
// plug-ins without any error here.
template <typename F>
MirnPluginHostFn host_fn(F* function) {
    return reinterpret_cast<MirnPluginHostFn>(function);
}

// Every host function a record has a slot for; slots of functions this program does not offer
// stay null.
template <typename R>
void fill_slots(R& r) {
    namespace h = plugin_host;
// One list serves all record types: the requires test drops the assignment when a record has no
// member of that name. Slot and host function share the name, so a slot spelled differently from
// its entry is skipped silently and stays as it was. The function, by contrast, must be declared
// in plugin_host even if no record has the slot, because that name is looked up when the template
// is defined.
#define MIRN_SLOT(name)                                                   \
    if constexpr (requires { r.name; }) r.name = host_fn(&h::name);
    // Assignment goes by member name, so the order of this list has no influence on the layout of
    // a record; that is fixed by the record's own declaration. Nothing here clears a slot, so the
    // record has to arrive with its slots already null for the unlisted ones to be null
    // afterwards.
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
    MIRN_SLOT(mouse_ray)
    MIRN_SLOT(mouse_ray_secondary)
    MIRN_SLOT(mouse_pressed_since_last_swap)
    MIRN_SLOT(mouse_released_since_last_swap)
    MIRN_SLOT(mouse_pos)
    MIRN_SLOT(mouse_pos_px_with_offset)
    MIRN_SLOT(viewport_info)
    MIRN_SLOT(viewports)
    MIRN_SLOT(entity_downloaded_image)
    MIRN_SLOT(entity_pixel_ray)
    MIRN_SLOT(reset_view)
    MIRN_SLOT(inhibit_mouse_look)
    MIRN_SLOT(set_camera_view)
    MIRN_SLOT(set_hmd_tracking_mode)
    MIRN_SLOT(set_separate_projections)
    MIRN_SLOT(set_camera_field_of_view)
    MIRN_SLOT(set_hmd_fov_factor)
    MIRN_SLOT(set_hmd_offset)
    MIRN_SLOT(set_hmd_draw_controllers)
    MIRN_SLOT(camera_mode)
    MIRN_SLOT(set_camera_mode)
    MIRN_SLOT(camera_pose)
    MIRN_SLOT(camera_matrix)
    MIRN_SLOT(animate_camera_to)
    MIRN_SLOT(saved_camera_states)
    MIRN_SLOT(saved_camera_state)
    MIRN_SLOT(set_saved_camera_state)
    MIRN_SLOT(set_gui_visible)
    MIRN_SLOT(set_mouse_cursor)
    MIRN_SLOT(is_key_down)
    MIRN_SLOT(is_key_pressed)
    MIRN_SLOT(pressed_keys)
    MIRN_SLOT(window_events)
    MIRN_SLOT(im_draw_set_depth_test)
    MIRN_SLOT(im_draw_set_write_z_buffer)
    MIRN_SLOT(im_draw_push_matrix)
    MIRN_SLOT(im_draw_pop_matrix)
    MIRN_SLOT(im_draw_push_view_space)
    MIRN_SLOT(im_draw_pop_view_space)
    MIRN_SLOT(im_draw_push_screen_space)
    MIRN_SLOT(im_draw_pop_screen_space)
    MIRN_SLOT(im_draw_set_state_id)
    MIRN_SLOT(im_draw_set_tint)
    MIRN_SLOT(im_draw_push_shader)
    MIRN_SLOT(im_draw_pop_shader)
    MIRN_SLOT(im_draw_latch_backbuffer)
    MIRN_SLOT(im_draw_add_line)
    MIRN_SLOT(im_draw_add_arc)
    MIRN_SLOT(im_draw_add_circle)
    MIRN_SLOT(im_draw_add_rectangle)
    MIRN_SLOT(im_draw_add_rectangle_rounded)
    MIRN_SLOT(im_draw_add_rectangle_border)
    MIRN_SLOT(im_draw_add_rectangle_outline)
    MIRN_SLOT(im_draw_add_rectangle_border_rounded)
    MIRN_SLOT(im_draw_add_rectangle_oriented)
    MIRN_SLOT(im_draw_add_rectangle_rounded_oriented)
    MIRN_SLOT(im_draw_add_rectangle_border_oriented)
    MIRN_SLOT(im_draw_add_rectangle_border_rounded_oriented)
    MIRN_SLOT(im_draw_add_polyline)
    MIRN_SLOT(im_draw_add_box)
    MIRN_SLOT(im_draw_add_torus)
    MIRN_SLOT(im_draw_add_triangles)
    MIRN_SLOT(im_draw_add_triangles_with_uvs)
    MIRN_SLOT(im_draw_add_image)
    MIRN_SLOT(im_draw_add_text)
    MIRN_SLOT(im_draw_add_text_3d)
    MIRN_SLOT(im_draw_add_text_aligned)
    MIRN_SLOT(im_draw_add_text_aligned_oriented)
    MIRN_SLOT(im_draw_add_stream_image)
    MIRN_SLOT(im_draw_add_stream_image_ex)
    MIRN_SLOT(im_draw_is_last_item_hovered)
    MIRN_SLOT(im_draw_is_last_item_clicked)
    MIRN_SLOT(im_draw_is_last_item_held)
    MIRN_SLOT(im_draw_remove_last_item)
    MIRN_SLOT(im_draw_calc_text_size)
    MIRN_SLOT(entity_exists)
    MIRN_SLOT(entity_name)
    MIRN_SLOT(set_entity_enabled)
    MIRN_SLOT(entity_world_matrix)
    MIRN_SLOT(set_entity_world_matrix)
    MIRN_SLOT(all_entity_uuids)
    MIRN_SLOT(entity_type_name)
    MIRN_SLOT(entity_uuid)
    MIRN_SLOT(parent_uuid)
    MIRN_SLOT(add_entity)
    MIRN_SLOT(remove_entity)
    MIRN_SLOT(current_scene_index)
    MIRN_SLOT(scene_indices)
    MIRN_SLOT(active_scene_index)
    MIRN_SLOT(set_active_scene)
    MIRN_SLOT(scene_name)
    MIRN_SLOT(load_scenes_from_file)
    MIRN_SLOT(remove_scene)
    MIRN_SLOT(close_project)
    MIRN_SLOT(import_template)
    MIRN_SLOT(active_faults)
    MIRN_SLOT(is_raw_recording)
    MIRN_SLOT(last_raw_recording_folder)
    MIRN_SLOT(stub_no_op)
    MIRN_SLOT(stub_false_a)
    MIRN_SLOT(stub_false_b)
    MIRN_SLOT(stub_zero)
    MIRN_SLOT(load_project)
    MIRN_SLOT(save_project)
    MIRN_SLOT(project_has_unsaved_changes)
    MIRN_SLOT(start_raw_recording)
    MIRN_SLOT(stop_raw_recording)
    MIRN_SLOT(set_raw_recording_size_limit_mb)
    MIRN_SLOT(enable_raw_recording_ring_buffer)
    MIRN_SLOT(playback_is_playing)
    MIRN_SLOT(playback_resume)
    MIRN_SLOT(playback_pause)
    MIRN_SLOT(playback_times)
    MIRN_SLOT(playback_seek)
    MIRN_SLOT(playback_set_loop_start)
    MIRN_SLOT(playback_set_loop)
    MIRN_SLOT(start_streamer)
    MIRN_SLOT(stop_streamer)
    MIRN_SLOT(is_streamer_running)
    MIRN_SLOT(streamer_state_value)
    MIRN_SLOT(set_streamer_frame_metadata)
    MIRN_SLOT(request_streamer_value)
    MIRN_SLOT(set_streamer_bitrate)
    MIRN_SLOT(streamer_destination_ip)
    MIRN_SLOT(set_streamer_destination_ip)
    MIRN_SLOT(set_streamer_destination_port)
    MIRN_SLOT(streamer_destination_port)
    MIRN_SLOT(set_first_link_receive_port)
    MIRN_SLOT(first_link_receive_port)
    MIRN_SLOT(camera_frame_metadata)
    MIRN_SLOT(camera_device_temperature)
    MIRN_SLOT(camera_frame_rate)
    MIRN_SLOT(camera_last_valid_timestamp)
    MIRN_SLOT(camera_current_timestamp)
    MIRN_SLOT(capture_texture_size)
    MIRN_SLOT(capture_image_change_time_ns)
    MIRN_SLOT(stream_camera_serial_number)
    MIRN_SLOT(camera_serial_numbers)
    MIRN_SLOT(set_camera_brightness_target)
    MIRN_SLOT(set_stream_capture_state)
    MIRN_SLOT(stream_capture_state)
    MIRN_SLOT(stream_capture_extension_1)
    MIRN_SLOT(stream_capture_extension_2)
    MIRN_SLOT(stream_capture_extension_3)
    MIRN_SLOT(lltp_stream_source_ip)
    MIRN_SLOT(remote_streamer_link_stats)
    MIRN_SLOT(remote_streamer_stream_stats)
    MIRN_SLOT(set_clone_focus_region_center)
    MIRN_SLOT(set_clone_stream_source)
    MIRN_SLOT(camera_rig_rotation)
    MIRN_SLOT(set_camera_rig_rotation)
    MIRN_SLOT(set_stitch_distance)
    MIRN_SLOT(stream_calibration)
    MIRN_SLOT(set_stream_calibration)
    MIRN_SLOT(dewarping_calibration)
    MIRN_SLOT(set_dewarping_calibration)
    MIRN_SLOT(stream_crop)
    MIRN_SLOT(panorama_video_settings_string)
    MIRN_SLOT(plugin_get_camera_rig_settings_string)
    MIRN_SLOT(plugin_set_camera_calibration_string)
    MIRN_SLOT(plugin_set_curtain)
    MIRN_SLOT(camera_rig_distance_to_floor)
    MIRN_SLOT(plugin_get_scene_param)
    MIRN_SLOT(plugin_set_scene_param)
    MIRN_SLOT(link_count)
    MIRN_SLOT(add_link)
    MIRN_SLOT(remove_link)
    MIRN_SLOT(set_link_mode)
    MIRN_SLOT(link_mode)
    MIRN_SLOT(set_link_bind_ip)
    MIRN_SLOT(link_bind_ip)
    MIRN_SLOT(set_link_receive_port)
    MIRN_SLOT(link_receive_port)
    MIRN_SLOT(set_link_destination_ip)
    MIRN_SLOT(link_destination_ip)
    MIRN_SLOT(set_link_destination_port)
    MIRN_SLOT(link_destination_port)
    MIRN_SLOT(set_link_encryption_private_key_path)
    MIRN_SLOT(link_encryption_private_key_path)
    MIRN_SLOT(set_link_encryption_internal_source_ip)
    MIRN_SLOT(link_encryption_internal_source_ip)
    MIRN_SLOT(set_link_encryption_internal_destination_ip)
    MIRN_SLOT(link_encryption_internal_destination_ip)
    MIRN_SLOT(add_link_encryption_allowed_public_key)
    MIRN_SLOT(remove_link_encryption_allowed_public_key)
    MIRN_SLOT(clear_link_encryption_allowed_public_keys)
    MIRN_SLOT(link_encryption_allowed_public_key_count)
    MIRN_SLOT(link_encryption_allowed_public_key)
    MIRN_SLOT(set_link_p2p_enabled)
    MIRN_SLOT(link_p2p_enabled)
    MIRN_SLOT(set_link_p2p_stun_server)
    MIRN_SLOT(link_p2p_stun_server)
    MIRN_SLOT(add_link_p2p_excluded_subnet)
    MIRN_SLOT(clear_link_p2p_excluded_subnets)
    MIRN_SLOT(set_link_to_relay_link)
    MIRN_SLOT(link_is_relay_link)
    MIRN_SLOT(set_link_send_to_relay)
    MIRN_SLOT(link_send_to_relay)
    MIRN_SLOT(set_link_drop_outgoing_packets)
    MIRN_SLOT(link_p2p_status)
    MIRN_SLOT(link_time_since_last_received_packet_ns)
    MIRN_SLOT(link_stats_interface)
    MIRN_SLOT(set_audio_sending_enable)
    MIRN_SLOT(set_audio_receiving_enable)
    MIRN_SLOT(remote_streamer_statistics)
    MIRN_SLOT(set_bandwidth_mode)
    MIRN_SLOT(bandwidth_mode)
    MIRN_SLOT(set_panorama_video_settings_string)
    MIRN_SLOT(remote_calibration_views)
    MIRN_SLOT(set_external_geometry_triangles)
    MIRN_SLOT(clone_stream_remote_source)
    MIRN_SLOT(remote_stream_packing_info)
#define MIRN_CONSTANT_SLOT(slot, function)                                \
    if constexpr (requires { r.slot; }) r.slot = host_fn(&h::function);
    MIRN_CONSTANT_SLOT(unavailable_1, unavailable_false)
    MIRN_CONSTANT_SLOT(unavailable_2, unavailable_all_ones)
    MIRN_CONSTANT_SLOT(unavailable_3, unavailable_false)
    MIRN_CONSTANT_SLOT(unavailable_4, unavailable_all_ones)
    MIRN_CONSTANT_SLOT(unavailable_5, unavailable_false)
    MIRN_CONSTANT_SLOT(unavailable_6, unavailable_false)
    MIRN_CONSTANT_SLOT(unavailable_7, unavailable_false)
    MIRN_CONSTANT_SLOT(unavailable_8, unavailable_false)
    MIRN_CONSTANT_SLOT(unavailable_9, unavailable_false)
    MIRN_CONSTANT_SLOT(unavailable_10, unavailable_false)
    MIRN_CONSTANT_SLOT(unavailable_11, unavailable_false)
    MIRN_CONSTANT_SLOT(unavailable_12, unavailable_false)
#undef MIRN_CONSTANT_SLOT
    MIRN_SLOT(add_neural_network)
    MIRN_SLOT(remove_neural_network)
    MIRN_SLOT(set_neural_network_path)
    MIRN_SLOT(set_neural_network_input)
    MIRN_SLOT(set_neural_network_dla_core)
    MIRN_SLOT(neural_network_info)
    MIRN_SLOT(all_neural_networks)
    MIRN_SLOT(trigger_neural_network)
    MIRN_SLOT(neural_network_tensor_data)
    MIRN_SLOT(gamepad_slot_connected)
    MIRN_SLOT(gamepad_slot_info)
    MIRN_SLOT(gamepad_state)
    MIRN_SLOT(set_force_feedback_angle)
    MIRN_SLOT(set_force_feedback_force)
    MIRN_SLOT(set_virtual_camera_position)
    MIRN_SLOT(set_virtual_camera_rotation)
    MIRN_SLOT(set_virtual_camera_fov)
    MIRN_SLOT(set_virtual_camera_resolution)
    MIRN_SLOT(set_virtual_camera_circular_crop)
    MIRN_SLOT(set_model_path)
#undef MIRN_SLOT
}

// 4096-byte texts as the question shows them (longer ones are cut).
std::string cut_text(std::string text) {
    // 4095 bytes and the terminating null make up the 4096. A text of 5000 bytes keeps its first
    // 4095, and one of exactly 4095 is left alone. The count is in bytes, not in characters.
    if (text.size() > 4095) text.resize(4095);
    return text;
}

}  // namespace

// Installs the context for the thread and keeps a copy of the one it replaces. Scopes can nest: if
// a plug-in's call leads to a call into another plug-in on the same thread, the inner scope covers
// the outer one for its duration. The copy is taken in the initializer list because the first
// statement of the body overwrites the thread's context.
PluginCallScope::PluginCallScope(const PluginCallContext& context) : outer_(t_pluginCallContext) {
    t_pluginCallContext = context;
    PluginCallContext& call = t_pluginCallContext;
    // These four pointers are worked out here and not taken from the caller, so whatever the given
    // context held in them is dropped. Host functions such as camera_mode treat null as the
    // service being out of reach.
    call.cameraRequests = nullptr;
    call.sceneManager = nullptr;
    call.cameraMode = nullptr;
    call.activeSceneIndex = nullptr;
    // A context without an entity or an engine is still installed, but with the four pointers
    // null, so the functions that depend on them refuse instead of reaching a service.
    if (call.entity == nullptr || call.engine == nullptr) return;
    // The condition binds a reference and then tests the service's own conversion to bool, so a
    // service that is not available leaves both pointers null together. Looking this up once per
    // scope spares the host functions the way through the engine at every call.
    if (CameraRequests& requests = call.engine->cameraRequests()) {
        call.cameraRequests = &requests;
        // The address of the mode is kept, not its value, so camera_mode reads what is current
        // when the plug-in asks. The scene index below is handled in the same way.
        call.cameraMode = requests.cameraModeAddress();
    }
    if (SceneManager& scenes = call.engine->sceneManager()) {
        call.sceneManager = &scenes;
        call.activeSceneIndex = scenes.activeSceneIndexAddress();
    }
}
// Puts the outer context back as a whole, including its derived pointers, so an enclosing call
// continues with its own entity and services. Scopes must end in the reverse order of their
// creation on the same thread, which holds for local variables.
PluginCallScope::~PluginCallScope() { t_pluginCallContext = outer_; }

// One overload per phase record, all sharing the same list. Which functions a phase offers is
// therefore decided by the members its record declares, and offering a listed function in another
// phase only takes a member of that name there.
void fill_plugin_record(MirnPluginInitParams& record) { fill_slots(record); }
void fill_plugin_record(MirnPluginUpdateParams& record) { fill_slots(record); }
void fill_plugin_record(MirnPluginDrawParams& record) { fill_slots(record); }
// The interface record is the only one with a second table, the interface functions nested in its
// gui member, which the shared list does not reach.
void fill_plugin_record(MirnPluginGuiParams& record) {
    fill_slots(record);
    fill_plugin_gui_functions(record.gui);
}
void fill_plugin_record(MirnPluginShutdownParams& record) { fill_slots(record); }

// For a plug-in named Foo and a cause of X the caption reads: Plugin "Foo" has crashed (X). The
// name comes first, so when a very long one fills the buffer, it is the cause that gets lost.
std::string plugin_crash_caption(const std::string& pluginName, const char* cause) {
    char buffer[4096];
    std::snprintf(buffer, sizeof buffer, "Plugin \"%s\" has crashed (%s)", pluginName.c_str(), cause);
    return cut_text(buffer);
}

std::string plugin_crash_text(const std::string& pluginName, const char* phase, const char* cause) {
    char buffer[4096];
    // snprintf writes at most 4095 bytes and the terminator, so an overlong name shortens the text
    // instead of overrunning the buffer. The question stands at the end and is the first part to
    // be cut. Phase and cause must not be null, since both are printed as strings.
    std::snprintf(buffer, sizeof buffer,
                  "Plugin \"%s\" has crashed in %s.\n\nCause: %s\n\nClose application?\n(Strongly recommended)",
                  pluginName.c_str(), phase, cause);
    return cut_text(buffer);
}

// Runs one phase callback and returns whether it came back normally. The callback is a plain
// function pointer with an untyped argument, so the caller has to pack everything the phase needs,
// results included, behind that pointer and keep it alive until this function returns.
bool call_plugin_guarded(PluginManager* manager, const std::string& pluginName, const char* phase,
                         void (*run)(void*), void* argument) {
    Platform::GuardedCallFault fault;
    // The normal path ends here, before any text is built, so the extra cost for a callback that
    // works is only the guard itself. The fault is read only after a failure; on success its
    // content is not used.
    if (Platform::guarded_call(run, argument, &fault)) return true;
    const char* cause = Platform::guarded_fault_name(fault);
    const std::string caption = plugin_crash_caption(pluginName, cause);
    const std::string text = plugin_crash_text(pluginName, phase, cause);
    // The null in the other branch is converted to the hook's type, so the expression yields a
    // temporary copy whose life the reference extends to the end of the function. Without a
    // manager that copy is empty, just like a hook that was not set, and a single test below
    // covers both cases.
    const auto& ask = manager != nullptr ? manager->hostHooks().askCloseAfterCrash : nullptr;
    bool close = false;
    if (ask) {
        // The answer decides alone whether the program ends; close stays false when there is no
        // hook, so an unanswered crash does not end it.
        close = ask(caption, text);
    } else {
        message_box(caption.c_str(), text.c_str());  // nobody to ask: the program goes on
    }
    // The fault caught above is handed on, so the program ends with the plug-in's fault and not
    // with an ordinary exit. If the operator chooses to continue, the caller gets false and knows
    // that the callback did not run to its end, so results it should have left behind may be
    // incomplete.
    if (close) Platform::end_with_fault(fault);
    return false;
}

}  // namespace Mirn
