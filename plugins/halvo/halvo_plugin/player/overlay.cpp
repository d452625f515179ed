/*
 * Makes the operator's overlay, builds its frames and paints them. Both create functions go
 * through make_overlay, differing only in whether the GUI context has a painter. A frame borrows
 * the overlay's fonts, slide and row storage by reference, so these last from one frame to the
 * next.
 */
#include "plugins/halvo/halvo_plugin/player/overlay.h"

#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_plugin/player/connection_ui/connection_window.h"
#include "plugins/halvo/halvo_plugin/player/connection_ui/operator_overlay.h"
#include "plugins/halvo/halvo_plugin/player/connection_ui/style.h"

namespace Mirn::halvo_plugin {

namespace {

constexpr const char* kOverlayTag = "halvo_plugin::player";

OperatorOverlayHandle make_overlay(Sdk::PluginGui gui) {
    // No context, no overlay: the constructor below can count on a usable one.
    if (!gui) return {};
    return OperatorOverlayHandle(new OperatorOverlay(std::move(gui)));
}

}  // namespace

OperatorOverlay::OperatorOverlay(Sdk::PluginGui context) : gui(std::move(context)) {
    // Makes this context current; the style and font calls below act on whichever context is
    // current.
    const Sdk::PluginGuiScope scope(gui);
    apply_style();  // the style first, then the fonts
    fonts = install_fonts(load_fonts());
}

// Defined where OperatorOverlay is complete, so holders of the handle need only its forward
// declaration.
void OperatorOverlayDeleter::operator()(OperatorOverlay* overlay) const { delete overlay; }

OperatorOverlayHandle create_operator_overlay(const Sdk::InitParams& init) {
    OperatorOverlayHandle overlay = make_overlay(Sdk::PluginGui::New::create(init));
    if (!overlay) MIRN_SDK_ERROR(kOverlayTag, "Failed to create the connection overlay: no GUI context");
    return overlay;
}

OperatorOverlayHandle create_operator_overlay_without_painter() {
    return make_overlay(Sdk::PluginGui::New::createWithoutPainter());
}

void run_operator_overlay(OperatorOverlay& overlay, const Sdk::UpdateParams& update, OperatorView& view) {
    Sdk::run_frame(overlay.gui, update, [&] {
        OverlayFrame frame{view, update, Sdk::gui_area(overlay.gui), overlay.fonts, overlay.sidePanelOpenness, overlay.rows};
        draw_connection_window(frame);
    });
}

void paint_operator_overlay(OperatorOverlay& overlay, const Sdk::DrawParams& draw) { Sdk::paint_frame(overlay.gui, draw); }

}  // namespace Mirn::halvo_plugin
