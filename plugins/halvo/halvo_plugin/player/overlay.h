#pragma once
// The operator's overlay window: the plug-in's own immediate-mode GUI (its own context, style
// and embedded fonts; the host's GUI context is never touched) with a top bar and a side panel
// holding the vehicle table. A frame is built in the update callback and painted once in the
// draw callback that follows.
//
// Threads: the host's render thread.

#include <memory>

#include "plugin_sdk/params.h"
#include "plugins/halvo/halvo_plugin/player/operator_view.h"

namespace Mirn::halvo_plugin {

class OperatorOverlay;
struct OperatorOverlayDeleter {
    void operator()(OperatorOverlay* overlay) const;
};
using OperatorOverlayHandle = std::unique_ptr<OperatorOverlay, OperatorOverlayDeleter>;

// The GUI context with its painter on the host's graphics context, styled, fonts installed.
// Empty (reason logged) when it cannot be made.
OperatorOverlayHandle create_operator_overlay(const Sdk::InitParams& init);
// Builds one overlay frame from the update record's input and the operator state.
void run_operator_overlay(OperatorOverlay& overlay, const Sdk::UpdateParams& update, OperatorView& view);
// Paints the frame built since the last paint, if any.
void paint_operator_overlay(OperatorOverlay& overlay, const Sdk::DrawParams& draw);

}  // namespace Mirn::halvo_plugin
