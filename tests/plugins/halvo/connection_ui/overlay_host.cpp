/*
 * Swaps slots of the fake host's init, update and gui records for functions that answer from one
 * shared OverlayInput or write to the host's call log, then runs the caller's body on the record.
 * The callbacks are plain functions without a context argument, so what they need sits in statics:
 * the input, the saved scene-parameter function and the GL loader. The remaining helpers read that
 * log back, build vehicles and sessions with matching ids, and search the last drawn frame for a
 * glyph.
 */
#include "overlay_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "plugin_sdk/host_functions.h"
#include "plugin_sdk/support/fake_host.h"
#include "plugins/halvo/support/client_harness.h"

namespace Mirn::halvo_test {

namespace {

// Null until with_overlay_update has run once, so scene_param depends on that function having
// installed it.
int32_t (*g_fakeSceneParam)(void*) = nullptr;
const void* g_glLoader = nullptr;

void rec(const std::string& call) { test_host().record(call); }

void mouse_pos(float out[2]) {
    out[0] = overlay_input().pointer[0];
    out[1] = overlay_input().pointer[1];
}

// Works in two calls: with null events it only gives the number waiting, otherwise it copies up to
// *count of them. Either way *count ends as the full list size, even when fewer were copied. The
// list is not emptied here, so both calls see the same events.
bool window_events(void* events, int32_t* count) {
    std::vector<WindowEvent>& list = overlay_input().events;
    if (events == nullptr) {
        *count = static_cast<int32_t>(list.size());
        return true;
    }
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
    const size_t n = std::min(list.size(), static_cast<size_t>(std::max(*count, 0)));
    std::memcpy(events, list.data(), n * sizeof(WindowEvent));
    *count = static_cast<int32_t>(list.size());
    return true;
}

// The block starts with a 4-byte kind. Kinds 6 and 22 are answered with one byte at offset 16, and
// all others go on to the fake host's own function.
int32_t scene_param(void* first) {
    int32_t kind = 0;
    std::memcpy(&kind, first, 4);
    if (kind == 6 || kind == 22) {
        static_cast<uint8_t*>(first)[16] = kind == 6 ? overlay_input().overHostGui : overlay_input().hostGuiVisible;
        return 0;
    }
    return g_fakeSceneParam(first);
}

void close_project() { rec("close_project"); }
void remove_entity(const char* entity) { rec(std::string("remove_entity ") + (entity != nullptr ? entity : "")); }

bool project_directory(char* buf, int32_t* len) {
    const std::optional<std::string>& folder = overlay_input().projectDirectory;
    if (!folder) return false;
    // The length includes the terminating zero, so a folder of 4 characters asks for 5 bytes.
    if (buf == nullptr) {
        *len = static_cast<int32_t>(folder->size() + 1);
        return true;
    }
    std::snprintf(buf, static_cast<size_t>(*len), "%s", folder->c_str());
    return true;
}

// The call is logged with the buffer as it was before the edit. An edit is used up by the first
// call that finds it, so later calls return false again.
bool input_text(const char* label, char* buffer, int32_t size) {
    rec(std::string("input_text ") + label + " " + buffer + " " + std::to_string(size));
    std::optional<std::string>& edit = overlay_input().inputEdit;
    if (!edit) return false;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", edit->c_str());
    edit.reset();
    return true;
}
bool inactive_button(const char* label) {
    rec(std::string("inactive_button ") + label);
    return false;
}
void same_line() { rec("same_line"); }
void tooltip(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    rec(std::string("tooltip ") + text);
}
const void* gl_loader() { return g_glLoader; }

// Only changes the pointer's type for storage in a slot; whoever calls it must first cast back to
// the real signature.
template <typename T>
MirnPluginHostFn fn(T* f) {
    return reinterpret_cast<MirnPluginHostFn>(f);
}

}  // namespace

OverlayInput& overlay_input() {
    static OverlayInput input;
    return input;
}

void with_overlay_update(const std::function<void(const Sdk::UpdateParams&)>& body) {
    test_host().withUpdate([&](MirnPluginUpdateParams* r) {
        // Must come before the slot is replaced, or scene_param would forward to itself without
        // end.
        g_fakeSceneParam = reinterpret_cast<int32_t (*)(void*)>(r->plugin_get_scene_param);
        r->plugin_get_scene_param = fn(&scene_param);
        r->mouse_pos = fn(&mouse_pos);
        r->window_events = fn(&window_events);
        r->close_project = fn(&close_project);
        r->remove_entity = fn(&remove_entity);
        body(Sdk::UpdateParams(r));
    });
    // Events last for one update, whether or not the body read them; the pointer and flags stay
    // until changed.
    overlay_input().events.clear();
}

void with_overlay_gui(const std::function<void(const Sdk::GuiParams&)>& body) {
    test_host().withGui([&](MirnPluginGuiParams* r) {
        r->project_directory = fn(&project_directory);
        r->close_project = fn(&close_project);
        r->remove_entity = fn(&remove_entity);
        r->gui.input_text = &input_text;
        r->gui.inactive_button = &inactive_button;
        r->gui.same_line = &same_line;
        r->gui.tooltip_if_last_item_hovered = &tooltip;
        body(Sdk::GuiParams(r));
    });
}

void with_overlay_init(const std::function<void(const Sdk::InitParams&)>& body, const void* glLoader) {
    g_glLoader = glLoader;
    test_host().withInit([&](MirnPluginInitParams* r) {
        r->gl_loader = fn(&gl_loader);
        body(Sdk::InitParams(r));
    });
}

std::vector<std::string> calls_since(size_t from) {
    const std::vector<std::string> all = test_host().calls();
    return from < all.size() ? std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end())
                             : std::vector<std::string>{};
}
size_t call_count(const std::string& call) {
    const std::vector<std::string> all = test_host().calls();
    return static_cast<size_t>(std::count(all.begin(), all.end(), call));
}
size_t calls_now() { return test_host().calls().size(); }

