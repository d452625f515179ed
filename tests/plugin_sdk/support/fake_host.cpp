/*
 * Plays the host's part for plug-ins under test: it loads their libraries, runs their phases with
 * filled function tables, and logs what they call. A phase record's functions take no host
 * argument, so they find theirs through a thread-local pointer that is set around the callback;
 * the global functions, which may run on the plug-in's own threads, find it by side in gHosts
 * instead. Two hosts, one per side, may be joined by a ComHub, which carries channel messages and
 * frame metadata between them with a chosen delay and loss. An update first advances the frame and
 * lets the hub hand over the messages that are due, then runs the plug-in.
 */
#include "plugin_sdk/support/fake_host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <filesystem>
#include <thread>

#include "plugin_sdk/support/fake_host_links.h"
#include "plugin_sdk/support/fake_host_project.h"
#include "utils/plain/uuid_text.h"

namespace Mirn::Test {
namespace {

// Indexed by side; set in the FakeHost constructor and cleared in its destructor, so a null entry
// means that no host of that side is alive.
std::array<FakeHost*, 2> gHosts{};
// Set for the length of a phase, a registration or a with...() body and restored after it. host()
// dereferences it unchecked, so the phase functions must be called on that thread and within that
// span.
thread_local FakeHost* tHost = nullptr;
thread_local const std::array<uint8_t, 16>* tInstanceId = nullptr;  // of the phase running (none: zeros)

// On steady_clock, because ComHub::wait turns such a value back into a steady_clock time point to
// sleep until it.
int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string str(const char* text) { return text != nullptr ? text : "(null)"; }

// Formats twice: the first pass measures, the second writes. Measuring uses a copy because
// vsnprintf consumes its va_list. "%d" with 42 measures 2, allocates 3 for the terminator and is
// cut back to 2.
std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return "";
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

std::string id_text(const std::array<uint8_t, 16>& id) {
    char text[kUuidTextLength + 1];
    uuid_text_write(id.data(), text);
    return text;
}

FakeHost& host() { return *tHost; }
}  // namespace
FakeHost& current_fake_host() { return *tHost; }
// Declared outside the unnamed namespace, where its definition further down also stands;
// size_query needs it before that.
bool size_query_text(const std::string& text, char* buf, int32_t* len);
namespace {
void rec(std::string call) { host().record(std::move(call)); }

// Compares texts, not bytes, so an id matches in exactly the form that uuid_text_write produces.
// The pointer is into host().entities and holds until that list changes.
FakeEntity* entity_by_id(const char* text) {
    if (text == nullptr) return nullptr;
    for (FakeEntity& e : host().entities)
        if (id_text(e.id) == text) return &e;
    return nullptr;
}
// With duplicate names the first entity in the list wins.
FakeEntity* entity_by_name(const char* name) {
    if (name == nullptr) return nullptr;
    for (FakeEntity& e : host().entities)
        if (e.name == name) return &e;
    return nullptr;
}

bool size_query(const std::string& text, char* buf, int32_t* len) { return size_query_text(text, buf, len); }

// -- options, identity, shared data --------------------------------------------------------------

bool get_option_int(const char* key, int32_t* out) {
    // Logged before the arguments are checked, so that a test also sees the calls that fail.
    rec("get_option_int " + str(key));
    if (key == nullptr || out == nullptr) return false;
    auto it = host().settingsInt.find(key);
    if (it == host().settingsInt.end()) return false;
    *out = it->second;
    return true;
}
bool get_option_string_ex(const char* key, char* buf, int32_t* len) {
    // The capacity is part of the log: "get_option_string_ex title buffer 64" for a fill,
    // "get_option_string_ex title null" for a size request.
    rec("get_option_string_ex " + str(key) + (buf == nullptr ? " null" : " buffer ") +
        (buf != nullptr && len != nullptr ? std::to_string(*len) : ""));
    if (key == nullptr) return false;
    auto it = host().settingsString.find(key);
    if (it == host().settingsString.end()) return false;
    return size_query(it->second, buf, len);
}
void set_option_int(const char* key, int32_t value) {
    rec("set_option_int " + str(key) + " " + std::to_string(value));
    if (key == nullptr) return;
    // A key holds one kind of value at a time: setting a number removes the text of the same key,
    // and set_option_string does the reverse.
    host().settingsString.erase(key);
    host().settingsInt[key] = value;
}
void set_option_string(const char* key, const char* value) {
    rec("set_option_string " + str(key) + " " + str(value));
    if (key == nullptr || value == nullptr) return;
    host().settingsInt.erase(key);
    host().settingsString[key] = value;
}
int32_t get_application_type() {
    rec("get_application_type");
    return host().applicationType;
}

// -- links: the link text convention (too small a buffer fails with 7 and writes nothing) ------

void set_has_crashed() {
    rec("set_has_crashed");
    host().addCrash();
}
bool instance_uuid(void* dst) {
    rec("instance_uuid");
    if (dst == nullptr) return false;
    const std::array<uint8_t, 16> none{};
    // Outside a phase run on an Instance there is no id, and 16 zero bytes are written with a
    // result of true.
    std::memcpy(dst, (tInstanceId != nullptr ? tInstanceId : &none)->data(), 16);
    return true;
}
void publish_data(const char* key, const void* data, int32_t length) {
    rec("publish_data " + str(key) + " " + std::to_string(length));
    // A length of 0 is accepted and publishes an empty value.
    if (key == nullptr || data == nullptr || length < 0) return;
    host().publish(key, data, static_cast<size_t>(length));
}
// Status 0 is success, 1 an unknown key, 2 a size other than the expected one, 3 a null key or
// result pointer. The caller gets a pointer into the stored value, not a copy, so it must not be
// kept past the next publication of that key.
int32_t query_data(const char* key, MirnPluginQueryInfo* info, const void** data, int32_t expected) {
    rec("query_data " + str(key) + " " + std::to_string(expected));
    if (key == nullptr || data == nullptr) return 3;
    auto& shared = host().sharedData();
    auto it = shared.find(key);
    if (it == shared.end()) return 1;
    // The stored value keeps a zero byte behind its end (size() - 1 bytes are the value).
    const int32_t size = static_cast<int32_t>(it->second.size()) - 1;
    // An expected size of -1 takes any size. A published value of 4 bytes is stored as 5, so it
    // passes with 4 and fails with 5.
    if (expected != -1 && expected != size) return 2;
    if (info != nullptr) *info = MirnPluginQueryInfo{static_cast<uint64_t>(now_ns()), host().framesSincePublished(key), 0};
    *data = it->second.data();
    return 0;
}
// The three lists end differently: the sources at a null pointer, the sizes at a 0 (which is
// logged too), and the range lists at a null pointer. Any of the three may be null and is then
// logged as empty.
void upload_font(uint32_t id, float px, const void* const* data, const int32_t* sizes,
                 const MirnPluginFontRange* const* ranges) {
    std::string call = "upload_font " + std::to_string(id) + " " + std::to_string(static_cast<int>(px));
    size_t sources = 0;
    while (data != nullptr && data[sources] != nullptr) ++sources;
    call += " sources " + std::to_string(sources) + " sizes";
    for (size_t i = 0; sizes != nullptr; ++i) {
        call += " " + std::to_string(sizes[i]);
        if (sizes[i] == 0) break;
    }
    for (size_t i = 0; ranges != nullptr && ranges[i] != nullptr; ++i) {
        std::vector<uint32_t> values;
        // A list ends at the first range with a zero on either side, and that range is logged too:
        // 0x20 to 0xFF and its end give "0x20 0xFF 0 0".
        for (const MirnPluginFontRange* r = ranges[i];; ++r) {
            values.push_back(r->first);
            values.push_back(r->last);
            if (r->first == 0 || r->last == 0) break;
        }
        call += " ranges " + hex_list(values.data(), values.size());
    }
    rec(call);
}
bool upload_shader(uint32_t id, const char* code) {
    rec("upload_shader " + std::to_string(id) + " " + str(code));
    return host().shaderAccepted;
}

// -- scene, cameras, input ------------------------------------------------------------------------

bool all_entity_uuids(void* out, int32_t* count) {
    rec(std::string("all_entity_uuids ") + (out == nullptr ? "null" : "buffer"));
    if (count == nullptr) return false;
    const int32_t n = static_cast<int32_t>(host().entities.size());
    // A null buffer asks for the total, in entities rather than bytes.
    if (out == nullptr) {
        *count = n;
        return true;
    }
    // On entry *count is the capacity in ids of 16 bytes, on return the number written. With 5
    // entities and room for 2, two ids are copied and the call still succeeds.
    const int32_t m = std::min(n, *count);
    for (int32_t i = 0; i < m; ++i) std::memcpy(static_cast<uint8_t*>(out) + 16 * i, host().entities[i].id.data(), 16);
    *count = m;
    return true;
}
const char* entity_type_name(const char* entity) {
    rec("entity_type_name " + str(entity));
    FakeEntity* e = entity_by_id(entity);
    // Points into the entity's own string, so it is good while the entity and its type name stay
    // unchanged.
    return e != nullptr ? e->typeName.c_str() : nullptr;
}
bool entity_name(const char* entity, char* buf, int32_t* len) {
    rec("entity_name " + str(entity) + (buf == nullptr ? " null" : " buffer"));
    FakeEntity* e = entity_by_id(entity);
    // An entity without a name fails just as an unknown one does.
    if (e == nullptr || e->name.empty()) return false;
    return size_query(e->name, buf, len);
}
bool parent_uuid(const char* entity, void* out) {
    rec("parent_uuid " + str(entity));
    FakeEntity* e = entity_by_id(entity);
    if (e == nullptr || out == nullptr || !e->parent) return false;
    std::memcpy(out, e->parent->data(), 16);
    return true;
}
bool camera_last_valid_timestamp(const char* entity, uint32_t capture, uint64_t* out) {
    rec("camera_last_valid_timestamp " + str(entity) + " " + std::to_string(capture));
    FakeEntity* e = entity_by_id(entity);
    // A timestamp of 0 stands for "none yet" and fails the call; captures 0 and 1 are the ones
    // accepted.
    if (e == nullptr || out == nullptr || capture > 1 || e->lastValidTimestamp == 0) return false;
    *out = e->lastValidTimestamp;
    return true;
}
bool camera_current_timestamp(const char* entity, uint32_t capture, uint64_t* out) {
    rec("camera_current_timestamp " + str(entity) + " " + std::to_string(capture));
    FakeEntity* e = entity_by_id(entity);
    if (e == nullptr || out == nullptr || capture > 1 || e->currentTimestamp == 0) return false;
    *out = e->currentTimestamp;
    return true;
}
// The memory layout the caller reads: 4 + 200 + 4 bytes put timestampNs at offset 208, a multiple
// of 8. The order and sizes of the fields must stay as they are.
struct FrameMetadataRecord {
    int32_t length;
    uint8_t bytes[200];
    uint8_t pad[4];
    uint64_t timestampNs;
};
bool camera_frame_metadata(const char* entity, uint32_t capture, FrameMetadataRecord* out) {
    rec("camera_frame_metadata " + str(entity) + " " + std::to_string(capture));
    FakeEntity* e = entity_by_id(entity);
    if (e == nullptr || out == nullptr || capture > 1 || host().hub() == nullptr) return false;
    // The bytes were set by the other side, while the timestamp below is that of this side's
    // entity.
    std::optional<std::vector<uint8_t>> bytes = host().hub()->metadataFor(host().side());
    if (!bytes) return false;
    out->length = static_cast<int32_t>(bytes->size());
    // Fits because set_streamer_frame_metadata refuses more than 200 bytes. ComHub::setMetadata
    // has no limit of its own, so a test that calls it directly must keep to 200 as well.
    std::memcpy(out->bytes, bytes->data(), bytes->size());
    out->timestampNs = e->currentTimestamp;
    return true;
}
bool set_streamer_frame_metadata(const void* data, int32_t size) {
    rec("set_streamer_frame_metadata " + std::to_string(size));
    if (data == nullptr || size < 0 || size > 200) return false;
    // Without a hub the data goes nowhere, yet the call succeeds.
    if (host().hub() != nullptr) host().hub()->setMetadata(host().side(), static_cast<const uint8_t*>(data), size);
    return true;
}
bool gamepad_state(int32_t slot, MirnPluginGamepadState* out) {
    rec("gamepad_state " + std::to_string(slot));
    // A negative slot becomes a large key (-1 is 4294967295) and so finds nothing unless a test
    // has put a pad there.
    auto it = host().gamepads.find(static_cast<uint32_t>(slot));
    if (out == nullptr || it == host().gamepads.end()) return false;
    *out = it->second;
    return true;
}
void com_channel_send_message_raw(const char* name, const uint8_t* data, int32_t size) {
    rec("com_channel_send_message_raw " + str(name) + " " + std::to_string(size));
    // The result of carry() is dropped: a plug-in is not told that its message was lost.
    if (host().hub() != nullptr && name != nullptr && data != nullptr && size > 0)
        host().hub()->carry(host().side(), name, data, size);
}
// Reads the message that beginFrame put in place for this frame. Reading does not remove it, so
// repeated calls within the frame give the same bytes.
bool com_channel_last_var_size_msg(const char* name, uint8_t* buf, int32_t* len) {
    rec("com_channel_last_var_size_msg " + str(name) + (buf == nullptr ? " null" : " buffer"));
    if (name == nullptr || len == nullptr || host().hub() == nullptr) return false;
    std::optional<std::vector<uint8_t>> m = host().hub()->frameMessage(host().side(), name);
    if (!m) return false;
    if (buf == nullptr) {
        *len = static_cast<int32_t>(m->size());
        return true;
    }
    // Unlike size_query, too small a buffer is a failure: nothing is copied and *len keeps its
    // value.
    if (*len < static_cast<int32_t>(m->size())) return false;
    std::memcpy(buf, m->data(), m->size());
    *len = static_cast<int32_t>(m->size());
    return true;
}
void im_draw_add_rectangle(const MirnPluginVec3* c, MirnPluginVec2 size, const float* color) {
    char text[160];
    std::snprintf(text, sizeof text, "im_draw_add_rectangle %g %g %g %g %g %g %g %g %g", c->x, c->y, c->z, size.x,
                  size.y, color[0], color[1], color[2], color[3]);
    rec(text);
}
// A layout of 24 bytes shared with the caller: width and height, 8 bytes of zeros, then the scale
// at offset 16.
struct ViewportRecord {
    int32_t width, height;
    uint8_t zero[8];
    float scale[2];
};
void viewport_info(ViewportRecord* out) {
    rec("viewport_info");
    if (out != nullptr) *out = ViewportRecord{host().viewport[0], host().viewport[1], {}, {1, 1}};
}
bool mouse_pressed_since_last_swap() {
    rec("mouse_pressed_since_last_swap");
    return host().mousePressed;
}
bool mouse_released_since_last_swap() {
    rec("mouse_released_since_last_swap");
    return host().mouseReleased;
}
void inhibit_mouse_look() { rec("inhibit_mouse_look"); }
// Finds the entity by its name, where the entity functions above take an id as text.
bool entity_world_matrix(const char* name, MirnPluginMat4* out) {
    rec("entity_world_matrix " + str(name));
    FakeEntity* e = entity_by_name(name);
    if (e == nullptr || out == nullptr) return false;
    *out = e->world;
    return true;
}
int32_t plugin_get_scene_param(void* first) {
    // The link support gets the first look; when it takes the call, its status is the answer and
    // nothing below runs, the log line included.
    if (int32_t status = 0; link_scene_param(first, &status)) return status;
    int32_t kind = 0;
    const char* name = nullptr;
    uint8_t* out = nullptr;
    // The arguments are read from the caller's memory at fixed offsets: the kind at 0, the name's
    // pointer at 16, the result's pointer at 24. memcpy reads them without assuming a type or an
    // alignment.
    std::memcpy(&kind, first, 4);
    std::memcpy(&name, static_cast<uint8_t*>(first) + 16, 8);
    std::memcpy(&out, static_cast<uint8_t*>(first) + 24, 8);
    rec("plugin_get_scene_param kind " + std::to_string(kind) + " " + str(name));
    // Status 2 is any other kind, 3 an unknown entity name, 8 a missing result pointer, 0 success.
    if (kind != 17) return 2;
    FakeEntity* e = entity_by_name(name);
    if (e == nullptr) return 3;
    if (out == nullptr) return 8;
    *out = e->enabled ? 1 : 0;
    return 0;
}
void mouse_ray(MirnPluginVec3* origin, MirnPluginVec3* direction) {
    rec("mouse_ray");
    const MirnPluginRay& r = host().mouseRay;
    if (origin != nullptr) *origin = MirnPluginVec3{r.origin[0], r.origin[1], r.origin[2]};
    if (direction != nullptr) *direction = MirnPluginVec3{r.direction[0], r.direction[1], r.direction[2]};
}
MirnPluginVec2 mouse_pos_px_with_offset() {
    rec("mouse_pos_px_with_offset");
    return host().mousePos;
}
void im_draw_set_write_z_buffer(int32_t on) { rec("im_draw_set_write_z_buffer " + std::to_string(on)); }
void im_draw_push_matrix(const MirnPluginMat4* m) {
    // Element 12 alone stands for the whole matrix in the log, so a test must vary that one to
    // tell two matrices apart. A null matrix logs as 0.
    rec("im_draw_push_matrix " + std::to_string(m != nullptr ? m->m[12] : 0.0f));
}
void im_draw_pop_matrix() { rec("im_draw_pop_matrix"); }
void im_draw_push_view_space() { rec("im_draw_push_view_space"); }
void im_draw_pop_view_space() { rec("im_draw_pop_view_space"); }
void im_draw_latch_backbuffer(int32_t passes) { rec("im_draw_latch_backbuffer " + std::to_string(passes)); }
MirnPluginVec2 im_draw_calc_text_size(const char* text, float size, float wrap, int32_t font) {
    // An infinite wrap width is written as "inf", since converting infinity to int is undefined.
    rec("im_draw_calc_text_size " + str(text) + " " + std::to_string(static_cast<int>(size)) + " " +
        (std::isinf(wrap) ? std::string("inf") : std::to_string(static_cast<int>(wrap))) + " " + std::to_string(font));
    // A made-up but predictable measure: half the size per byte of text, on one line. "abcd" at
    // size 20 is 80 * 0.5 = 40 wide and 20 high; wrap and font do not change it.
    const float length = text != nullptr ? static_cast<float>(std::strlen(text)) : 0.0f;
    return MirnPluginVec2{length * size * 0.5f, size};
}

// The drawing calls of the GUI library, logged with %g numbers: "name a b c ...".
std::string nums(std::initializer_list<double> values) {
    // Each number brings its own leading space, so the pieces can be joined without separators. %g
    // drops trailing zeros: 1.0 logs as "1", 0.25 as "0.25".
    std::string text;
    char one[32];
    for (double v : values) {
        std::snprintf(one, sizeof one, " %g", v);
        text += one;
    }
    return text;
}
std::string col(const float* c) { return c != nullptr ? nums({c[0], c[1], c[2], c[3]}) : " (null)"; }
std::string v3(const MirnPluginVec3* v) { return v != nullptr ? nums({v->x, v->y, v->z}) : " (null)"; }
void im_draw_set_tint(const float* c) { rec("im_draw_set_tint" + col(c)); }
void im_draw_push_shader(uint32_t id) { rec("im_draw_push_shader " + std::to_string(id)); }
void im_draw_pop_shader() { rec("im_draw_pop_shader"); }
void im_draw_add_line(const MirnPluginVec3* from, const MirnPluginVec3* to, const MirnPluginVec3* normal, float width,
                      const float* c) {
    rec("im_draw_add_line" + v3(from) + v3(to) + v3(normal) + nums({width}) + col(c));
}
void im_draw_add_circle(const MirnPluginVec3* centre, float radius, float width, const MirnPluginVec3* normal,
                        const float* c, int32_t segments) {
    rec("im_draw_add_circle" + v3(centre) + nums({radius, width}) + v3(normal) + col(c) + nums({double(segments)}));
}
void im_draw_add_rectangle_rounded(const MirnPluginVec3* p, MirnPluginVec2 size, float radius, const float* c) {
    rec("im_draw_add_rectangle_rounded" + v3(p) + nums({size.x, size.y, radius}) + col(c));
}
void im_draw_add_rectangle_border(const MirnPluginVec3* p, MirnPluginVec2 size, float width, const float* c) {
    rec("im_draw_add_rectangle_border" + v3(p) + nums({size.x, size.y, width}) + col(c));
}
void im_draw_add_rectangle_border_rounded(const MirnPluginVec3* p, MirnPluginVec2 size, float width, float radius,
                                          int32_t segments, const float* c) {
    rec("im_draw_add_rectangle_border_rounded" + v3(p) + nums({size.x, size.y, width, radius, double(segments)}) +
        col(c));
}
void im_draw_add_image(const MirnPluginVec3* p, MirnPluginVec2 size, uint32_t id) {
    rec("im_draw_add_image" + v3(p) + nums({size.x, size.y, double(id)}));
}
void im_draw_add_text_aligned(const char* text, const MirnPluginVec3* p, MirnPluginVec2 box, float size,
                              const MirnPluginVec3* up, const MirnPluginVec3* right, int32_t align, const float* c,
                              int32_t font) {
    rec("im_draw_add_text_aligned " + str(text) + v3(p) + nums({box.x, box.y, size}) + v3(up) + v3(right) +
        nums({double(align)}) + col(c) + nums({double(font)}));
}
void im_draw_add_triangles_with_uvs(const MirnPluginVec3* positions, const MirnPluginVec2* uvs, const float* colors,
                                    int32_t count) {
    std::string call = "im_draw_add_triangles_with_uvs " + std::to_string(count);
    // The count and the first vertex are logged; the other vertices are not. With a null list or a
    // count of 0, the count stands alone.
    if (count > 0 && positions != nullptr && uvs != nullptr && colors != nullptr)
        call += " first" + v3(positions) + nums({uvs->x, uvs->y}) + col(colors);
    rec(call);
}

// -- gui widgets --------------------------------------------------------------------------------

void label(const char* format, ...) {
    std::string call = "label " + str(format);
    // An argument is read for the format "%s" and no other: label("%s", "Hi") logs "label %s|Hi".
    // Other formats are logged as they stand, their arguments unread, so a test can tell text
    // passed as an argument from text used as the format.
    if (format != nullptr && std::strcmp(format, "%s") == 0) {
        va_list args;
        va_start(args, format);
        call += "|" + str(va_arg(args, const char*));
        va_end(args);
    }
    rec(call);
}
void text_colored(const float color[4], const char* format, ...) {
    char rgba[64] = "";
    if (color != nullptr) std::snprintf(rgba, sizeof rgba, " %g %g %g %g", color[0], color[1], color[2], color[3]);
    std::string call = "text_colored" + std::string(rgba) + " " + str(format);
    if (format != nullptr && std::strcmp(format, "%s") == 0) {
        va_list args;
        va_start(args, format);
        call += "|" + str(va_arg(args, const char*));
        va_end(args);
    }
    rec(call);
}
bool button(const char* text) {
    rec("button " + str(text));
    // Pressed as long as the test keeps the text in pressedButtons: the call does not remove it,
    // so it reports a press in each frame until then.
    return text != nullptr && host().pressedButtons.count(text) != 0;
}
bool checkbox(const char* text, bool* value) {
    // Logs the value from before the toggle.
    rec("checkbox " + str(text) + " " + (value != nullptr && *value ? "1" : "0"));
    if (value == nullptr || !host().checkboxToggles) return false;
    *value = !*value;
    return true;
}
bool combo(const char* text, int32_t* current, MirnPluginComboItemGetter getter, void* user, int32_t count) {
    std::string call = "combo " + str(text) + " " + std::to_string(current != nullptr ? *current : -1) + " " +
                       std::to_string(count) + "|";
    // Asks the getter for each item, so that the log shows the whole list: "combo Mode 0
    // 2|Low,High". An item the getter refuses appears as "?".
    for (int32_t i = 0; getter != nullptr && i < count; ++i) {
        const char* item = nullptr;
        call += (i > 0 ? "," : "") + (getter(user, i, &item) ? str(item) : std::string("?"));
    }
    rec(call);
    // A pick outside 0 to count - 1 means no choice. A pick equal to the current item still
    // returns true.
    if (current == nullptr || host().comboPick < 0 || host().comboPick >= count) return false;
    *current = host().comboPick;
    return true;
}
bool tree_node(const char* text) {
    rec("tree_node " + str(text));
    // Nodes are always open, so the plug-in draws their contents and has to call tree_pop for
    // each.
    return true;
}
void tree_pop() { rec("tree_pop"); }
bool drag_int(const char* text, int32_t* value, float speed, int32_t min, int32_t max, const char* format) {
    char call[200];
    // A log line longer than 199 characters is cut by snprintf. The drag and colour widgets below
    // log their arguments in the same way and never change a value, hence the false.
    std::snprintf(call, sizeof call, "drag_int %s %d %g %d %d %s", str(text).c_str(), value != nullptr ? *value : 0,
                  speed, min, max, str(format).c_str());
    rec(call);
    return false;
}
bool drag_float(const char* text, float* value, float speed, float min, float max, const char* format, float power) {
    char call[200];
    std::snprintf(call, sizeof call, "drag_float %s %g %g %g %g %s %g", str(text).c_str(),
                  value != nullptr ? *value : 0.0f, speed, min, max, str(format).c_str(), power);
    rec(call);
    return false;
}
bool drag_float2(const char* text, float value[2], float speed, float min, float max, const char* format) {
    char call[200];
    std::snprintf(call, sizeof call, "drag_float2 %s %g %g %g %g %g %s", str(text).c_str(), value[0], value[1], speed,
                  min, max, str(format).c_str());
    rec(call);
    return false;
}
bool color_edit4(const char* text, float color[4]) {
    char call[200];
    std::snprintf(call, sizeof call, "color_edit4 %s %g %g %g %g", str(text).c_str(), color[0], color[1], color[2],
                  color[3]);
    rec(call);
    return false;
}

// -- the global table, one set of functions per side ----------------------------------------------

struct Pending {
    std::string name;
    std::vector<uint8_t> bytes;
};
// Messages between send() and flush(), by side. They belong to the thread: a flush on another
// thread does not send them.
thread_local std::array<std::vector<Pending>, 2> tPending;

// These are plain C function pointers with no context argument, so the side is fixed at compile
// time and each side gets functions of its own. They look in gHosts rather than tHost, which lets
// them work on threads the plug-in has started.
template <int Side>
struct Global {
    static void logAt(int32_t level, const char* format, va_list args, const char* tag) {
        // With no host alive on this side the message is dropped. A null format logs an empty
        // text, a null tag "(null)".
        if (FakeHost* h = gHosts[Side]) h->addLog(level, str(tag), format != nullptr ? vformat(format, args) : "");
    }
    static void log_info(const char* format, ...) {
        va_list a;
        va_start(a, format);
        logAt(2, format, a, "");
        va_end(a);
    }
    static void log_warn(const char* format, ...) {
        va_list a;
        va_start(a, format);
        logAt(3, format, a, "");
        va_end(a);
    }
    static void log_error(const char* format, ...) {
        va_list a;
        va_start(a, format);
        logAt(4, format, a, "");
        va_end(a);
    }
    // The two strings and the number between level and tag are not logged.
    static void log_with_location(int32_t level, const char*, const char*, int32_t, const char* tag,
                                  const char* format, ...) {
        va_list a;
        va_start(a, format);
        logAt(level, format, a, tag);
        va_end(a);
    }
    static void send(const char* name, const void* data, int32_t len) {
        if (name == nullptr || data == nullptr || len <= 0) return;
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Copies the bytes, so the caller may reuse its buffer before the flush.
        tPending[Side].push_back(Pending{name, std::vector<uint8_t>(bytes, bytes + len)});
    }
    static void flush() {
        // The list is taken before the hub is looked for: what was sent while no hub was there is
        // discarded, not kept for a later flush.
        std::vector<Pending> pending = std::move(tPending[Side]);
        tPending[Side].clear();
        FakeHost* h = gHosts[Side];
        if (h == nullptr || h->hub() == nullptr) return;
        for (const Pending& p : pending)
            h->hub()->carry(Side, p.name, p.bytes.data(), static_cast<int32_t>(p.bytes.size()));
    }
    static int32_t receive(const MirnPluginComChannel* entries, int32_t count, void* out, int32_t capacity,
                           int32_t timeoutMs) {
        FakeHost* h = gHosts[Side];
        if (h == nullptr || h->hub() == nullptr) {
            // Sleeps for the timeout, so that a receiving thread does not spin while there is no
            // hub. The -1 is also what a hub returns on a timeout.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max(timeoutMs, 0)));
            return -1;
        }
        return h->hub()->receive(Side, entries, count, out, capacity, timeoutMs);
    }
    static int32_t receive_var_size(const char* const* names, int32_t count, void* out, int32_t capacity,
                                    int32_t* length, int32_t timeoutMs) {
        FakeHost* h = gHosts[Side];
        if (h == nullptr || h->hub() == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max(timeoutMs, 0)));
            return -1;
        }
        return h->hub()->receiveVarSize(Side, names, count, out, capacity, length, timeoutMs);
    }
    static void fill(MirnPluginGlobalFunctions_s& g) {
        g.log_info = &log_info;
        g.log_warn = &log_warn;
        g.log_error = &log_error;
        g.log_with_location = &log_with_location;
        g.com_channel_send = &send;
        g.com_channel_flush = &flush;
        g.com_channel_receive = &receive;
        g.com_channel_receive_var_size = &receive_var_size;
    }
};

