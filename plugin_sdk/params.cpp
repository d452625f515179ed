/*
 * Wraps the host's per-phase records of raw function slots in typed C++ calls. A wrapper takes a
 * slot from record_, gives it its signature through need or maybe, or tests the typed slot of the
 * gui table directly, and converts arguments and results around the call. A missing slot raises a
 * panic by way of too_old, except where maybe lets the caller return an empty result or do
 * nothing. Text goes out as zero-terminated copies, and host texts of unknown length are fetched
 * by asking for the size first. The static_asserts pin the layouts that both sides must share.
 */
#include "plugin_sdk/params.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "plugin_sdk/panic.h"
#include "plugin_sdk/utf8_text.h"
#include "utils/plain/uuid_text.h"

namespace Mirn::Sdk {
namespace {

// Slots whose place the plug-ins depend on beyond the header's own checks.
static_assert(offsetof(MirnPluginInitParams, get_option_int) == 8);
// Slots are found by their byte offset alone. If a field moved, a call would reach a different
// host function with the wrong signature and nothing would report it, so a changed layout has to
// stop the build here.
static_assert(offsetof(MirnPluginGuiParams, set_option_int) == 32);
static_assert(offsetof(MirnPluginGuiParams, set_option_string) == 48);
static_assert(offsetof(MirnPluginInitParams, get_option_string_ex) == 120);
static_assert(offsetof(MirnPluginUpdateParams, camera_frame_metadata) == 2560);
static_assert(offsetof(MirnPluginUpdateParams, im_draw_calc_text_size) == 2336);
static_assert(offsetof(MirnPluginUpdateParams, plugin_get_scene_param) == 3632);
static_assert(offsetof(MirnPluginUpdateParams, entity_world_matrix) == 2696);
static_assert(offsetof(MirnPluginUpdateParams, mouse_ray) == 496);
static_assert(offsetof(MirnPluginUpdateParams, mouse_pos_px_with_offset) == 568);
static_assert(offsetof(MirnPluginUpdateParams, im_draw_set_write_z_buffer) == 1544);
static_assert(offsetof(MirnPluginUpdateParams, im_draw_latch_backbuffer) == 1616);
static_assert(offsetof(MirnPluginInitParams, upload_font) == 336);
static_assert(offsetof(MirnPluginInitParams, upload_shader) == 360);
// The gui table is embedded in the record by value, so the two offsets add up to the slot's
// distance from the start of the whole record.
static_assert(offsetof(MirnPluginGuiParams, gui) + offsetof(MirnPluginGuiFunctions, drag_int) == 272);
static_assert(offsetof(MirnPluginGuiParams, gui) + offsetof(MirnPluginGuiFunctions, drag_float2) == 296);
static_assert(offsetof(MirnPluginGuiParams, gui) + offsetof(MirnPluginGuiFunctions, color_edit4) == 416);

// Goes into SceneParamRequest::kind, which tells the shared scene-parameter slot what is being
// asked.
constexpr int32_t kEntityEnabledKind = 17;
// The status entity_enabled answers by itself, without calling the host, for a name that cannot
// belong to an entity.
constexpr int32_t kNoEntityStatus = 3;
// Limits both directions: the bytes accepted from a camera's record and the size that
// set_streamer_frame_metadata will pass on.
constexpr size_t kMaxFrameMetadata = 200;

// The frame metadata record of camera_frame_metadata.
struct FrameMetadataRecord {
    int32_t length;
    uint8_t bytes[kMaxFrameMetadata];
    // Explicit padding: 4 bytes of length and 200 of data end at 204, and these 4 bring the 64-bit
    // timestamp to 208, a multiple of 8. The record then ends at 216.
    uint8_t pad[4];
    uint64_t timestampNs;
};
static_assert(sizeof(FrameMetadataRecord) == 216 && offsetof(FrameMetadataRecord, timestampNs) == 208);

// Filled in by the host through a pointer, so its size must match what the host writes: 4 + 4 + 8
// + 8 = 24 bytes. A smaller struct would let the host write past the local in viewport_info.
struct ViewportRecord {
    int32_t width;
    int32_t height;
    uint8_t zero[8];
    float scale[2];
};
static_assert(sizeof(ViewportRecord) == 24);

// The entity_enabled request of the scene-parameter query.
struct SceneParamRequest {
    // entity_enabled fills this struct by position, so reordering the fields changes that call as
    // well as the layout the host sees.
    int32_t kind;
    int32_t pad;
    void* next;
    const char* entity;
    uint8_t* out;
};
// With 8-byte pointers, kind and pad fill bytes 0 to 7, next 8 to 15, entity 16 to 23 and out 24
// to 31.
static_assert(sizeof(SceneParamRequest) == 32 && offsetof(SceneParamRequest, entity) == 16 &&
              offsetof(SceneParamRequest, out) == 24);

// A slot as its function type; panics when the host lacks it.
template <typename Fn>
Fn need(MirnPluginHostFn slot, const char* name) {
    // too_old throws, so the cast below is reached only with a real slot. The cast itself checks
    // nothing: Fn has to match the host's signature exactly, including which arguments are
    // pointers and which are values.
    if (slot == nullptr) too_old(name);
    return reinterpret_cast<Fn>(slot);
}
// The tolerant counterpart of need: a missing slot comes back as a null function pointer, which
// the caller must test before calling.
template <typename Fn>
Fn maybe(MirnPluginHostFn slot) {
    return reinterpret_cast<Fn>(slot);
}

// A zero-terminated copy; a zero inside cuts the text where the host reads it.
std::string z(std::string_view text) { return std::string(text); }

// Entity names: trailing zeros dropped; a zero left inside cannot name an entity.
std::optional<std::string> entity_name_text(std::string_view name) {
    while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    // "Lamp" followed by two zeros becomes "Lamp", while "La", a zero and "mp" gives nothing.
    // Passed on, that second name would be read by the host as "La" and could match a different
    // entity.
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(name);
}

// The id as zero-terminated text in a fixed array, without a heap allocation. As a temporary in a
// call's arguments it lives until the end of that full expression, so the host may read the
// pointer during the call but it must not be kept afterwards.
struct IdText {
    char text[kUuidTextLength + 1];
    explicit IdText(const EntityId& id) { uuid_text_write(id.data(), text); }
};

// Text of the size-query convention: a null buffer reports length + 1, then the copy.
template <typename Fn, typename... Args>
std::optional<std::string> size_query_text(Fn fn, Args... args) {
    // The host counts the terminating zero, so even an empty text reports 1; a length of 0 or less
    // is taken as no answer. For "abc" the first call reports 4, the buffer gets 4 bytes, the
    // second call fills in "abc" and its zero, and the result is cut to 3.
    int32_t length = 0;
    if (!fn(args..., nullptr, &length) || length <= 0) return std::nullopt;
    std::string text(static_cast<size_t>(length), '\0');
    if (!fn(args..., text.data(), &length)) return std::nullopt;
    // Drops the counted terminator, and also the unused tail if the text became shorter between
    // the two calls. strlen cannot run past the buffer, because std::string keeps a zero of its
    // own after the last byte.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// A project path of the size-query convention: absent without the slot or when not UTF-8.
std::optional<std::string> project_text(MirnPluginHostFn slot) {
    auto fn = maybe<bool (*)(char*, int32_t*)>(slot);
    if (fn == nullptr) return std::nullopt;
    std::optional<std::string> text = size_query_text(fn);
    // A missing value and a badly encoded one look the same to the caller; no partly valid path is
    // returned.
    if (!text || !valid_utf8(*text)) return std::nullopt;
    return text;
}

// Unlike entity_name_text this never refuses a text. A zero left inside stays in the copy, and the
// host, reading it through c_str, stops there.
std::string without_trailing_zeros(std::string_view text) {
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

// Does not return, since panic throws. The default source place is that of the call in this body,
// so the function's name in the text and the captured frames are what lead back to the wrapper
// concerned.
void too_old(const char* function) {
    panic(std::string("This version of Mirn is too old to have the ") + function + " function");
}

template <typename Record>
void PhaseParams<Record>::set_has_crashed() const {
    // Without the slot this is a quiet no-op; going through need instead would raise a new panic
    // from the call that records a crash.
    if (auto fn = maybe<void (*)()>(record_->set_has_crashed)) fn();
}
template <typename Record>
int32_t PhaseParams<Record>::get_application_type() const {
    return need<int32_t (*)()>(record_->get_application_type, "get_application_type")();
}

// The member templates are defined in this source file, so other sources can link only against the
// instantiations listed here. A further record type needs its own line, and its record must have
// both slots used above.
template class PhaseParams<MirnPluginInitParams>;
template class PhaseParams<MirnPluginDrawParams>;
template class PhaseParams<MirnPluginUpdateParams>;
template class PhaseParams<MirnPluginGuiParams>;
template class PhaseParams<MirnPluginShutdownParams>;

// -- init ----------------------------------------------------------------------------------------

std::optional<std::string> InitParams::query_data(std::string_view name) const {
    auto fn = need<int32_t (*)(const char*, MirnPluginQueryInfo*, const void**, int32_t)>(record_->query_data,
                                                                                         "query_data");
    // No query info is requested, and -1 stands for "any size". The data is then read as
    // zero-terminated text and copied, so the result does not depend on the host's memory.
    const void* data = nullptr;
    if (fn(z(name).c_str(), nullptr, &data, -1) != 0 || data == nullptr) return std::nullopt;
    return std::string(static_cast<const char*>(data));
}

// An absent slot and a false answer from the host both give an empty result, so the caller can
// apply one default to both cases.
std::optional<int32_t> InitParams::get_setting_int(std::string_view key) const {
    auto fn = maybe<bool (*)(const char*, int32_t*)>(record_->get_option_int);
    int32_t value = 0;
    if (fn == nullptr || !fn(z(key).c_str(), &value)) return std::nullopt;
    return value;
}

// The host writes the raw id bytes straight into the EntityId, not its text form.
std::optional<EntityId> InitParams::instance_uuid() const {
    auto fn = maybe<bool (*)(void*)>(record_->instance_uuid);
    EntityId id{};
    if (fn == nullptr || !fn(id.data())) return std::nullopt;
    return id;
}

// Only a stored 1 counts as true; 0, 2 or -1 all give false. An empty result means the setting
// could not be read, which is different from false.
std::optional<bool> InitParams::bool_setting(std::string_view name) const {
    const std::optional<int32_t> value = get_setting_int(name);
    if (!value) return std::nullopt;
    return *value == 1;
}

std::optional<std::string> InitParams::get_setting_string(std::string_view key) const {
    auto fn = maybe<bool (*)(const char*, char*, int32_t*)>(record_->get_option_string_ex);
    if (fn == nullptr) return std::nullopt;
    // A named copy, because size_query_text passes the same key pointer to the host twice.
    const std::string k = z(key);
    return size_query_text(fn, k.c_str());
}

// The host receives three parallel arrays in which entry i describes source i. Two sources give
// data {a, b, null}, sizes {sa, sb, 0} and range pointers {ra, rb, null}. The font bytes are
// passed by pointer and not copied here, while the range lists are copied so that an end marker
// can be added.
void InitParams::upload_font(int32_t handle, float pixelSize, const std::vector<FontSource>& sources) const {
    auto fn = need<void (*)(uint32_t, float, const void* const*, const int32_t*, const MirnPluginFontRange* const*)>(
        record_->upload_font, "upload_font");
    std::vector<const void*> data;
    std::vector<int32_t> sizes;
    std::vector<std::vector<MirnPluginFontRange>> ranges;
    std::vector<const MirnPluginFontRange*> rangePointers;
    for (const FontSource& source : sources) {
        data.push_back(source.data);
        sizes.push_back(source.size);
        ranges.push_back(source.ranges);
        // The {0, 0} range ends the list, as no count is passed for it. A source without ranges of
        // its own sends just this marker.
        ranges.back().push_back(MirnPluginFontRange{0, 0});
    }
    // Taken in a second pass, once the lists are complete: appending the end marker can move a
    // list's storage and would leave an earlier pointer dangling.
    for (const auto& list : ranges) rangePointers.push_back(list.data());
    data.push_back(nullptr);
    sizes.push_back(0);
    rangePointers.push_back(nullptr);
    fn(static_cast<uint32_t>(handle), pixelSize, data.data(), sizes.data(), rangePointers.data());
}

// The result is the host's own answer, so a refused snippet is reported as false, while a missing
// slot panics.
bool InitParams::upload_shader(uint32_t handle, std::string_view snippet) const {
    auto fn = need<bool (*)(uint32_t, const char*)>(record_->upload_shader, "upload_shader");
    while (!snippet.empty() && snippet.back() == '\0') snippet.remove_suffix(1);
    return fn(handle, z(snippet).c_str());
}

// -- update --------------------------------------------------------------------------------------

QueryResult UpdateParams::query_data(std::string_view key, uint32_t expectedSize) const {
    // The owning form of query_data_view: the bytes are copied out, so they stay valid whatever
    // the host later does with its data. The temporary key lasts until the view has been returned,
    // and the view does not refer to it.
    const QueryView view = query_data_view(z(key).c_str(), expectedSize);
    QueryResult result;
    result.error = view.error;
    result.bytes.assign(view.bytes.begin(), view.bytes.end());
    return result;
}

// Copies nothing: the returned bytes point at the host's data, so the view is usable only as long
// as the host keeps that data in place. The key must already be zero-terminated.
QueryView UpdateParams::query_data_view(const char* key, uint32_t expectedSize) const {
    auto fn = need<int32_t (*)(const char*, MirnPluginQueryInfo*, const void**, int32_t)>(record_->query_data,
                                                                                         "query_data");
    const void* data = nullptr;
    const int32_t expected = expectedSize == kAnySize ? -1 : static_cast<int32_t>(expectedSize);
    MirnPluginQueryInfo info{};
    const int32_t status = fn(key, &info, &data, expected);
    QueryView result;
    // Set before the status is looked at, so the frames value is filled in for failed queries too;
    // it stays zero-initialised if the host leaves info alone.
    result.frames = info.frames;
    // Statuses 1 and 2 are cast directly, so those two QueryError values must keep the host's
    // numbers. Other failures, and a success that comes with a null pointer, become Other.
    if (status == 1 || status == 2) {
        result.error = static_cast<QueryError>(status);
    } else if (status != 0 || data == nullptr) {
        result.error = QueryError::Other;
    } else {
        // With a given size, exactly that many bytes are exposed and the host is relied on to have
        // checked it against expected. With kAnySize the data has to be zero-terminated text, and
        // the terminator is left out of the view.
        const size_t n = expectedSize == kAnySize ? std::strlen(static_cast<const char*>(data)) : expectedSize;
        result.bytes = {static_cast<const uint8_t*>(data), n};
    }
    return result;
}

// The host takes the size as a signed 32-bit number, so size must not exceed 2147483647.
void UpdateParams::publish_data(std::string_view key, const void* data, size_t size) const {
    need<void (*)(const char*, const void*, int32_t)>(record_->publish_data, "publish_data")(
        z(key).c_str(), data, static_cast<int32_t>(size));
}

// First call with a null buffer for the count, second call to fill the ids. The host writes them
// back to back as raw bytes, which relies on EntityId being nothing but its id bytes.
std::optional<std::vector<EntityId>> UpdateParams::all_entity_uuids() const {
    auto fn = need<bool (*)(void*, int32_t*)>(record_->all_entity_uuids, "all_entity_uuids");
    int32_t count = 0;
    if (!fn(nullptr, &count) || count < 0) return std::nullopt;
    std::vector<EntityId> ids(static_cast<size_t>(count));
    // With no entities the second call is skipped and an empty list is returned, which is distinct
    // from the empty optional that marks a failure.
    if (count > 0 && !fn(ids.data(), &count)) return std::nullopt;
    // The entity set may shrink between the calls: if 5 were announced and 3 written, the two
    // unwritten zero ids are cut off. A larger second count is ignored, as the buffer holds only
    // the first number.
    if (count < static_cast<int32_t>(ids.size())) ids.resize(static_cast<size_t>(std::max(count, 0)));
    return ids;
}

// The names cross over here: this reads the project_directory slot, and project_file_path reads
// the slot called project_path.
std::optional<std::string> UpdateParams::project_path() const { return project_text(record_->project_directory); }

std::optional<std::string> UpdateParams::project_file_path() const { return project_text(record_->project_path); }

bool UpdateParams::project_has_unsaved_changes() const {
    return need<bool (*)()>(record_->project_has_unsaved_changes, "project_has_unsaved_changes")();
}

void UpdateParams::save_project() const { need<void (*)()>(record_->save_project, "save_project")(); }

void UpdateParams::load_project(std::string_view path) const {
    need<void (*)(const char*)>(record_->load_project, "load_project")(without_trailing_zeros(path).c_str());
}

void UpdateParams::close_project() const { need<void (*)()>(record_->close_project, "close_project")(); }

// The id is returned through the first argument; the pointer the host returns is not used. The id
// starts as zeros and keeps them if the host writes nothing, so a failure is not signalled in any
// other way.
EntityId UpdateParams::add_entity(std::string_view settingsText, std::optional<std::string_view> parent) const {
    auto fn = need<void* (*)(void*, const char*, const char*)>(record_->add_entity, "add_entity");
    EntityId id{};
    const std::string text = z(settingsText);
    // Held in a local because the host reads its c_str during the call. Without a parent the host
    // gets a null pointer, not an empty string.
    const std::optional<std::string> parentText = parent ? std::optional<std::string>(z(*parent)) : std::nullopt;
    fn(id.data(), text.c_str(), parentText ? parentText->c_str() : nullptr);
    return id;
}

void UpdateParams::remove_entity(std::string_view entity) const {
    need<void (*)(const char*)>(record_->remove_entity, "remove_entity")(without_trailing_zeros(entity).c_str());
}

std::optional<std::string> UpdateParams::entity_type_name(const EntityId& entity) const {
    auto fn = need<const char* (*)(const char*)>(record_->entity_type_name, "entity_type_name");
    const char* name = fn(IdText(entity).text);
    if (name == nullptr) return std::nullopt;
    // Copied at once, so the caller does not depend on how long the host keeps its string.
    return std::string(name);
}

std::optional<std::string> UpdateParams::entity_name(const EntityId& entity) const {
    auto fn = need<bool (*)(const char*, char*, int32_t*)>(record_->entity_name, "entity_name");
    const IdText id(entity);
    return size_query_text(fn, static_cast<const char*>(id.text));
}

namespace {

// The one link status that leads to another try; other non-zero values are returned to the caller
// as they are.
constexpr int32_t kLinkBufferTooSmall = 7;

// The entity reference of a link function: null for the program's own links.
std::optional<std::string> link_entity(std::optional<std::string_view> entity) {
    if (!entity) return std::nullopt;
    return std::string(*entity);
}

}  // namespace

// The value is set only when the status is 0, so callers must look at error before they use it.
// The reference copy has to outlive the call, as the host reads its characters.
LinkAnswer<int32_t> UpdateParams::link_count(std::optional<std::string_view> entity) const {
    auto fn = need<int32_t (*)(const char*, int32_t*)>(record_->link_count, "link_count");
    const std::optional<std::string> reference = link_entity(entity);
    int32_t count = 0;
    LinkAnswer<int32_t> answer;
    answer.error = fn(reference ? reference->c_str() : nullptr, &count);
    if (answer.error == 0) answer.value = count;
    return answer;
}

// Unlike size_query_text there is no length query: the buffer grows from 64 by a factor of 4 up to
// 65536, six tries in all. If the last one is still too small, the answer carries that status and
// no value.
LinkAnswer<std::string> UpdateParams::link_bind_ip(std::optional<std::string_view> entity, int32_t index) const {
    auto fn = need<int32_t (*)(const char*, int32_t, char*, int32_t*)>(record_->link_bind_ip, "link_bind_ip");
    const std::optional<std::string> reference = link_entity(entity);
    LinkAnswer<std::string> answer;
    // The link text convention: too small a buffer is refused and nothing written; then larger.
    for (int32_t capacity = 64; capacity <= (1 << 16); capacity *= 4) {
        std::string text(static_cast<size_t>(capacity), '\0');
        // Reset for each try, because the host receives the capacity through this variable and may
        // overwrite it.
        int32_t length = capacity;
        answer.error = fn(reference ? reference->c_str() : nullptr, index, text.data(), &length);
        if (answer.error == kLinkBufferTooSmall) continue;
        if (answer.error == 0) {
            text.resize(std::strlen(text.c_str()));
            answer.value = std::move(text);
        }
        return answer;
    }
    return answer;
}

// The parent id is returned only when the host answers true, so a zeroed id is never handed out as
// a parent.
std::optional<EntityId> UpdateParams::parent_uuid(const EntityId& entity) const {
    auto fn = need<bool (*)(const char*, void*)>(record_->parent_uuid, "parent_uuid");
    EntityId parent{};
    if (!fn(IdText(entity).text, parent.data())) return std::nullopt;
    return parent;
}

// An empty result, not 0, means there is no timestamp. camera_current_timestamp follows the same
// pattern through its own slot.
std::optional<uint64_t> UpdateParams::camera_last_valid_timestamp(const EntityId& entity, uint32_t capture) const {
    auto fn = need<bool (*)(const char*, uint32_t, uint64_t*)>(record_->camera_last_valid_timestamp,
                                                               "camera_last_valid_timestamp");
    uint64_t t = 0;
    if (!fn(IdText(entity).text, capture, &t)) return std::nullopt;
    return t;
}

std::optional<uint64_t> UpdateParams::camera_current_timestamp(const EntityId& entity, uint32_t capture) const {
    auto fn = need<bool (*)(const char*, uint32_t, uint64_t*)>(record_->camera_current_timestamp,
                                                               "camera_current_timestamp");
    uint64_t t = 0;
    if (!fn(IdText(entity).text, capture, &t)) return std::nullopt;
    return t;
}

// The state is zeroed first, so fields the host leaves untouched read as 0.
std::optional<MirnPluginGamepadState> UpdateParams::gamepad_state(uint32_t index) const {
    auto fn = need<bool (*)(int32_t, MirnPluginGamepadState*)>(record_->gamepad_state, "gamepad_state");
    MirnPluginGamepadState state{};
    if (!fn(static_cast<int32_t>(index), &state)) return std::nullopt;
    return state;
}

// Reads the camera_frame_metadata slot, though a host lacking it is reported under the name
// camera_temperature. The bytes are returned as received, without being interpreted.
std::optional<FrameMetadata> UpdateParams::camera_temperature(const EntityId& entity, uint32_t capture) const {
    auto fn = need<bool (*)(const char*, uint32_t, FrameMetadataRecord*)>(record_->camera_frame_metadata,
                                                                          "camera_temperature");
    FrameMetadataRecord record{};
    if (!fn(IdText(entity).text, capture, &record)) return std::nullopt;
    FrameMetadata out;
    // The host's length is clamped to the record's buffer before copying: -5 gives 0 bytes, 120
    // gives 120 and 250 gives 200. Without this a bad length would read past the array.
    const size_t n = record.length < 0 ? 0 : std::min<size_t>(static_cast<size_t>(record.length), kMaxFrameMetadata);
    out.bytes.assign(record.bytes, record.bytes + n);
    out.timestampNs = record.timestampNs;
    return out;
}

// The result is the error, so an empty optional means success. Up to 200 bytes go to the host; 201
// or more are refused before the call is made.
std::optional<std::string> UpdateParams::set_streamer_frame_metadata(const void* data, size_t size) const {
    auto fn = need<bool (*)(const void*, int32_t)>(record_->set_streamer_frame_metadata, "set_streamer_frame_metadata");
    if (size <= kMaxFrameMetadata && fn(data, static_cast<int32_t>(size))) return std::nullopt;
    return std::string("Error: Metadata has not been set, check error in console");
}

void UpdateParams::com_channel_send_message_raw(std::string_view channel, const void* data, size_t size) const {
    need<void (*)(const char*, const uint8_t*, int32_t)>(record_->com_channel_send_message_raw,
                                                         "com_channel_send_message_raw")(
        z(channel).c_str(), static_cast<const uint8_t*>(data), static_cast<int32_t>(size));
}

// Same two-step query as size_query_text but for binary data: there is no terminator, zeros inside
// are kept, and a length of 0 is a valid empty message.
std::optional<std::vector<uint8_t>> UpdateParams::com_channel_last_var_size_msg(std::string_view channel) const {
    auto fn = need<bool (*)(const char*, uint8_t*, int32_t*)>(record_->com_channel_last_var_size_msg,
                                                              "com_channel_last_var_size_msg");
    const std::string name = z(channel);
    int32_t length = 0;
    if (!fn(name.c_str(), nullptr, &length) || length < 0) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (!fn(name.c_str(), bytes.data(), &length) || length < 0) return std::nullopt;
    // A newer message may arrive between the calls. If 10 bytes were announced and 6 written, 6
    // are kept; if the host now reports 12, the result stays at the 10 the buffer can hold.
    bytes.resize(std::min(bytes.size(), static_cast<size_t>(length)));
    return bytes;
}

void UpdateParams::im_draw_add_rectangle(MirnPluginVec3 centre, MirnPluginVec2 size, const float color[4]) const {
    // The host takes the centre by address and the size by value, here and in the other draw
    // calls. The address is that of this function's own parameter, so it is valid only during the
    // call.
    need<void (*)(const MirnPluginVec3*, MirnPluginVec2, const float*)>(record_->im_draw_add_rectangle,
                                                                        "im_draw_add_rectangle")(&centre, size, color);
}

// Only width and height are passed on; the scale the host also writes is dropped.
ViewportInfo UpdateParams::viewport_info() const {
    ViewportRecord record{};
    need<void (*)(ViewportRecord*)>(record_->viewport_info, "viewport_info")(&record);
    return ViewportInfo{record.width, record.height};
}

bool UpdateParams::mouse_pressed_since_last_swap() const {
    return need<bool (*)()>(record_->mouse_pressed_since_last_swap, "mouse_pressed_since_last_swap")();
}

bool UpdateParams::mouse_released_since_last_swap() const {
    return need<bool (*)()>(record_->mouse_released_since_last_swap, "mouse_released_since_last_swap")();
}

void UpdateParams::inhibit_mouse_look() const {
    need<void (*)()>(record_->inhibit_mouse_look, "inhibit_mouse_look")();
}

std::optional<MirnPluginMat4> UpdateParams::entity_world_matrix(std::string_view name) const {
    // The slot is looked up before the name is checked, so a host without the function panics even
    // for a name that would have given an empty result.
    auto fn = need<bool (*)(const char*, MirnPluginMat4*)>(record_->entity_world_matrix, "entity_world_matrix");
    const std::optional<std::string> text = entity_name_text(name);
    if (!text) return std::nullopt;
    MirnPluginMat4 m{};
    if (!fn(text->c_str(), &m)) return std::nullopt;
    return m;
}

// Keeps "disabled" apart from "unknown": status 0 means the flag is the host's answer, and any
// other status comes with false. A name with a zero inside gets kNoEntityStatus without a host
// call.
UpdateParams::Enabled UpdateParams::entity_enabled(std::string_view name) const {
    auto fn = need<int32_t (*)(void*)>(record_->plugin_get_scene_param, "entity_enabled");
    const std::optional<std::string> text = entity_name_text(name);
    if (!text) return Enabled{false, kNoEntityStatus};
    uint8_t flag = 0;
    // The host writes the answer through the last pointer into flag. Both flag and text are locals
    // of this function, so the request must not be used after the call returns.
    SceneParamRequest request{kEntityEnabledKind, 0, nullptr, text->c_str(), &flag};
    const int32_t status = fn(&request);
    if (status != 0) return Enabled{false, status};
    return Enabled{flag != 0, 0};
}

// The host returns the ray as two separate vectors, which are put together here; either one stays
// zero if it is not written.
MirnPluginRay UpdateParams::mouse_ray() const {
    MirnPluginVec3 origin{}, direction{};
    need<void (*)(MirnPluginVec3*, MirnPluginVec3*)>(record_->mouse_ray, "mouse_ray")(&origin, &direction);
    return MirnPluginRay{{origin.x, origin.y, origin.z}, {direction.x, direction.y, direction.z}};
}

MirnPluginVec2 UpdateParams::mouse_pos_px_with_offset() const {
    return need<MirnPluginVec2 (*)()>(record_->mouse_pos_px_with_offset, "mouse_pos_px_with_offset")();
}

void UpdateParams::im_draw_set_write_z_buffer(bool on) const {
    // The slot takes a 32-bit integer, so the bool is widened to an explicit 1 or 0.
    need<void (*)(int32_t)>(record_->im_draw_set_write_z_buffer, "im_draw_set_write_z_buffer")(on ? 1 : 0);
}

void UpdateParams::im_draw_push_matrix(const MirnPluginMat4& m) const {
    need<void (*)(const MirnPluginMat4*)>(record_->im_draw_push_matrix, "im_draw_push_matrix")(&m);
}

void UpdateParams::im_draw_pop_matrix() const { need<void (*)()>(record_->im_draw_pop_matrix, "im_draw_pop_matrix")(); }

void UpdateParams::im_draw_push_view_space() const {
    need<void (*)()>(record_->im_draw_push_view_space, "im_draw_push_view_space")();
}

void UpdateParams::im_draw_pop_view_space() const {
    need<void (*)()>(record_->im_draw_pop_view_space, "im_draw_pop_view_space")();
}

void UpdateParams::im_draw_latch_backbuffer(int32_t passes) const {
    need<void (*)(int32_t)>(record_->im_draw_latch_backbuffer, "im_draw_latch_backbuffer")(passes);
}

// Copies the view, because a string_view need not end in a zero. Callers that already hold
// zero-terminated text can use the _z form below and avoid the copy.
MirnPluginVec2 UpdateParams::im_draw_calc_text_size(std::string_view text, float height, float maxWidth,
                                                    int32_t font) const {
    return im_draw_calc_text_size_z(z(text).c_str(), height, maxWidth, font);
}

MirnPluginVec2 UpdateParams::im_draw_calc_text_size_z(const char* text, float height, float maxWidth,
                                                      int32_t font) const {
    return need<MirnPluginVec2 (*)(const char*, float, float, int32_t)>(record_->im_draw_calc_text_size,
                                                                        "im_draw_calc_text_size")(
        text, height, maxWidth, font);
}

void UpdateParams::im_draw_set_tint(const float color[4]) const {
    // Older hosts offered the tint together with the shader stack; a host without it is named
    // by the shader function, as those hosts' users know it.
    need<void (*)(const float*)>(record_->im_draw_set_tint, "im_draw_push_shader")(color);
}

void UpdateParams::im_draw_push_shader(uint32_t shader) const {
    need<void (*)(uint32_t)>(record_->im_draw_push_shader, "im_draw_push_shader")(shader);
}

void UpdateParams::im_draw_pop_shader() const { need<void (*)()>(record_->im_draw_pop_shader, "im_draw_pop_shader")(); }

void UpdateParams::im_draw_add_line(MirnPluginVec3 from, MirnPluginVec3 to, MirnPluginVec3 normal, float thickness,
                                    const float color[4]) const {
    need<void (*)(const MirnPluginVec3*, const MirnPluginVec3*, const MirnPluginVec3*, float, const float*)>(
        record_->im_draw_add_line, "im_draw_add_line")(&from, &to, &normal, thickness, color);
}

void UpdateParams::im_draw_add_circle(MirnPluginVec3 centre, float radius, float thickness, MirnPluginVec3 normal,
                                      const float color[4], int32_t segments) const {
    need<void (*)(const MirnPluginVec3*, float, float, const MirnPluginVec3*, const float*, int32_t)>(
        record_->im_draw_add_circle, "im_draw_add_circle")(&centre, radius, thickness, &normal, color, segments);
}

void UpdateParams::im_draw_add_rectangle_rounded(MirnPluginVec3 centre, MirnPluginVec2 size, float rounding,
                                                 const float color[4]) const {
    need<void (*)(const MirnPluginVec3*, MirnPluginVec2, float, const float*)>(
        record_->im_draw_add_rectangle_rounded, "im_draw_add_rectangle_rounded")(&centre, size, rounding, color);
}

void UpdateParams::im_draw_add_rectangle_border(MirnPluginVec3 centre, MirnPluginVec2 size, float thickness,
                                                const float color[4]) const {
    need<void (*)(const MirnPluginVec3*, MirnPluginVec2, float, const float*)>(
        record_->im_draw_add_rectangle_border, "im_draw_add_rectangle_border")(&centre, size, thickness, color);
}

void UpdateParams::im_draw_add_rectangle_border_rounded(MirnPluginVec3 centre, MirnPluginVec2 size, float thickness,
                                                        float rounding, int32_t segments, const float color[4]) const {
    need<void (*)(const MirnPluginVec3*, MirnPluginVec2, float, float, int32_t, const float*)>(
        record_->im_draw_add_rectangle_border_rounded, "im_draw_add_rectangle_border_rounded")(
        &centre, size, thickness, rounding, segments, color);
}

// The image handle is reinterpreted as unsigned for the host, so -1 arrives as 4294967295.
void UpdateParams::im_draw_add_image(MirnPluginVec3 centre, MirnPluginVec2 size, int32_t image) const {
    need<void (*)(const MirnPluginVec3*, MirnPluginVec2, uint32_t)>(record_->im_draw_add_image, "im_draw_add_image")(
        &centre, size, static_cast<uint32_t>(image));
}

void UpdateParams::im_draw_add_text_aligned(std::string_view text, MirnPluginVec3 centre, MirnPluginVec2 box,
                                            float height, MirnPluginVec3 up, MirnPluginVec3 right, int32_t align,
                                            const float color[4], int32_t font) const {
    im_draw_add_text_aligned_z(z(text).c_str(), centre, box, height, up, right, align, color, font);
}

// Takes zero-terminated text and passes the pointer on without a copy; im_draw_add_text_aligned
// ends here after making its own copy.
void UpdateParams::im_draw_add_text_aligned_z(const char* text, MirnPluginVec3 centre, MirnPluginVec2 box,
                                              float height, MirnPluginVec3 up, MirnPluginVec3 right, int32_t align,
                                              const float color[4], int32_t font) const {
    need<void (*)(const char*, const MirnPluginVec3*, MirnPluginVec2, float, const MirnPluginVec3*,
                  const MirnPluginVec3*, int32_t, const float*, int32_t)>(record_->im_draw_add_text_aligned,
                                                                          "im_draw_add_text_aligned")(
        text, &centre, box, height, &up, &right, align, color, font);
}

// The arrays are passed on uncopied and nothing is checked against count, so the caller must
// supply arrays as long as the host expects for it.
void UpdateParams::im_draw_add_triangles_with_uvs(const MirnPluginVec3* positions, const MirnPluginVec2* uvs,
                                                  const float* colors, int32_t count) const {
    need<void (*)(const MirnPluginVec3*, const MirnPluginVec2*, const float*, int32_t)>(
        record_->im_draw_add_triangles_with_uvs, "im_draw_add_triangles_with_uvs")(positions, uvs, colors, count);
}

// -- gui -----------------------------------------------------------------------------------------

TreeNode::~TreeNode() {
    // Pops only a node that was opened, so that pushes and pops stay balanced. A missing slot is
    // skipped instead of reported through too_old, because an exception leaving a destructor would
    // end the process.
    if (open_ && record_->gui.tree_pop != nullptr) record_->gui.tree_pop();
}

// Nothing is reported if the host lacks the slot: the value is simply not stored. The other two
// setters below behave the same way.
void GuiParams::set_setting_int(std::string_view key, int32_t value) const {
    if (auto fn = maybe<void (*)(const char*, int32_t)>(record_->set_option_int)) fn(z(key).c_str(), value);
}

void GuiParams::set_setting_string(std::string_view key, std::string_view value) const {
    if (auto fn = maybe<void (*)(const char*, const char*)>(record_->set_option_string))
        fn(z(key).c_str(), z(value).c_str());
}

// Stored as an integer 1 or 0, which is the form InitParams::bool_setting reads back. Trailing
// zeros in the name are dropped so that both sides use the same key.
void GuiParams::set_bool_setting(std::string_view name, bool value) const {
    if (auto fn = maybe<void (*)(const char*, int32_t)>(record_->set_option_int))
        fn(without_trailing_zeros(name).c_str(), value ? 1 : 0);
}

std::optional<std::string> GuiParams::project_directory() const { return project_text(record_->project_directory); }

void GuiParams::close_project() const { need<void (*)()>(record_->close_project, "close_project")(); }

void GuiParams::remove_entity(std::string_view entity) const {
    need<void (*)(const char*)>(record_->remove_entity, "remove_entity")(without_trailing_zeros(entity).c_str());
}

void GuiParams::label(std::string_view text) const {
    // The gui slots already have their function types, so they are tested directly instead of
    // going through need.
    if (record_->gui.label == nullptr) too_old("label");
    // The text is an argument to a fixed "%s" and never the format itself; otherwise a percent
    // sign in "50% done" would be taken as a conversion and read arguments that do not exist.
    record_->gui.label("%s", z(text).c_str());
}

void GuiParams::text_colored(const float color[4], std::string_view text) const {
    if (record_->gui.text_colored == nullptr) too_old("text_colored");
    record_->gui.text_colored(color, "%s", z(text).c_str());
}

bool GuiParams::button(std::string_view label) const {
    if (record_->gui.button == nullptr) too_old("button");
    return record_->gui.button(z(label).c_str());
}

void GuiParams::inactive_button(std::string_view label) const {
    if (record_->gui.inactive_button == nullptr) too_old("inactive_button");
    record_->gui.inactive_button(z(label).c_str());
}

void GuiParams::same_line() const {
    if (record_->gui.same_line == nullptr) too_old("same_line");
    record_->gui.same_line();
}

void GuiParams::tooltip_if_last_item_hovered(std::string_view text) const {
    if (record_->gui.tooltip_if_last_item_hovered == nullptr) too_old("tooltip_if_last_item_hovered");
    record_->gui.tooltip_if_last_item_hovered("%s", z(text).c_str());
}

// The host changes value in place through its address; the returned bool is the host's own answer,
// not the state of the box.
bool GuiParams::checkbox(std::string_view label, bool& value) const {
    if (record_->gui.checkbox == nullptr) too_old("checkbox");
    return record_->gui.checkbox(z(label).c_str(), &value);
}

bool GuiParams::combo(std::string_view label, int32_t& current, const std::vector<std::string>& items) const {
    if (record_->gui.combo == nullptr) too_old("combo");
    // The host fetches the entries one by one through a plain function pointer, which cannot
    // capture anything, so the list travels as the user pointer. The texts it gets point into
    // items, which must stay unchanged during the call.
    struct Getter {
        static bool item(void* user, int32_t index, const char** text) {
            const auto* list = static_cast<const std::vector<std::string>*>(user);
            // An index of -1, or of 3 with three items, is answered with false and leaves *text
            // untouched.
            if (index < 0 || static_cast<size_t>(index) >= list->size() || text == nullptr) return false;
            *text = (*list)[static_cast<size_t>(index)].c_str();
            return true;
        }
    };
    // The const is removed only because the user pointer is not const; item casts it back to a
    // const list and never writes through it.
    auto* list = const_cast<std::vector<std::string>*>(&items);
    return record_->gui.combo(z(label).c_str(), &current, &Getter::item, list, static_cast<int32_t>(items.size()));
}

// The returned object closes the node in its destructor, so the caller must keep it in a named
// variable while drawing the children. If the result is discarded, the node is popped at once and
// later widgets fall outside it.
TreeNode GuiParams::tree_node(std::string_view label) const {
    if (record_->gui.tree_node == nullptr) too_old("tree_node");
    return TreeNode(record_, record_->gui.tree_node(z(label).c_str()));
}

bool GuiParams::drag_int(std::string_view label, int32_t& value, float speed, int32_t min, int32_t max,
                         std::string_view format) const {
    if (record_->gui.drag_int == nullptr) too_old("drag_int");
    // The format string is handed to the host as it is, so it must suit an int here and a float in
    // the two functions below.
    return record_->gui.drag_int(z(label).c_str(), &value, speed, min, max, z(format).c_str());
}

bool GuiParams::drag_float(std::string_view label, float& value, float speed, float min, float max,
                           std::string_view format, float power) const {
    if (record_->gui.drag_float == nullptr) too_old("drag_float");
    return record_->gui.drag_float(z(label).c_str(), &value, speed, min, max, z(format).c_str(), power);
}

// value must point to two floats, which the host edits in place; color_edit4 needs four in the
// same way.
bool GuiParams::drag_float2(std::string_view label, float value[2], float speed, float min, float max,
                            std::string_view format) const {
    if (record_->gui.drag_float2 == nullptr) too_old("drag_float2");
    return record_->gui.drag_float2(z(label).c_str(), value, speed, min, max, z(format).c_str());
}

bool GuiParams::color_edit4(std::string_view label, float color[4]) const {
    if (record_->gui.color_edit4 == nullptr) too_old("color_edit4");
    return record_->gui.color_edit4(z(label).c_str(), color);
}

}  // namespace Mirn::Sdk
