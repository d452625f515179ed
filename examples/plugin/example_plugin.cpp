// An example plug-in: the entity type "Example Quad". Each entity
// - logs its phases (init, the first update, the first draw, save and load of its state,
//   shutdown),
// - reads host values in init: the application kind and its own setting "label" from the
//   project, and the program's version through a typed host slot,
// - records its drawing in update (the host draws the recorded list in every view of the frame):
//   an orange 1 x 1 quad with the label at the entity's origin in world space, and a teal square
//   with a label in view space, where x and y run from -1 to 1 across the view,
// - keeps a count of its updates across a hot reload: save_state writes it into the host's buffer
//   before the old library goes, load_state reads it back into the new one.
//
// Everything runs on the host's render thread, inside the callbacks; each callback body runs
// under Sdk::guarded, so a fault in it marks the entity as crashed instead of ending the program.

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <string>

#include "plugin_api/mirn_plugin_api.h"
#include "plugin_sdk/guard.h"
#include "plugin_sdk/log.h"
#include "plugin_sdk/params.h"
#include "plugin_sdk/registration.h"

namespace {

using namespace Mirn;

constexpr const char* kUuid = "6f1c2a9e-3d47-4b85-a0e2-9c7b5d31f8a4";
constexpr const char* kName = "Example Quad";
constexpr const char* kTarget = "example_plugin";

struct ExampleEntity {
    std::string label;
    uint64_t updates = 0;
    bool drawn = false;
};

// The saved state: what a reloaded library takes over. Its size is the registration's state_size.
struct SavedState {
    uint32_t magic;
    uint32_t reserved;
    uint64_t updates;
};
constexpr uint32_t kMagic = 0x51584D45;  // "EMXQ"

constexpr float kOrange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
constexpr float kTeal[4] = {0.0f, 0.8f, 0.8f, 1.0f};
constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

ExampleEntity* entity_of(void* instance) { return static_cast<ExampleEntity*>(instance); }

void init(MirnPluginInitParams* record) {
    const Sdk::InitParams p(record);
    Sdk::guarded(kName, "Init", p, [&] {
        auto* entity = new ExampleEntity;
        entity->label = p.get_setting_string("label").value_or("Hello Mirn");
        p.setInstance(entity);
        const int32_t application = p.get_application_type();
        // A host function without an accessor of its own: its typed slot (stops with "too old"
        // when this host lacks it; test it first with `if (auto fn = ...)` to go on without).
        const char* version = p.host().get_mirn_version()();
        MIRN_SDK_INFO(kTarget, "Example Quad init: application type %d, label \"%s\", host version %s", application,
                      entity->label.c_str(), version != nullptr ? version : "?");
    });
}

void update(MirnPluginUpdateParams* record) {
    const Sdk::UpdateParams p(record);
    Sdk::guarded(kName, "Update", p, [&] {
        ExampleEntity* entity = entity_of(p.instance());
        if (entity == nullptr) return;
        if (entity->updates++ == 0) MIRN_SDK_INFO(kTarget, "Example Quad update: first frame");
        const auto host = p.host();

        // World space, under the entity's world matrix: a quad in the entity's x-y plane and its
        // label above it.
        MirnPluginMat4 world;
        std::memcpy(world.m, record->world, sizeof world.m);
        host.im_draw_push_matrix()(&world);
        const MirnPluginVec3 origin{0, 0, 0};
        host.im_draw_add_rectangle()(&origin, MirnPluginVec2{1, 1}, kOrange);
        const MirnPluginVec3 above{-0.5f, 0.6f, 0};
        const MirnPluginVec3 facing{0, 0, 1};  // the text's front faces +z
        host.im_draw_add_text()(entity->label.c_str(), &above, &facing, 0.2f, kWhite, 0);
        host.im_draw_pop_matrix()();

        // View space: x and y from -1 (left, bottom) to 1 (right, top) of each view, drawn over
        // the scene; one unit of x is half the view's width, one of y half its height. A square
        // near the bottom-left corner and a label beside it, kept square by scaling x with the
        // viewport's aspect (a host value of this frame).
        const Sdk::ViewportInfo viewport = p.viewport_info();
        const float aspect = viewport.width > 0 ? static_cast<float>(viewport.height) / viewport.width : 1.0f;
        host.im_draw_push_view_space()();
        host.im_draw_set_depth_test()(0);
        const MirnPluginVec3 corner{-0.8f, -0.8f, 0};
        host.im_draw_add_rectangle()(&corner, MirnPluginVec2{0.2f * aspect, 0.2f}, kTeal);
        MirnPluginMat4 squeeze{};  // x scaled by the aspect, about x = -0.7
        squeeze.m[0] = aspect;
        squeeze.m[5] = squeeze.m[10] = squeeze.m[15] = 1;
        squeeze.m[12] = -0.7f * (1 - aspect);
        host.im_draw_push_matrix()(&squeeze);
        const MirnPluginVec3 beside{-0.7f, -0.85f, 0};
        host.im_draw_add_text()(entity->label.c_str(), &beside, &facing, 0.1f, kWhite, 0);
        host.im_draw_pop_matrix()();
        host.im_draw_set_depth_test()(1);
        host.im_draw_pop_view_space()();
    });
}

// Draw runs once per view after update; immediate drawing is recorded in update, so an entity
// that only uses it needs nothing here. The record carries the view's matrices and viewport for
// a plug-in that draws with OpenGL itself.
void draw(MirnPluginDrawParams* record) {
    const Sdk::DrawParams p(record);
    Sdk::guarded(kName, "Draw", p, [&] {
        ExampleEntity* entity = entity_of(p.instance());
        if (entity == nullptr || entity->drawn) return;
        entity->drawn = true;
        MIRN_SDK_INFO(kTarget, "Example Quad draw: viewport %d x %d", record->viewport_width,
                      record->viewport_height);
    });
}

void gui(MirnPluginGuiParams* record) {
    const Sdk::GuiParams p(record);
    Sdk::guarded(kName, "Gui", p, [&] {
        if (ExampleEntity* entity = entity_of(p.instance())) {
            p.label("updates: " + std::to_string(entity->updates));
        }
    });
}

void save_state(MirnPluginStateBuffer* buffer) {
    ExampleEntity* entity = entity_of(buffer->instance);
    if (entity == nullptr || buffer->data == nullptr || buffer->length < sizeof(SavedState)) return;
    const SavedState saved{kMagic, 0, entity->updates};
    std::memcpy(buffer->data, &saved, sizeof saved);
    MIRN_SDK_INFO(kTarget, "Example Quad save_state: %" PRIu64 " updates", entity->updates);
}

void load_state(MirnPluginStateBuffer* buffer) {
    ExampleEntity* entity = entity_of(buffer->instance);
    if (entity == nullptr || buffer->data == nullptr || buffer->length < sizeof(SavedState)) return;
    SavedState saved;
    std::memcpy(&saved, buffer->data, sizeof saved);
    if (saved.magic != kMagic) return;  // the state of another build of this type
    entity->updates = saved.updates;
    MIRN_SDK_INFO(kTarget, "Example Quad load_state: %" PRIu64 " updates", entity->updates);
}

void shutdown(MirnPluginShutdownParams* record) {
    const Sdk::ShutdownParams p(record);
    Sdk::guarded(kName, "Shutdown", p, [&] {
        ExampleEntity* entity = entity_of(p.instance());
        if (entity == nullptr) return;
        MIRN_SDK_INFO(kTarget, "Example Quad shutdown after %" PRIu64 " updates", entity->updates);
        delete entity;
    });
}

}  // namespace

// The two exports: the interface version, and the registration of the entity type.
extern "C" {

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) noexcept { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api,
                                             MirnPluginGlobalFunctions_s* globals) noexcept {
    Mirn::Sdk::PluginCallbacks callbacks;
    callbacks.init = &init;
    callbacks.shutdown = &shutdown;
    callbacks.update = &update;
    callbacks.draw = &draw;
    callbacks.gui = &gui;
    callbacks.save_state = &save_state;
    callbacks.load_state = &load_state;
    callbacks.stateSize = sizeof(SavedState);
    Mirn::Sdk::register_one_entity(api, globals, kTarget, kUuid, kName, callbacks, false);
}

}  // extern "C"