// Registration table: the records are copied as the host copies them.
thread_local FakePlugin* tRegistering = nullptr;
void register_plugin_entity(const MirnPluginRegistration* r) {
    // Ignored unless registerAgain is running on this thread. The copy is shallow: its pointers
    // into the plug-in, its callbacks among them, hold until the library is unloaded.
    if (tRegistering != nullptr && r != nullptr) tRegistering->entityTypes.push_back(*r);
}
void instantiate_global_entity(const MirnPluginRegistration* r) {
    if (tRegistering != nullptr && r != nullptr) tRegistering->globalEntities.push_back(*r);
}

// Erases the signature so that all functions fit one slot type. The compiler can no longer check
// them: each function must have exactly the parameters and result that the plug-in casts its slot
// back to.
template <typename T>
MirnPluginHostFn fn(T* f) {
    return reinterpret_cast<MirnPluginHostFn>(f);
}

// One overload per kind of record, chosen by type in run() and with_record(). Slots not assigned
// stay null, as the callers pass records that start zeroed.
void fill(MirnPluginInitParams& r) {
    r.get_option_int = fn(&get_option_int);
    r.get_option_string_ex = fn(&get_option_string_ex);
    r.get_application_type = fn(&get_application_type);
    r.set_has_crashed = fn(&set_has_crashed);
    r.upload_font = fn(&upload_font);
    r.upload_shader = fn(&upload_shader);
    r.instance_uuid = fn(&instance_uuid);
    r.publish_data = fn(&publish_data);
    r.query_data = fn(&query_data);
}
void fill(MirnPluginUpdateParams& r) {
    r.get_option_int = fn(&get_option_int);
    r.get_application_type = fn(&get_application_type);
    r.set_has_crashed = fn(&set_has_crashed);
    r.publish_data = fn(&publish_data);
    r.query_data = fn(&query_data);
    r.all_entity_uuids = fn(&all_entity_uuids);
    r.entity_type_name = fn(&entity_type_name);
    r.entity_name = fn(&entity_name);
    r.parent_uuid = fn(&parent_uuid);
    r.camera_last_valid_timestamp = fn(&camera_last_valid_timestamp);
    r.camera_current_timestamp = fn(&camera_current_timestamp);
    r.camera_frame_metadata = fn(&camera_frame_metadata);
    r.set_streamer_frame_metadata = fn(&set_streamer_frame_metadata);
    r.gamepad_state = fn(&gamepad_state);
    r.com_channel_send_message_raw = fn(&com_channel_send_message_raw);
    r.com_channel_last_var_size_msg = fn(&com_channel_last_var_size_msg);
    r.im_draw_add_rectangle = fn(&im_draw_add_rectangle);
    r.viewport_info = fn(&viewport_info);
    r.mouse_pressed_since_last_swap = fn(&mouse_pressed_since_last_swap);
    r.mouse_released_since_last_swap = fn(&mouse_released_since_last_swap);
    r.inhibit_mouse_look = fn(&inhibit_mouse_look);
    r.entity_world_matrix = fn(&entity_world_matrix);
    r.plugin_get_scene_param = fn(&plugin_get_scene_param);
    r.mouse_ray = fn(&mouse_ray);
    r.mouse_pos_px_with_offset = fn(&mouse_pos_px_with_offset);
    r.im_draw_set_write_z_buffer = fn(&im_draw_set_write_z_buffer);
    r.im_draw_push_matrix = fn(&im_draw_push_matrix);
    r.im_draw_pop_matrix = fn(&im_draw_pop_matrix);
    r.im_draw_push_view_space = fn(&im_draw_push_view_space);
    r.im_draw_pop_view_space = fn(&im_draw_pop_view_space);
    r.im_draw_latch_backbuffer = fn(&im_draw_latch_backbuffer);
    r.im_draw_calc_text_size = fn(&im_draw_calc_text_size);
    r.im_draw_set_tint = fn(&im_draw_set_tint);
    r.im_draw_push_shader = fn(&im_draw_push_shader);
    r.im_draw_pop_shader = fn(&im_draw_pop_shader);
    r.im_draw_add_line = fn(&im_draw_add_line);
    r.im_draw_add_circle = fn(&im_draw_add_circle);
    r.im_draw_add_rectangle_rounded = fn(&im_draw_add_rectangle_rounded);
    r.im_draw_add_rectangle_border = fn(&im_draw_add_rectangle_border);
    r.im_draw_add_rectangle_border_rounded = fn(&im_draw_add_rectangle_border_rounded);
    r.im_draw_add_image = fn(&im_draw_add_image);
    r.im_draw_add_text_aligned = fn(&im_draw_add_text_aligned);
    r.im_draw_add_triangles_with_uvs = fn(&im_draw_add_triangles_with_uvs);
    // The link and project functions are filled in last, so a slot they share with the list above
    // ends up with their version.
    fill_link_functions(r);
    fill_project_functions(r);
    // A fixed frame time of 1/60 s, whatever the real time between two updates.
    r.frame_time = 1.0 / 60.0;
}
void fill(MirnPluginGuiParams& r) {
    r.get_application_type = fn(&get_application_type);
    r.set_has_crashed = fn(&set_has_crashed);
    // Of the four overloads, this is the one that assigns the functions that set options; the init
    // and update records get the reading ones.
    r.set_option_int = fn(&set_option_int);
    r.set_option_string = fn(&set_option_string);
    r.gui.label = &label;
    r.gui.text_colored = &text_colored;
    r.gui.button = &button;
    r.gui.checkbox = &checkbox;
    r.gui.combo = &combo;
    r.gui.tree_node = &tree_node;
    r.gui.tree_pop = &tree_pop;
    r.gui.drag_int = &drag_int;
    r.gui.drag_float = &drag_float;
    r.gui.drag_float2 = &drag_float2;
    r.gui.color_edit4 = &color_edit4;
    r.plugin_get_scene_param = fn(&plugin_get_scene_param);
    fill_gui_link_functions(r);
    fill_gui_project_functions(r);
}
void fill(MirnPluginShutdownParams& r) {
    r.get_application_type = fn(&get_application_type);
    r.set_has_crashed = fn(&set_has_crashed);
    r.publish_data = fn(&publish_data);
    r.query_data = fn(&query_data);
}

