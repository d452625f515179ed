#pragma once
// Typed access to the host functions of the phase records. Each accessor reads its slot of the
// record the callback received; a slot the host does not offer stops the call with the panic
// "This version of Mirn is too old to have the <name> function" (the callback's guard reports
// it), except where a comment says it gives an absent value or does nothing.
//
// Texts: passed to the host as zero-terminated copies; identifiers as UUID text. Entity names
// lose trailing zero characters, and a zero character inside makes the entity unknown. Labels
// are drawn through "%s". Host data is copied before an accessor returns.
//
// Threads: the thread of the callback; a record (and so its wrapper) is valid only during it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_api/mirn_plugin_api.h"
#include "plugin_sdk/host_functions.h"

namespace Mirn::Sdk {

using EntityId = std::array<uint8_t, 16>;

// What query_data of shared data reports besides success.
enum class QueryError { NotPublished = 1, SizeDiffers = 2, Other = 3 };

// The expected size that accepts any published size (the copy ends at the first zero byte).
inline constexpr uint32_t kAnySize = 0xFFFFFFFFu;

struct QueryResult {
    std::vector<uint8_t> bytes;
    std::optional<QueryError> error;  // set instead of bytes on failure
};

// query_data without the copy: the host's own bytes, valid only until the next call into the host.
struct QueryView {
    std::span<const uint8_t> bytes;
    std::optional<QueryError> error;  // set instead of bytes on failure
    int32_t frames = 0;               // frames since the value was published (0: this frame)
};

// Metadata attached to a streamed frame and the frame's time.
struct FrameMetadata {
    std::vector<uint8_t> bytes;  // at most 200
    uint64_t timestampNs = 0;
};

struct ViewportInfo {
    int32_t width = 0;
    int32_t height = 0;
};

struct FontSource {
    const uint8_t* data = nullptr;
    int32_t size = 0;
    std::vector<MirnPluginFontRange> ranges;  // without the (0, 0) end
};

// The answer of a host link function: the value, or the host's MirnLinkError code (not 0).
template <typename T>
struct LinkAnswer {
    std::optional<T> value;
    int32_t error = 0;
};

// The common part: every record has the instance and the crash report.
template <typename Record>
class PhaseParams {
public:
    explicit PhaseParams(Record* record) : record_(record) {}
    Record* record() const { return record_; }
    void* instance() const { return record_->instance; }
    void setInstance(void* instance) const { record_->instance = instance; }
    // Marks the calling entity as crashed; nothing when the host lacks the function.
    void set_has_crashed() const;
    // The host's application type: 0 on an operator station, 2 on a streamer.
    int32_t get_application_type() const;
    // Every host function of the record with its real signature (plugin_sdk/host_functions.h).
    HostSlots<Record> host() const { return HostSlots<Record>(record_); }

protected:
    Record* record_;
};

class InitParams : public PhaseParams<MirnPluginInitParams> {
public:
    using PhaseParams::PhaseParams;
    // A plug-in argument (published by the host under its name); absent when not given.
    std::optional<std::string> query_data(std::string_view name) const;
    // Absent when the slot is empty or the entry is missing.
    std::optional<int32_t> get_setting_int(std::string_view key) const;
    std::optional<std::string> get_setting_string(std::string_view key) const;
    // The calling instance's identifier; absent when the slot is empty or the host refuses.
    std::optional<EntityId> instance_uuid() const;
    // The calling entity's integer setting `name` as a switch: true for 1, false for any other
    // value; absent when there is no such entry or the slot is empty.
    std::optional<bool> bool_setting(std::string_view name) const;
    void upload_font(int32_t handle, float pixelSize, const std::vector<FontSource>& sources) const;
    bool upload_shader(uint32_t handle, std::string_view snippet) const;
};

class UpdateParams : public PhaseParams<MirnPluginUpdateParams> {
public:
    using PhaseParams::PhaseParams;
    QueryResult query_data(std::string_view key, uint32_t expectedSize) const;
    QueryView query_data_view(const char* key, uint32_t expectedSize) const;
    void publish_data(std::string_view key, const void* data, size_t size) const;
    std::optional<std::vector<EntityId>> all_entity_uuids() const;
    // The open project's folder and its file (the host's project_directory and project_path);
    // absent when no project is open, the slot is empty or the text is not UTF-8.
    std::optional<std::string> project_path() const;
    std::optional<std::string> project_file_path() const;
    bool project_has_unsaved_changes() const;
    // Saves the open project to its file (the host reports a failure itself).
    void save_project() const;
    // Queues the opening of a project file (trailing zero characters cut off); the host opens it
    // later in its frame, resolving a relative path against the open project's folder.
    void load_project(std::string_view path) const;
    void close_project() const;
    // Adds an entity from its settings text (with a `config` group) under `parent` (absent: the
    // active scene's root); its id, all zeros when the host refused the text.
    EntityId add_entity(std::string_view settingsText, std::optional<std::string_view> parent = std::nullopt) const;
    // Removes the entity named by its id text (trailing zero characters cut off).
    void remove_entity(std::string_view entity) const;
    std::optional<std::string> entity_type_name(const EntityId& entity) const;
    std::optional<std::string> entity_name(const EntityId& entity) const;
    std::optional<EntityId> parent_uuid(const EntityId& entity) const;
    std::optional<uint64_t> camera_last_valid_timestamp(const EntityId& entity, uint32_t capture) const;
    std::optional<uint64_t> camera_current_timestamp(const EntityId& entity, uint32_t capture) const;
    std::optional<MirnPluginGamepadState> gamepad_state(uint32_t index) const;
    // The metadata of the capture's current frame (the host function is camera_frame_metadata).
    std::optional<FrameMetadata> camera_temperature(const EntityId& entity, uint32_t capture) const;
    // Empty on success, else the error text.
    std::optional<std::string> set_streamer_frame_metadata(const void* data, size_t size) const;
    void com_channel_send_message_raw(std::string_view channel, const void* data, size_t size) const;
    std::optional<std::vector<uint8_t>> com_channel_last_var_size_msg(std::string_view channel) const;
    void im_draw_add_rectangle(MirnPluginVec3 centre, MirnPluginVec2 size, const float color[4]) const;
    ViewportInfo viewport_info() const;
    bool mouse_pressed_since_last_swap() const;
    bool mouse_released_since_last_swap() const;
    void inhibit_mouse_look() const;
    std::optional<MirnPluginMat4> entity_world_matrix(std::string_view name) const;
    // The enabled flag, or the host's status (3: no such entity) when it is not 0.
    struct Enabled {
        bool enabled = false;
        int32_t status = 0;
    };
    Enabled entity_enabled(std::string_view name) const;
    MirnPluginRay mouse_ray() const;
    MirnPluginVec2 mouse_pos_px_with_offset() const;
    void im_draw_set_write_z_buffer(bool on) const;
    void im_draw_push_matrix(const MirnPluginMat4& m) const;
    void im_draw_pop_matrix() const;
    void im_draw_push_view_space() const;
    void im_draw_pop_view_space() const;
    void im_draw_latch_backbuffer(int32_t passes) const;
    MirnPluginVec2 im_draw_calc_text_size(std::string_view text, float height, float maxWidth, int32_t font) const;
    // The same for a zero-terminated text, handed to the host as it is.
    MirnPluginVec2 im_draw_calc_text_size_z(const char* text, float height, float maxWidth, int32_t font) const;
    // The drawing calls of the GUI plug-in's library; colours are 4 floats (red, green, blue, alpha).
    void im_draw_set_tint(const float color[4]) const;
    void im_draw_push_shader(uint32_t shader) const;
    void im_draw_pop_shader() const;
    void im_draw_add_line(MirnPluginVec3 from, MirnPluginVec3 to, MirnPluginVec3 normal, float thickness,
                          const float color[4]) const;
    void im_draw_add_circle(MirnPluginVec3 centre, float radius, float thickness, MirnPluginVec3 normal,
                            const float color[4], int32_t segments) const;
    void im_draw_add_rectangle_rounded(MirnPluginVec3 centre, MirnPluginVec2 size, float rounding,
                                       const float color[4]) const;
    void im_draw_add_rectangle_border(MirnPluginVec3 centre, MirnPluginVec2 size, float thickness,
                                      const float color[4]) const;
    void im_draw_add_rectangle_border_rounded(MirnPluginVec3 centre, MirnPluginVec2 size, float thickness,
                                              float rounding, int32_t segments, const float color[4]) const;
    void im_draw_add_image(MirnPluginVec3 centre, MirnPluginVec2 size, int32_t image) const;
    // The text is cut at its first zero character (the host reads a zero-terminated copy).
    void im_draw_add_text_aligned(std::string_view text, MirnPluginVec3 centre, MirnPluginVec2 box, float height,
                                  MirnPluginVec3 up, MirnPluginVec3 right, int32_t align, const float color[4],
                                  int32_t font) const;
    // The same for a zero-terminated text, handed to the host as it is.
    void im_draw_add_text_aligned_z(const char* text, MirnPluginVec3 centre, MirnPluginVec2 box, float height,
                                    MirnPluginVec3 up, MirnPluginVec3 right, int32_t align, const float color[4],
                                    int32_t font) const;
    // `colors`: 4 floats per vertex.
    void im_draw_add_triangles_with_uvs(const MirnPluginVec3* positions, const MirnPluginVec2* uvs,
                                        const float* colors, int32_t count) const;
    double delta_time() const { return record_->frame_time; }

