// The GUI plug-in's per-frame overlay with 8 user-data labels: reading the published vehicle
// status, decoding it, laying out the latency panel and the labels and issuing the host's drawing
// calls, against issuing the same host calls from a list prepared beforehand (the cost of the
// drawing itself, with nothing to decide). The host functions only count calls, so the ratio is
// the overlay's own work per drawn item. Goal: at most 2x.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "plugin_sdk/params.h"
#include "plugins/mcp_gui/src/overlay.h"

namespace {

using namespace Mirn;

// One recorded host call, replayed through the same slot.
struct Call {
    // Holds a Kind value; the replay's switch picks the host function by it.
    int kind = 0;
    // The arguments packed in the order the recording function lists them; the replay unpacks by
    // the same indexes. Text needs the most: 3 position + 2 box + 1 size + 3 up + 3 right + 4
    // colour = 16, the whole array.
    float f[16] = {};
    // The one integer argument of a call, where it has one: the expected size, a font, a shader id
    // or the depth-write flag.
    int32_t i = 0;
    // An owned copy, so the replay does not depend on the caller's string outliving the call.
    std::string text;
};
// True only while BM_PreparedHostCalls captures its one frame; otherwise note() just counts.
bool gRecording = false;
std::vector<Call> gCalls;
// Shared by both benchmarks and raised by recorded calls too, so it is set back to 0 after each
// use.
uint64_t gCount = 0;
// The bytes query_data hands out by pointer, without a copy. publish() replaces them, so a pointer
// obtained earlier must not be used after it.
std::vector<uint8_t> gSize, gRecord;

void note(int kind, std::initializer_list<float> f = {}, int32_t i = 0, const char* text = nullptr) {
    ++gCount;
    if (!gRecording) return;
    Call c;
    c.kind = kind;
    std::copy(f.begin(), f.end(), c.f);
    c.i = i;
    if (text) c.text = text;
    gCalls.push_back(std::move(c));
}

// The values are used only to match a recorded call to its replay case, so their order is free,
// but a new kind needs a case in the switch or its calls are dropped from the replay.
enum Kind { QueryData, WorldMatrix, Viewport, MouseRay, MousePos, Pressed, Released, TextSize, WriteZ, PushMatrix,
            PopMatrix, PushView, PopView, Tint, PushShader, PopShader, Line, Rect, Text, Border };

// Any key other than vehicle_mcp_size gets the encoded record. The caller must already know the
// exact length, which is why the size is published apart: it asks for 4 bytes, decodes the length,
// then asks for that many.
int32_t query_data(const char* key, MirnPluginQueryInfo*, const void** data, int32_t expected) {
    note(QueryData, {}, expected, key);
    const std::vector<uint8_t>& v = std::strcmp(key, "vehicle_mcp_size") == 0 ? gSize : gRecord;
    // On a size mismatch the result is nonzero and *data stays untouched, so the caller must check
    // the result before reading.
    if (static_cast<int32_t>(v.size()) != expected) return 2;
    *data = v.data();
    return 0;
}
// Every entity exists and sits at the origin with no rotation or scaling, whatever its name.
bool entity_world_matrix(const char* name, MirnPluginMat4* out) {
    note(WorldMatrix, {}, 0, name);
    *out = MirnPluginMat4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    return true;
}
// Filled through the caller's pointer, so its layout of 24 bytes (4 + 4 + 8 + 8) has to agree with
// what the caller of the viewport_info slot reserves.
struct ViewportRecord {
    int32_t width, height;
    uint8_t zero[8];
    float scale[2];
};
void viewport_info(ViewportRecord* out) {
    note(Viewport);
    *out = ViewportRecord{1920, 1080, {}, {1, 1}};
}
void mouse_ray(MirnPluginVec3* o, MirnPluginVec3* d) {
    note(MouseRay);
    *o = {0, 0, 5}, *d = {0, 0, -1};
}
MirnPluginVec2 mouse_pos() {
    note(MousePos);
    return {10, 10};
}
// With no press or release ever reported and a fixed mouse position, the input is the same in each
// frame.
bool pressed() {
    note(Pressed);
    return false;
}
bool released() {
    note(Released);
    return false;
}
MirnPluginVec2 text_size(const char* text, float h, float w, int32_t font) {
    note(TextSize, {h, w}, font, text);
    // A fixed rule in place of real font metrics: half the height per byte, on one line, with the
    // width limit ignored. "m0" at height 2 measures 2 x 2. The layout thus gets repeatable,
    // nonzero sizes.
    return {static_cast<float>(std::strlen(text)) * h * 0.5f, h};
}
void write_z(int32_t on) { note(WriteZ, {}, on); }
void push_matrix(const MirnPluginMat4* m) { note(PushMatrix, {m->m[0], m->m[5], m->m[12], m->m[13]}); }
void pop_matrix() { note(PopMatrix); }
void push_view() { note(PushView); }
void pop_view() { note(PopView); }
void tint(const float* c) { note(Tint, {c[0], c[1], c[2], c[3]}); }
void push_shader(uint32_t id) { note(PushShader, {}, static_cast<int32_t>(id)); }
void pop_shader() { note(PopShader); }
// Packed as a at 0, b at 3, n at 6, the width at 9 and the colour at 10 to 13.
void line(const MirnPluginVec3* a, const MirnPluginVec3* b, const MirnPluginVec3* n, float w, const float* c) {
    note(Line, {a->x, a->y, a->z, b->x, b->y, b->z, n->x, n->y, n->z, w, c[0], c[1], c[2], c[3]});
}
void rect(const MirnPluginVec3* p, MirnPluginVec2 s, const float* c) {
    note(Rect, {p->x, p->y, p->z, s.x, s.y, c[0], c[1], c[2], c[3]});
}
void border(const MirnPluginVec3* p, MirnPluginVec2 s, float w, const float* c) {
    note(Border, {p->x, p->y, p->z, s.x, s.y, w, c[0], c[1], c[2], c[3]});
}
void text(const char* t, const MirnPluginVec3* p, MirnPluginVec2 box, float size, const MirnPluginVec3* up,
          const MirnPluginVec3* right, int32_t align, const float* c, int32_t font) {
    // The colour starts at index 12. The alignment is not recorded, and the replay passes 0 for
    // it.
    note(Text, {p->x, p->y, p->z, box.x, box.y, size, up->x, up->y, up->z, right->x, right->y, right->z, c[0], c[1],
                c[2], c[3]},
         font, t);
    (void)align;
}

template <typename T>
MirnPluginHostFn fn(T* f) {
    // Erases the function's type to fit the record's slots. Whoever calls a slot must cast it back
    // to the exact signature first, since a call through another function type is undefined
    // behaviour; the replay does so with decltype.
    return reinterpret_cast<MirnPluginHostFn>(f);
}

MirnPluginUpdateParams make_record() {
    MirnPluginUpdateParams r{};
    r.query_data = fn(&query_data);
    r.entity_world_matrix = fn(&entity_world_matrix);
    r.viewport_info = fn(&viewport_info);
    r.mouse_ray = fn(&mouse_ray);
    r.mouse_pos_px_with_offset = fn(&mouse_pos);
    r.mouse_pressed_since_last_swap = fn(&pressed);
    r.mouse_released_since_last_swap = fn(&released);
    r.im_draw_calc_text_size = fn(&text_size);
    r.im_draw_set_write_z_buffer = fn(&write_z);
    r.im_draw_push_matrix = fn(&push_matrix);
    r.im_draw_pop_matrix = fn(&pop_matrix);
    r.im_draw_push_view_space = fn(&push_view);
    r.im_draw_pop_view_space = fn(&pop_view);
    r.im_draw_set_tint = fn(&tint);
    r.im_draw_push_shader = fn(&push_shader);
    r.im_draw_pop_shader = fn(&pop_shader);
    r.im_draw_add_line = fn(&line);
    r.im_draw_add_rectangle = fn(&rect);
    r.im_draw_add_rectangle_border = fn(&border);
    r.im_draw_add_text_aligned = fn(&text);
    return r;
}

void publish() {
    mcp::VehicleMcpShared status;
    mcp::VehicleFeedbackState& f = status.vehicle_feedback["vehicle"];
    f.ping_latency_ms = 42;
    f.message_latency_roundtrip = 17;
    nlohmann::json data = nlohmann::json::object();
    // Labels m0 to m7 alternate between text and numbers: the even ones hold "v", the odd ones 1.5
    // * i, so m1 is 1.5 and m7 is 10.5. Both ways of formatting a value are thereby exercised.
    for (int i = 0; i < 8; ++i) data["m" + std::to_string(i)] = i % 2 ? nlohmann::json(1.5 * i) : nlohmann::json("v");
    f.vehicle_data = mcp::VehicleUserData{std::nullopt, data};
    gRecord = mcp::vehicle_mcp_shared_to_cbor(status);
    const uint32_t n = static_cast<uint32_t>(gRecord.size());
    // The length as four bytes, lowest first: 300 (0x012C) becomes 44, 1, 0, 0.
    gSize = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
}

McpGui::McpGui make_gui() {
    McpGui::McpGui gui;
    gui.style.border_width = 1;
    // A context without uploads: the benchmark draws, it does not initialise.
    MirnPluginInitParams init{};
    // The unary plus turns the captureless lambda into a plain function pointer, which fn() needs
    // to deduce its type.
    init.upload_font = fn(+[](uint32_t, float, const void* const*, const int32_t*, const MirnPluginFontRange* const*) {});
    init.upload_shader = fn(+[](uint32_t, const char*) { return true; });
    // Static, so the address given to the context stays valid after make_gui returns.
    static const uint8_t kFont[4] = {};
    gui.context = Mui::Context::create(Sdk::InitParams(&init), Mui::IconFont{kFont, 4});
    return gui;
}

// Both loops start on a 64-byte boundary: the replay's speed moved by a third with where the
// linker happened to place it (the same code 16 bytes further on), which no change of the
// overlay should be able to do to its yardstick.
[[gnu::aligned(64)]] void BM_OverlayUpdate(benchmark::State& state) {
    // The record must be in place before the first frame, because run_overlay reads it through
    // query_data.
    publish();
    McpGui::McpGui gui = make_gui();
    MirnPluginUpdateParams record = make_record();
    const Sdk::UpdateParams update(&record);
    for (auto _ : state) McpGui::run_overlay(gui, update);
    // The average number of host calls per frame, to be compared with the same counter of the
    // replay.
    state.counters["host_calls"] = static_cast<double>(gCount) / static_cast<double>(state.iterations());
    // The library may run this function several times with growing iteration counts; without the
    // reset, earlier runs would add to the next average.
    gCount = 0;
}
BENCHMARK(BM_OverlayUpdate);

// The same host calls, prepared once, replayed through the record's slots.
[[gnu::aligned(64)]] void BM_PreparedHostCalls(benchmark::State& state) {
    publish();
    McpGui::McpGui gui = make_gui();
    MirnPluginUpdateParams record = make_record();
    const Sdk::UpdateParams update(&record);
    // Drops calls captured by an earlier run of this function, which would otherwise be replayed
    // along with the new ones.
    gCalls.clear();
    gRecording = true;
    // One untimed frame of a fresh gui, so the list holds what the overlay asks for in its first
    // frame.
    McpGui::run_overlay(gui, update);
    gRecording = false;
    const std::vector<Call> calls = gCalls;
    // Takes the captured frame out of the count, leaving only the replayed calls.
    gCount = 0;
    for (auto _ : state) {
        for (const Call& c : calls) {
            const float* f = c.f;
            switch (c.kind) {
            case QueryData: {
                const void* data = nullptr;
                benchmark::DoNotOptimize(
                    reinterpret_cast<decltype(&query_data)>(record.query_data)(c.text.c_str(), nullptr, &data, c.i));
                break;
            }
            case WorldMatrix: {
                MirnPluginMat4 m;
                reinterpret_cast<decltype(&entity_world_matrix)>(record.entity_world_matrix)(c.text.c_str(), &m);
                break;
            }
            case Viewport: {
                ViewportRecord v;
                reinterpret_cast<decltype(&viewport_info)>(record.viewport_info)(&v);
                break;
            }
            case MouseRay: {
                MirnPluginVec3 o, d;
                reinterpret_cast<decltype(&mouse_ray)>(record.mouse_ray)(&o, &d);
                break;
            }
            case MousePos: reinterpret_cast<decltype(&mouse_pos)>(record.mouse_pos_px_with_offset)(); break;
            case Pressed: reinterpret_cast<decltype(&pressed)>(record.mouse_pressed_since_last_swap)(); break;
            case Released: reinterpret_cast<decltype(&released)>(record.mouse_released_since_last_swap)(); break;
            case TextSize:
                reinterpret_cast<decltype(&text_size)>(record.im_draw_calc_text_size)(c.text.c_str(), f[0], f[1], c.i);
                break;
            case WriteZ: reinterpret_cast<decltype(&write_z)>(record.im_draw_set_write_z_buffer)(c.i); break;
            case PushMatrix: {
                // Puts the four kept numbers back in place: f[0] and f[1] on the diagonal, f[2]
                // and f[3] as the x and y shift.
                MirnPluginMat4 m{{f[0], 0, 0, 0, 0, f[1], 0, 0, 0, 0, 1, 0, f[2], f[3], 0, 1}};
                reinterpret_cast<decltype(&push_matrix)>(record.im_draw_push_matrix)(&m);
                break;
            }
            case PopMatrix: reinterpret_cast<decltype(&pop_matrix)>(record.im_draw_pop_matrix)(); break;
            case PushView: reinterpret_cast<decltype(&push_view)>(record.im_draw_push_view_space)(); break;
            case PopView: reinterpret_cast<decltype(&pop_view)>(record.im_draw_pop_view_space)(); break;
            case Tint: reinterpret_cast<decltype(&tint)>(record.im_draw_set_tint)(f); break;
            case PushShader:
                reinterpret_cast<decltype(&push_shader)>(record.im_draw_push_shader)(static_cast<uint32_t>(c.i));
                break;
            case PopShader: reinterpret_cast<decltype(&pop_shader)>(record.im_draw_pop_shader)(); break;
            case Line: {
                const MirnPluginVec3 a{f[0], f[1], f[2]}, b{f[3], f[4], f[5]}, n{f[6], f[7], f[8]};
                // The colour is passed as a pointer into the recorded floats, so nothing is copied
                // for it.
                reinterpret_cast<decltype(&line)>(record.im_draw_add_line)(&a, &b, &n, f[9], f + 10);
                break;
            }
            case Rect: {
                const MirnPluginVec3 p{f[0], f[1], f[2]};
                reinterpret_cast<decltype(&rect)>(record.im_draw_add_rectangle)(&p, {f[3], f[4]}, f + 5);
                break;
            }
            case Border: {
                const MirnPluginVec3 p{f[0], f[1], f[2]};
                reinterpret_cast<decltype(&border)>(record.im_draw_add_rectangle_border)(&p, {f[3], f[4]}, f[5],
                                                                                        f + 6);
                break;
            }
            case Text: {
                const MirnPluginVec3 p{f[0], f[1], f[2]}, up{f[6], f[7], f[8]}, right{f[9], f[10], f[11]};
                reinterpret_cast<decltype(&text)>(record.im_draw_add_text_aligned)(c.text.c_str(), &p, {f[3], f[4]},
                                                                                  f[5], &up, &right, 0, f + 12, c.i);
                break;
            }
            }
        }
    }
    // Each case makes exactly one host call, so this equals the length of the recorded list.
    state.counters["host_calls"] = static_cast<double>(gCount) / static_cast<double>(state.iterations());
    gCount = 0;
}
BENCHMARK(BM_PreparedHostCalls);

}  // namespace

BENCHMARK_MAIN();