// Clears the slots at the given byte offsets, so that a test can act as a host without those
// functions: offset 16 zeroes bytes 16 to 23. It must run after fill(), which would set them
// again. Offsets whose slot would reach past the record are ignored.
template <typename Record>
void empty_slots(Record& record, const std::set<size_t>& empty) {
    for (size_t offset : empty)
        if (offset + sizeof(void*) <= sizeof record) std::memset(reinterpret_cast<uint8_t*>(&record) + offset, 0, 8);
}

}  // namespace

// Writes zero as "0" and other values in upper-case hex with a prefix, separated by single spaces:
// 32, 255, 0 gives "0x20 0xFF 0". An empty list gives an empty text.
std::string hex_list(const uint32_t* values, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char item[16];
        if (values[i] == 0)
            std::snprintf(item, sizeof item, "0");
        else
            std::snprintf(item, sizeof item, "0x%X", values[i]);
        text += (i > 0 ? " " : "") + std::string(item);
    }
    return text;
}

// -- FakeHost --------------------------------------------------------------------------------------

FakeHost::FakeHost(int side) : side_(side) {
    // One live host per side: gHosts has one place for each, and a second host would take over the
    // first one's global functions.
    if (side < 0 || side > 1 || gHosts[static_cast<size_t>(side)] != nullptr) std::abort();
    gHosts[static_cast<size_t>(side)] = this;
    // Side is a template argument and must be a constant, hence the two branches.
    if (side == 0)
        Global<0>::fill(globals_);
    else
        Global<1>::fill(globals_);
    // In the test process's own temporary folder, which goes with it even when the host is not
    // destroyed (a static one, a process that ends with _exit).
    std::error_code noTemp;
    // mkdtemp replaces the six X in place, which is why the pattern is a writable string. If it
    // fails, dir_ stays empty and the destructor has no folder to remove.
    std::string pattern = (std::filesystem::temp_directory_path(noTemp) / "mirn_fake_host_XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
}

FakeHost::~FakeHost() {
    // The libraries go before the host leaves gHosts, so what a plug-in logs from its static
    // destructors during dlclose still arrives here.
    for (size_t i = 0; i < plugins_.size(); ++i) unload(static_cast<int>(i));
    gHosts[static_cast<size_t>(side_)] = nullptr;
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

int FakeHost::load(const std::string& library) {
    auto plugin = std::make_unique<FakePlugin>();
    // Each load gets its own copy, such as "0_name.so" and "1_name.so". dlopen gives back the
    // existing handle for a file that is already loaded, so without the copy two loads of one
    // library would share their global variables.
    plugin->path = dir_ + "/" + std::to_string(plugins_.size()) + "_" + std::filesystem::path(library).filename().string();
    std::error_code error;
    if (!std::filesystem::copy_file(library, plugin->path, std::filesystem::copy_options::overwrite_existing, error)) {
        lastError_ = "cannot copy " + library + ": " + error.message();
        return -1;
    }
    // RTLD_NOW makes an unresolved symbol fail here instead of at the first call; RTLD_LOCAL keeps
    // one plug-in's symbols from serving another.
    plugin->handle = ::dlopen(plugin->path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (plugin->handle == nullptr) {
        lastError_ = ::dlerror();
        return -1;
    }
    auto version = reinterpret_cast<MirnPluginVersionFn>(::dlsym(plugin->handle, MIRN_PLUGIN_VERSION_EXPORT));
    plugin->registerFn = reinterpret_cast<MirnPluginRegisterFn>(::dlsym(plugin->handle, MIRN_PLUGIN_REGISTER_EXPORT));
    // The version is compared before the register function is ever called, since the tables passed
    // to it are laid out for this version alone.
    if (version == nullptr || plugin->registerFn == nullptr || version() != MIRN_PLUGIN_API_VERSION) {
        lastError_ = "not a plug-in of version 13: " + library;
        ::dlclose(plugin->handle);
        return -1;
    }
    plugins_.push_back(std::move(plugin));
    const int index = static_cast<int>(plugins_.size()) - 1;
    // After the push, because registerAgain finds the plug-in by its index.
    registerAgain(index);
    return index;
}

// Runs the plug-in's register function, whose calls land in this plug-in's lists through
// tRegistering. The lists are not cleared first, so registering once more adds the same entries
// behind the earlier ones.
void FakeHost::registerAgain(int index) {
    FakePlugin& p = plugin(index);
    MirnPluginRegisterApi api{};
    api.register_plugin_entity = &register_plugin_entity;
    api.instantiate_global_entity = &instantiate_global_entity;
    MirnPluginGlobalFunctions_s* table = &globals_;
    tRegistering = &p;
    FakeHost* previous = tHost;
    tHost = this;
    // The plug-in gets the address of globals_, not a copy, so the host must outlive the plug-in's
    // use of the table.
    p.registerFn(&api, table);
    tHost = previous;
    tRegistering = nullptr;
}

// Harmless to repeat, as the handle is null after the first time. The entry stays in plugins_, so
// other indexes remain valid. Instances made from this plug-in must not run afterwards: their
// callbacks point into the unloaded library.
void FakeHost::unload(int index) {
    FakePlugin& p = plugin(index);
    if (p.handle == nullptr) return;
    ::dlclose(p.handle);
    p.handle = nullptr;
    std::error_code ignored;
    std::filesystem::remove(p.path, ignored);
}

FakeHost::Instance FakeHost::instantiate(const MirnPluginRegistration& registration) {
    Instance entity;
    entity.registration = registration;
    entity.name = registration.name;
    // 00000000-0000-4000-8000-0000000001<side><serial>: unique within the process.
    static std::atomic<uint8_t> serial{0};
    // The top bit of the last byte is the side and the low seven bits the serial, which both sides
    // share: side 1 with serial 3 ends in 0x83.
    entity.id = {0, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 1, static_cast<uint8_t>(side_ << 7 | (serial++ & 0x7F))};
    return entity;
}

// Runs one phase. The order matters: fill() sets the functions, empty_slots() takes some away
// again, and the instance pointer goes in last before the call.
template <typename Record>
void FakeHost::run(Instance& entity, void (*callback)(Record*), Record& record, const std::set<size_t>& empty) {
    fill(record);
    empty_slots(record, empty);
    record.instance = entity.instance;
    // A phase the plug-in did not register is skipped, and the instance pointer keeps its value.
    if (callback == nullptr) return;
    // The former values are put back rather than null, so that a phase may run inside another one,
    // for example on the other side's host.
    FakeHost* previous = tHost;
    const std::array<uint8_t, 16>* previousId = tInstanceId;
    tHost = this;
    tInstanceId = &entity.id;
    callback(&record);
    tHost = previous;
    tInstanceId = previousId;
    // The plug-in stores its object in the record; copying it back is how what init creates
    // reaches the later phases.
    entity.instance = record.instance;
}

namespace {
// Hands a filled record to the test's own function in place of a plug-in. No instance id is set,
// so instance_uuid gives zeros there unless a phase is already running on this thread.
template <typename Record>
void with_record(FakeHost* self, const std::set<size_t>& empty, const std::function<void(Record*)>& body) {
    Record record{};
    fill(record);
    empty_slots(record, empty);
    FakeHost* previous = tHost;
    tHost = self;
    // A body may throw, as a failed check in a test might; tHost is restored before the exception
    // goes on, so the thread does not keep a pointer to this host.
    try {
        body(&record);
    } catch (...) {
        tHost = previous;
        throw;
    }
    tHost = previous;
}
}  // namespace

void FakeHost::withInit(const std::function<void(MirnPluginInitParams*)>& body) { with_record(this, emptyInit, body); }
void FakeHost::withUpdate(const std::function<void(MirnPluginUpdateParams*)>& body) {
    // The same steps around the body as in update(), so a test's function sees the frames and
    // messages a plug-in would.
    nextFrame();
    if (hub_ != nullptr) hub_->beginFrame(side_);
    with_record(this, emptyUpdate, body);
    if (afterUpdate) afterUpdate(*this);
}
void FakeHost::withGui(const std::function<void(MirnPluginGuiParams*)>& body) { with_record(this, emptyGui, body); }

void FakeHost::init(Instance& entity) {
    MirnPluginInitParams record{};
    // Cleared first, so that an entity initialised a second time does not hand its old object to
    // the plug-in.
    entity.instance = nullptr;
    run(entity, entity.registration.init, record, emptyInit);
}
void FakeHost::update(Instance& entity) {
    nextFrame();
    // Before the callback, so that the messages due by now are the ones this frame reads.
    // afterUpdate runs when tHost has its former value again.
    if (hub_ != nullptr) hub_->beginFrame(side_);
    MirnPluginUpdateParams record{};
    run(entity, entity.registration.update, record, emptyUpdate);
    if (afterUpdate) afterUpdate(*this);
}
void FakeHost::gui(Instance& entity) {
    // No new frame is begun here: the GUI phase sees the messages and frame count of the last
    // update.
    MirnPluginGuiParams record{};
    run(entity, entity.registration.gui, record, emptyGui);
}
void FakeHost::shutdown(Instance& entity) {
    MirnPluginShutdownParams record{};
    run(entity, entity.registration.shutdown, record, emptyShutdown);
}
void FakeHost::playback(Instance& entity, const std::vector<uint8_t>& block) {
    // Neither tHost nor the instance id is set for this callback, so it cannot use the phase
    // functions. The block is passed by pointer and belongs to the caller, who may free it after
    // the return.
    if (entity.registration.playback_data == nullptr) return;
    MirnPluginPlaybackData data{entity.instance, block.data(), static_cast<int32_t>(block.size()), 0};
    entity.registration.playback_data(&data);
}

// The two-step text convention: a null buffer asks for the size with the terminator, a buffer
// takes as much as fits and always ends in a zero. "camera" asks for 7; with room for 4 the caller
// gets "cam", *len is 4 and the result is still true. A capacity below 1 fails.
bool size_query_text(const std::string& text, char* buf, int32_t* len) {
    if (len == nullptr) return false;
    if (buf == nullptr) {
        *len = static_cast<int32_t>(text.size()) + 1;
        return true;
    }
    if (*len < 1) return false;
    const size_t n = std::min(text.size(), static_cast<size_t>(*len - 1));
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    *len = static_cast<int32_t>(n) + 1;
    return true;
}

// Replaces all links by one per address. The last byte of the id is the position plus one, so the
// first link does not get an id of zeros: two addresses give ids ending in 1 and 2.
void FakeHost::setLinkBindIps(const std::vector<std::string>& ips) {
    links.clear();
    for (size_t i = 0; i < ips.size(); ++i) {
        FakeLink link;
        link.id[15] = static_cast<uint8_t>(i + 1);
        link.bindIp = ips[i];
        links.push_back(link);
    }
}

void FakeHost::publish(const std::string& key, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> value(bytes, bytes + size);
    value.push_back(0);  // readers of any size copy up to the first zero
    std::lock_guard lock(mutex_);
    shared_[key] = std::move(value);
    // Notes the frame of publication, from which framesSincePublished works out the age: published
    // in frame 10 and asked for in frame 13 gives 3.
    sharedFrame_[key] = frame_;
}

int32_t FakeHost::framesSincePublished(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = sharedFrame_.find(key);
    // An unknown key gives 0, the same as one published in the current frame.
    return it == sharedFrame_.end() ? 0 : static_cast<int32_t>(frame_ - it->second);
}

std::optional<std::vector<uint8_t>> FakeHost::query(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = shared_.find(key);
    if (it == shared_.end()) return std::nullopt;
    // Leaves out the zero byte that publish() added; because of that byte a stored value is never
    // empty, so end() - 1 exists.
    return std::vector<uint8_t>(it->second.begin(), it->second.end() - 1);
}

std::vector<std::string> FakeHost::calls() const {
    // Returns a copy made under the lock, since a plug-in's threads may add log entries while the
    // test reads.
    std::lock_guard lock(mutex_);
    return calls_;
}
std::vector<FakeLogRecord> FakeHost::logs() const {
    std::lock_guard lock(mutex_);
    return logs_;
}
std::string FakeHost::logText() const {
    std::string text;
    // Through logs(), which takes the lock and gives a copy, so it is not held while the text is
    // built. Levels and targets are left out.
    for (const FakeLogRecord& r : logs()) text += r.message + "\n";
    return text;
}
void FakeHost::clearLogs() {
    std::lock_guard lock(mutex_);
    logs_.clear();
    // Forgets the recorded calls as well as the log lines.
    calls_.clear();
}
void FakeHost::record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}
void FakeHost::addLog(int32_t level, std::string target, std::string message) {
    std::lock_guard lock(mutex_);
    logs_.push_back(FakeLogRecord{level, std::move(target), std::move(message)});
}

// -- ComHub ----------------------------------------------------------------------------------------

namespace {
// Hubs are told apart by a serial number: a new hub may take a destroyed one's address.
std::atomic<uint64_t> hubSerials{0};
// A thread's receive queues, by side, in the hub with this serial. Serials start at 1, so 0 means
// none yet. The type is erased here, and queueOf() casts it back.
struct ThreadQueues {
    uint64_t hub = 0;
    std::array<std::shared_ptr<void>, 2> queues;
};
thread_local ThreadQueues tQueues;
// The calling thread's last return from a hub and the passages it received since.
struct ThreadCalls {
    // Both values belong to one hub; threadEnters and threadReturns start afresh when the serial
    // is another's. `received` holds indexes into that hub's passages_.
    uint64_t hub = 0;
    int64_t returnedNs = 0;
    std::vector<size_t> received;
};
thread_local ThreadCalls tCalls;

// The part behind the first colon, or the whole name without one: "peer:pose" and "pose" both give
// "pose", and "a:b:c" gives "b:c".
std::string id_of(const std::string& name) {
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}
}  // namespace

// The hub and its hosts point at each other. The hosts must outlive the hub, whose destructor
// writes to them.
ComHub::ComHub(FakeHost& a, FakeHost& b) : hosts_{&a, &b}, serial_(++hubSerials) {
    a.hub_ = this;
    b.hub_ = this;
}

ComHub::~ComHub() {
    for (FakeHost* h : hosts_) h->hub_ = nullptr;
}

// A bare name matches its id from whatever peer. A name with a prefix also needs that prefix to be
// this side's peerName: with "left" there, "left:pose" matches id "pose" and "right:pose" does
// not.
bool ComHub::matches(int side, const std::string& name, const std::string& id) const {
    const size_t colon = name.find(':');
    if (colon == std::string::npos) return name == id;
    return name.substr(0, colon) == peerName[static_cast<size_t>(side)] && name.substr(colon + 1) == id;
}

// Gives one message to the other side: to the last-message table at once, to the frame's list and
// to the queue of each receiving thread with its due time. Returns false for bad arguments, a
// wrong peer or a deliberate loss.
bool ComHub::carry(int from, const std::string& name, const uint8_t* data, int32_t size) {
    const std::string id = id_of(name);
    if (id.empty() || data == nullptr || size <= 0) return false;
    const size_t colon = name.find(':');
    // With onlyPeerLinks, a message addressed to a name other than the sender's peer goes nowhere
    // and is not counted; names without a prefix still pass.
    if (onlyPeerLinks && colon != std::string::npos && name.compare(0, colon, peerName[static_cast<size_t>(from)]) != 0)
        return false;
    const int to = 1 - from;
    std::lock_guard lock(mutex_);
    const int64_t carriedNs = now_ns();
    threadEnters(carriedNs);
    // Notes the time of return on each way out. Declared after the lock, it is destroyed before
    // it, so the note is made while the mutex is still held.
    struct Returns {
        ComHub& hub;
        ~Returns() { hub.threadReturns(now_ns()); }
    } returns{*this};
    ++carried_;
    // Counts both directions together: with loseEvery 3, the 3rd, 6th and 9th messages are lost,
    // whoever sent them.
    if (loseEvery > 0 && carried_ % static_cast<uint64_t>(loseEvery) == 0) return false;
    Message m{id, std::vector<uint8_t>(data, data + size), carriedNs + int64_t{delayMs} * 1000000};
    if (recordPassages) {
        // When the sending thread last came back from this hub, or 0 on its first call. With
        // carriedNs it shows how long the thread took between the two calls.
        const int64_t freeNs = tCalls.hub == serial_ ? tCalls.returnedNs : 0;
        passages_.push_back(Passage{id, m.bytes, freeNs, carriedNs, 0, 0});
        // The message keeps an index, not a pointer, since passages_ may move as it grows. It is
        // set before the copies below are made, so that they all carry it.
        m.passage = static_cast<int64_t>(passages_.size() - 1);
    }
    last_[static_cast<size_t>(to)][id] = m.bytes;
    arriving_[static_cast<size_t>(to)].push_back(m);
    // A copy for each thread that has received on that side before. A thread without a queue yet
    // does not get this message later.
    for (auto& q : queues_[static_cast<size_t>(to)]) q->messages.push_back(m);
    // All waiters, since threads of both sides share this condition and each looks in its own
    // queue.
    arrived_.notify_all();
    return true;
}

// The calling thread's queue for a side, made on first use; the caller must hold mutex_. A thread
// keeps the queues of one hub at a time, and turning to another hub drops its hold on the former
// ones.
ComHub::ThreadQueue& ComHub::queueOf(int side) {
    if (tQueues.hub != serial_) tQueues = ThreadQueues{serial_, {}};
    auto& slot = tQueues.queues[static_cast<size_t>(side)];
    if (slot == nullptr) {
        auto q = std::make_shared<ThreadQueue>();
        queues_[static_cast<size_t>(side)].push_back(q);
        slot = q;
    }
    return *static_cast<ThreadQueue*>(slot.get());
}

// Waits for a message that `match` accepts. INT32_MIN from it means "not mine" and drops the
// message; any other value, errors included, ends the wait as its result, and the message is used
// up. A timeout gives -1.
template <typename Match>
int32_t ComHub::wait(int side, int32_t timeoutMs, Match&& match) {
    std::unique_lock lock(mutex_);
    threadEnters(now_ns());
    struct Returns {
        ComHub& hub;
        ~Returns() { hub.threadReturns(now_ns()); }
    } returns{*this};
    // Before the first sleep, so that carry() already finds this thread's queue while it waits.
    ThreadQueue& q = queueOf(side);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        // Messages that are due, in order: a matching one ends the wait, others are dropped.
        const int64_t now = now_ns();
        int64_t nextDue = INT64_MAX;
        for (size_t i = 0; i < q.messages.size();) {
            // Not due yet: it stays in the queue, and the earliest such time limits the sleep
            // below.
            if (q.messages[i].dueNs > now) {
                nextDue = std::min(nextDue, q.messages[i].dueNs);
                ++i;
                continue;
            }
            Message m = std::move(q.messages[i]);
            q.messages.erase(q.messages.begin() + static_cast<std::ptrdiff_t>(i));
            const int32_t r = match(m);
            if (r != INT32_MIN) {
                if (m.passage >= 0) {
                    // Marks the passage as delivered and remembers it, so that this thread's next
                    // call to the hub can note when the receiver was back.
                    passages_[static_cast<size_t>(m.passage)].deliveredNs = now_ns();
                    tCalls.received.push_back(static_cast<size_t>(m.passage));
                }
                return r;
            }
        }
        // Checked after the queue has been looked through, so a timeout of 0 (or a negative one,
        // treated as 0) still takes a message that is already due.
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        auto until = deadline;
        if (nextDue != INT64_MAX) {
            const auto due = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nextDue));
            // Sleeps to the earlier of the two: with a timeout of 100 ms and a message due in 20
            // ms it wakes at 20. An early or needless wake-up just goes round the loop again.
            until = std::min(until, due);
        }
        arrived_.wait_until(lock, until);
    }
}