    // Links of the remote streamer `entity` (its reference text), or without one the program's
    // own links on a streamer. The count, or the host's error.
    LinkAnswer<int32_t> link_count(std::optional<std::string_view> entity = std::nullopt) const;
    // The bind address text of link `index`, or the host's error.
    LinkAnswer<std::string> link_bind_ip(std::optional<std::string_view> entity, int32_t index) const;
};

// Closes an open tree node when released.
class TreeNode {
public:
    TreeNode(MirnPluginGuiParams* record, bool open) : record_(record), open_(open) {}
    TreeNode(TreeNode&& other) noexcept : record_(other.record_), open_(other.open_) { other.open_ = false; }
    TreeNode& operator=(TreeNode&&) = delete;
    ~TreeNode();
    explicit operator bool() const { return open_; }

private:
    MirnPluginGuiParams* record_;
    bool open_;
};

class GuiParams : public PhaseParams<MirnPluginGuiParams> {
public:
    using PhaseParams::PhaseParams;
    // Nothing when the slot is empty.
    void set_setting_int(std::string_view key, int32_t value) const;
    void set_setting_string(std::string_view key, std::string_view value) const;
    // The calling entity's integer setting `name` as 1 or 0; nothing when the slot is empty.
    void set_bool_setting(std::string_view name, bool value) const;
    // As the update record's: the open project's folder.
    std::optional<std::string> project_directory() const;
    void close_project() const;
    void remove_entity(std::string_view entity) const;
    void label(std::string_view text) const;
    // A label in `color` (RGBA, 0 to 1).
    void text_colored(const float color[4], std::string_view text) const;
    bool button(std::string_view label) const;
    // A button drawn disabled: it takes no click.
    void inactive_button(std::string_view label) const;
    // The next widget goes on the line of the last one.
    void same_line() const;
    // `text` as a tooltip while the pointer is over the last widget.
    void tooltip_if_last_item_hovered(std::string_view text) const;
    bool checkbox(std::string_view label, bool& value) const;
    bool combo(std::string_view label, int32_t& current, const std::vector<std::string>& items) const;
    TreeNode tree_node(std::string_view label) const;
    bool drag_int(std::string_view label, int32_t& value, float speed, int32_t min, int32_t max,
                  std::string_view format) const;
    bool drag_float(std::string_view label, float& value, float speed, float min, float max, std::string_view format,
                    float power) const;
    bool drag_float2(std::string_view label, float value[2], float speed = 0.01f, float min = 0, float max = 0,
                     std::string_view format = "%.02f") const;
    bool color_edit4(std::string_view label, float color[4]) const;
};

class DrawParams : public PhaseParams<MirnPluginDrawParams> {
public:
    using PhaseParams::PhaseParams;
};

class ShutdownParams : public PhaseParams<MirnPluginShutdownParams> {
public:
    using PhaseParams::PhaseParams;
};

// The panic of an empty slot.
[[noreturn]] void too_old(const char* function);

}  // namespace Mirn::Sdk