// The id goes into byte 15, where session() puts it too, so vehicle("Rover", 7) and session(7,
// true) mean the same vehicle. An unknown availability text counts as "Available".
halvo_shared::VehicleInformation vehicle(const std::string& name, uint8_t id, const char* availability) {
    halvo_shared::VehicleInformation v;
    v.id.bytes[15] = id;
    v.name = name;
    const std::string_view a = availability;
    if (a == "Controlled") v.availability = halvo_shared::Unit<"Controlled">{};
    else if (a == "Monitored") v.availability = halvo_shared::Unit<"Monitored">{};
    else v.availability = halvo_shared::Unit<"Available">{};
    return v;
}

Connection session(uint8_t id, bool control, std::optional<std::string> entity, std::optional<std::string> name) {
    Connection c;
    c.links.vehicleId.bytes[15] = id;
    c.links.entity = std::move(entity);
    c.vehicleName = std::move(name);
    if (control) {
        halvo_shared::ControlSessionId s;
        s.bytes[0] = id;
        c.sessionId = halvo_shared::Value<"Control", halvo_shared::ControlSessionId>{s};
    } else {
        halvo_shared::MonitorSessionId s;
        s.bytes[0] = id;
        c.sessionId = halvo_shared::Value<"Monitor", halvo_shared::MonitorSessionId>{s};
    }
    return c;
}

std::vector<DrawnGlyph> drawn_glyphs(const ImFont* font, ImWchar codepoint) {
    std::vector<DrawnGlyph> found;
    // Without the fallback, a character the font lacks finds nothing instead of matching the
    // replacement glyph.
    const ImFontGlyph* glyph = font != nullptr ? font->FindGlyphNoFallback(codepoint) : nullptr;
    const ImDrawData* data = ImGui::GetDrawData();
    if (glyph == nullptr || data == nullptr) return found;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        // A glyph is a quad: its corners' texture coordinates are the glyph's in the atlas.
        for (int i = 0; i + 3 < v.Size; ++i) {
            // Vertices 0 and 2 are opposite corners, so both texture corners must match exactly.
            // The search moves one vertex at a time, since other shapes in the buffer can start a
            // quad at any index, and jumps over a quad once it is found.
            if (v[i].uv.x == glyph->U0 && v[i].uv.y == glyph->V0 && v[i + 2].uv.x == glyph->U1 && v[i + 2].uv.y == glyph->V1) {
                found.push_back({ImVec2((v[i].pos.x + v[i + 2].pos.x) / 2, (v[i].pos.y + v[i + 2].pos.y) / 2), v[i].col});
                i += 3;
            }
        }
    }
    return found;
}

}  // namespace Mirn::halvo_test