// Receives a message of a fixed size and returns the index of the entry it matched. Negative
// results: -1 timeout, -2 an entry larger than the buffer, -3 bad arguments, -4 a message whose
// size is not the expected one.
int32_t ComHub::receive(int side, const MirnPluginComChannel* entries, int32_t count, void* out, int32_t capacity,
                        int32_t timeoutMs) {
    if (entries == nullptr || count <= 0 || out == nullptr) return -3;
    // All entries are checked before the wait, so that too small a buffer is reported at once and
    // uses up no message.
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].expected_size > capacity) return -2;
    return wait(side, timeoutMs, [&](const Message& m) -> int32_t {
        for (int32_t i = 0; i < count; ++i) {
            if (entries[i].address == nullptr || !matches(side, entries[i].address, m.id)) continue;
            // The mismatched message has already left the queue, so the next call goes on with the
            // one after it.
            if (static_cast<int32_t>(m.bytes.size()) != entries[i].expected_size) return -4;
            std::memcpy(out, m.bytes.data(), m.bytes.size());
            return i;
        }
        return INT32_MIN;
    });
}

int32_t ComHub::receiveVarSize(int side, const char* const* names, int32_t count, void* out, int32_t capacity,
                               int32_t* length, int32_t timeoutMs) {
    if (names == nullptr || count <= 0 || out == nullptr || length == nullptr) return -3;
    return wait(side, timeoutMs, [&](const Message& m) -> int32_t {
        for (int32_t i = 0; i < count; ++i) {
            if (names[i] == nullptr || !matches(side, names[i], m.id)) continue;
            // The size is not known before the message comes, so -2 is found here and not ahead of
            // the wait; the message is then gone, and *length is unchanged.
            if (static_cast<int32_t>(m.bytes.size()) > capacity) return -2;
            std::memcpy(out, m.bytes.data(), m.bytes.size());
            *length = static_cast<int32_t>(m.bytes.size());
            return i;
        }
        return INT32_MIN;
    });
}

