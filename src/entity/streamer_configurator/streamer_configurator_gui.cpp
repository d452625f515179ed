// The streamer configurator's property editor and its modal window: the ways to reach a
// streamer's GUI (a remote streamer's link, discovered servers, a typed address), then the
// window that shows the GUI video and forwards the pointer and clipboard.

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "entity/remote_streamer/remote_streamer.h"
#include "entity/streamer_configurator/streamer_configurator.h"
#include "entity/streamer_configurator/streamer_configurator_impl.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "scene/entity_register.h"
#include "utils/checked_cast.h"
#include "utils/ipv4.h"
#include "utils/mirn_assert.h"
#include "window/window.h"

namespace Mirn {

namespace {

constexpr ImGuiSliderFlags kClamp = 16;
constexpr ImGuiWindowFlags kNoMove = 4;
// ImGui takes a window's identity from the part after ###, so the label in front may change from
// one streamer to the next while the popup stays the same window.
constexpr const char* kWindowId = "###RemoteStreamerGui";

}  // namespace

// Runs once per drawn frame. The buttons only call openWindow and note the click; the modal
// further down then drives the session through windowFrame and sendPointer for as long as it is
// shown.
void StreamerConfigurator::doDrawGuiProperties(GuiParameters*) {
    Config::StreamerConfiguratorSettings* s = ownSettings();
    MIRN_ASSERT(s != nullptr);
    Impl& m = *impl_;
    Engine& engine = *m.engine;
    lockTransform(true);
    lockEyeVisibility(true);

    MirnDragInt2("Max Resolution", &s->max_resolution.x, 0.1f, 750, 8096, "%d px", kClamp);
    MirnDragFloatOption("Bandwidth", s->override_bitrate_mbps, 4.0f, 0.01f, 0.5f, 10.0f, "%.2f Mbit/s", kClamp);
    tooltip_if_last_item_hovered("Optional target bandwidth for the configurator stream. When not set, uses the "
                                 "normal stream bitrate with bandwidth control.");

    // The click is remembered and the popup opened below, outside the tree nodes: ImGui hashes a
    // popup's id with the current id stack, so OpenPopup inside a node would not match the
    // BeginPopupModal outside it.
    bool open = false;
    const std::vector<RemoteStreamer*> streamers = remote_streamer_entities(engine.entityRegister());
    if (!streamers.empty() && ImGui::TreeNodeEx("Remote Streamers", ImGuiTreeNodeFlags_DefaultOpen)) {
        for (RemoteStreamer* streamer : streamers) {
            std::string name = streamer->getName();
            if (name.empty()) name = streamer->getUuid().toString().substr(0, 6);
            const std::string label = std::string(streamer->getTypeName()) + " (" + name + ")";
            if (ImGui::Button(label.c_str())) {
                openWindow(label, streamer->getUuid());
                open = true;
            }
        }
        ImGui::TreePop();
    }
    std::vector<ConfiguratorServerInfo> servers;
    m.client->discoveredServers(&servers);
    if (!servers.empty() && ImGui::TreeNodeEx("mDNS", ImGuiTreeNodeFlags_DefaultOpen)) {
        for (const ConfiguratorServerInfo& server : servers) {
            const std::string address = ipv4_to_string(server.ipv4) + ":" + std::to_string(server.port);
            const std::string label = server.name + " (" + address + ")";
            if (ImGui::Button(label.c_str())) {
                s->server_address = address;
                openWindow(label, Uuid());
                open = true;
            }
        }
        ImGui::TreePop();
    }
    if (ImGui::TreeNodeEx("Manual Address", 0)) {
        MirnInputText("Server Address", s->server_address);
        MirnInputText("Bind Address", s->bind_address);
        if (ImGui::Button("Connect")) {
            openWindow("Manual (" + s->server_address + ")", Uuid());
            open = true;
        }
        ImGui::TreePop();
    }

    // Returning here also skips windowFrame and sendPointer, so the session is not restated in
    // this frame.
    if (!m.displayTexture.valid()) return;

    const std::string title = "Streamer: " + m.windowLabel + kWindowId;
    if (open) ImGui::OpenPopup(title.c_str());

    const float scale = gui_scale();
    // The window's size is known only inside BeginPopupModal, so the stream size comes from the
    // previous frame's window and follows a resize one frame late.
    const Vec2i size = requestedStreamSize(m.lastWindowSize, scale, true);

    Vec2 maxSize{static_cast<float>(s->max_resolution.x), static_cast<float>(s->max_resolution.y)};
    const Config::MirnSettingsWindow& window = engine.settings().window;
    // Without a window (headless tools) only max_resolution limits the window.
    Window& appWindow = engine.window();
    // The smaller limit wins on each axis: at scale 1 a 1920 x 1080 framebuffer leaves 1880 x
    // 1040, even if max_resolution is larger.
    if (appWindow.valid()) {
        Vec2 limit;
        if (window.rendering_mode == Config::RenderingMode::dome && appWindow.monitorCount() > 0) {
            limit = Vec2{static_cast<float>(window.dome.monitor_res.x), static_cast<float>(window.dome.monitor_res.y)};
        } else {
            const Vec2i framebuffer = appWindow.framebufferSize();
            limit = Vec2{static_cast<float>(framebuffer.x), static_cast<float>(framebuffer.y)};
        }
        maxSize.x = std::min(maxSize.x, limit.x - 40.0f * scale);
        maxSize.y = std::min(maxSize.y, limit.y - 40.0f * scale);
    }
    // The upper bound is raised to the lower one where needed: a framebuffer 720 px high leaves
    // 680, which becomes 750.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kMinWindowSide, kMinWindowSide),
                                        ImVec2(std::max(maxSize.x, 750.0f), std::max(maxSize.y, 750.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, scale);
    // Passing the flag gives the title bar its close button. ImGui closes the popup itself on a
    // click, so the value is not read afterwards.
    bool keepOpen = true;
    if (ImGui::BeginPopupModal(title.c_str(), &keepOpen, m.windowFlags)) {
        const ImVec2 current = ImGui::GetWindowSize();
        m.lastWindowSize = Vec2{current.x, current.y - 16.0f};
        if (appWindow.valid()) {
            windowFrame(size, [&] { return appWindow.getClipboardText(); },
                        [&](const std::string& text) { appWindow.setClipboardText(text.c_str()); });
        } else {
            windowFrame(size, nullptr, nullptr);
        }

        // Taken before the image is submitted, since that moves the cursor. With the origin at
        // (100, 80), a mouse at (130, 75) gives (30, -5), which is above the image.
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        // Without a mouse position the pointer stays where it was last sent.
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        const Vec2 relative = ImGui::IsMousePosValid()
                                  ? Vec2{mouse.x - origin.x, mouse.y - origin.y}
                                  : Vec2{static_cast<float>(m.lastPointer.x), static_cast<float>(m.lastPointer.y)};
        // Used by the next frame's BeginPopupModal: over the image a drag belongs to the
        // streamer's GUI and must not move the window, while above it the title bar can still be
        // dragged.
        m.windowFlags = relative.y > 0.0f ? kNoMove : 0;
        if (m.displayTexture.valid()) {
            ImGui::PushAllowKeyboardFocus(false);
            // Drawn at the requested stream size whatever size the texture has, so pointer offsets
            // are pixels of that stream.
            ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(m.displayTexture.glId())),
                         ImVec2(static_cast<float>(size.x), static_cast<float>(size.y)), ImVec2(0, 0), ImVec2(1, 1));
            ImGui::PopAllowKeyboardFocus();
        }
        PointerInput input;
        input.relative = relative;
        // Asks about the last submitted item, so no other widget may come between the image and
        // this call.
        input.hovered = ImGui::IsItemHovered();
        for (int i = 0; i < 3; ++i) {
            input.down[i] = ImGui::IsMouseDown(i);
            input.clicked[i] = ImGui::IsMouseClicked(i);
        }
        // Sent on every frame of the open window, hovered or not, so that a release outside the
        // image still gets through.
        sendPointer(input);
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
}

}  // namespace Mirn
