// An example plug-in with its own interface: the entity type "Example Panel". Each entity keeps
// a Dear ImGui of its own (the SDK's gui component: its own context and copy of the library, the
// program's interface is never touched) and draws a window in the scene view:
// - init makes the GUI with its painter on the program's OpenGL context,
// - update builds one frame of it from the update record's input (pointer, keys, text),
// - draw paints that frame over the view once,
// - shutdown lets it go (the program's context is current then).
// The window shows the entity's setting "title" from the project, a click counter and a slider,
// on a teal background that stands out from the program's own grey panels.
//
// Everything runs on the host's render thread, inside the callbacks, each body under
// Sdk::guarded, so a fault in it marks the entity as crashed instead of ending the program.

#include <imgui.h>

#include <cstdint>
#include <string>

#include "plugin_api/mirn_plugin_api.h"
#include "plugin_sdk/guard.h"
#include "plugin_sdk/log.h"
#include "plugin_sdk/params.h"
#include "plugin_sdk/registration.h"
#include "plugin_sdk_gui/gui_frame.h"

namespace {

using namespace Mirn;

constexpr const char* kUuid = "3b9d6e14-82a7-4c5f-9e06-d1f4a8c27b5e";
constexpr const char* kName = "Example Panel";
constexpr const char* kTarget = "example_gui_plugin";

struct PanelEntity {
    Sdk::PluginGui gui;
    std::string title;
    int32_t clicks = 0;
    float level = 0.5f;
    bool painted = false;
};

PanelEntity* entity_of(void* instance) { return static_cast<PanelEntity*>(instance); }

void init(MirnPluginInitParams* record) {
    const Sdk::InitParams p(record);
    Sdk::guarded(kName, "Init", p, [&] {
        auto* entity = new PanelEntity;
        entity->title = p.get_setting_string("title").value_or("Example Panel");
        entity->gui = Sdk::PluginGui::New::create(p);  // empty (logged) without a graphics context
        p.setInstance(entity);
        MIRN_SDK_INFO(kTarget, "Example Panel init: \"%s\", %s", entity->title.c_str(),
                      entity->gui ? "with its own GUI" : "without a GUI");
    });
}

void update(MirnPluginUpdateParams* record) {
    const Sdk::UpdateParams p(record);
    Sdk::guarded(kName, "Update", p, [&] {
        PanelEntity* entity = entity_of(p.instance());
        if (entity == nullptr || !entity->gui) return;
        Sdk::run_frame(entity->gui, p, [&] {
            // Placed in the scene view (the area the SDK gives, beside the program's sidebar).
            const Sdk::GuiArea area = Sdk::gui_area(entity->gui);
            ImGui::SetNextWindowPos(ImVec2(area.x + 40, area.y + 40), ImGuiCond_Always);
            ImGui::SetNextWindowSize(ImVec2(360, 200), ImGuiCond_Always);
            ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.0f, 0.55f, 0.55f, 1.0f));
            ImGui::PushStyleColor(ImGuiCol_TitleBgActive, ImVec4(0.0f, 0.35f, 0.35f, 1.0f));
            ImGui::PushStyleColor(ImGuiCol_TitleBg, ImVec4(0.0f, 0.35f, 0.35f, 1.0f));
            if (ImGui::Begin(entity->title.c_str(), nullptr, ImGuiWindowFlags_NoCollapse)) {
                ImGui::TextUnformatted("Drawn by the plug-in's own Dear ImGui");
                if (ImGui::Button("Click me")) entity->clicks += 1;
                ImGui::SameLine();
                ImGui::Text("%d clicks", entity->clicks);
                ImGui::SliderFloat("Level", &entity->level, 0.0f, 1.0f);
            }
            ImGui::End();
            ImGui::PopStyleColor(3);
        });
    });
}

void draw(MirnPluginDrawParams* record) {
    const Sdk::DrawParams p(record);
    Sdk::guarded(kName, "Draw", p, [&] {
        PanelEntity* entity = entity_of(p.instance());
        if (entity == nullptr || !entity->gui) return;
        // Painted once per built frame: the first view of the frame shows it.
        if (Sdk::paint_frame(entity->gui, p) && !entity->painted) {
            entity->painted = true;
            MIRN_SDK_INFO(kTarget, "Example Panel painted its first frame");
        }
    });
}

void shutdown(MirnPluginShutdownParams* record) {
    const Sdk::ShutdownParams p(record);
    Sdk::guarded(kName, "Shutdown", p, [&] {
        PanelEntity* entity = entity_of(p.instance());
        if (entity == nullptr) return;
        MIRN_SDK_INFO(kTarget, "Example Panel shutdown after %d clicks", entity->clicks);
        delete entity;  // the GUI goes with the program's graphics context current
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
    Mirn::Sdk::register_one_entity(api, globals, kTarget, kUuid, kName, callbacks, false);
}

}  // extern "C"