// A thread that calls the hub again is done with what it received before, so those passages get
// their receiverBackNs now. Both callers hold mutex_, which passages_ needs.
void ComHub::threadEnters(int64_t nowNs) {
    if (tCalls.hub != serial_) tCalls = ThreadCalls{serial_, 0, {}};
    for (size_t p : tCalls.received)
        if (p < passages_.size()) passages_[p].receiverBackNs = nowNs;
    tCalls.received.clear();
}

void ComHub::threadReturns(int64_t nowNs) {
    if (tCalls.hub != serial_) tCalls = ThreadCalls{serial_, 0, {}};
    tCalls.returnedNs = nowNs;
}

std::vector<ComHub::Passage> ComHub::passages(const std::string& id) {
    // Copies the records, because a passage may still get its delivery times after this returns. A
    // time of 0 means that the step has not happened.
    std::lock_guard lock(mutex_);
    std::vector<Passage> out;
    for (const Passage& p : passages_)
        if (p.id == id) out.push_back(p);
    return out;
}

// Sets up the messages that frameMessage gives until the next frame. The former ones are cleared,
// so a message is readable during one frame only. With a delay of 20 ms and frames at 0, 16 and 32
// ms, one sent at 0 is read in the frame at 32.
void ComHub::beginFrame(int side) {
    std::lock_guard lock(mutex_);
    auto& frame = frame_[static_cast<size_t>(side)];
    auto& arriving = arriving_[static_cast<size_t>(side)];
    frame.clear();
    const int64_t now = now_ns();
    // In order of sending: the last one of an id that is due wins; later ones wait their frame.
    std::vector<Message> waiting;
    for (Message& m : arriving) {
        if (m.dueNs <= now) frame[m.id] = std::move(m.bytes);
        else waiting.push_back(std::move(m));
    }
    arriving = std::move(waiting);
}

std::optional<std::vector<uint8_t>> ComHub::frameMessage(int side, const std::string& name) {
    std::lock_guard lock(mutex_);
    return find_message(side, frame_[static_cast<size_t>(side)], name);
}

// The newest message carried to this side, whether or not its delay is over, and without regard to
// frames; lost messages do not appear.
std::optional<std::vector<uint8_t>> ComHub::lastMessage(int side, const std::string& name) {
    std::lock_guard lock(mutex_);
    return find_message(side, last_[static_cast<size_t>(side)], name);
}

// Looks up by id, then checks the peer's prefix if the name has one. Takes no lock itself: both
// callers hold mutex_ for the table they pass in.
std::optional<std::vector<uint8_t>> ComHub::find_message(int side,
                                                         const std::map<std::string, std::vector<uint8_t>>& last,
                                                         const std::string& name) const {
    auto it = last.find(id_of(name));
    if (it == last.end() || (name.find(':') != std::string::npos && !matches(side, name, it->first)))
        return std::nullopt;
    return it->second;
}

std::optional<std::vector<uint8_t>> ComHub::metadataFor(int side) {
    std::lock_guard lock(mutex_);
    // What the other side set last. It passes without delay or loss and stays until replaced;
    // empty until the first setMetadata.
    return metadata_[static_cast<size_t>(1 - side)];
}

void ComHub::setMetadata(int from, const uint8_t* data, int32_t size) {
    std::lock_guard lock(mutex_);
    metadata_[static_cast<size_t>(from)] = std::vector<uint8_t>(data, data + size);
}

}  // namespace Mirn::Test
