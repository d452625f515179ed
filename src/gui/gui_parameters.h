#pragma once
// Mirn::GuiParameters: what the entity tree and the property panels of one scene carry from node
// to node within a frame and from one frame to the next: the selection and the drag-and-drop
// state of the tree, and the open sections of each entity's properties. Each scene owns one and hands it to every entity GUI function
// (Entity::drawGui, drawAddRemoveGui, drawGuiProperties, the kinds' doDrawGuiProperties and
// VideoRenderer::drawRendererGui). Render thread only.

#include <cstdint>

#include "gui/entity_section_states.h"

namespace Mirn {

class Entity;

// Pending request to open or close every node of the tree (ImGui's next-item-open on each node
// with children).
enum GuiTreeExpand : int32_t { kTreeExpandNone = 0, kTreeCollapseAll = 1, kTreeExpandAll = 2 };

struct GuiParameters {
    Entity* selected = nullptr;
    Entity* hovered = nullptr;  // the drop target under the mouse this frame
    Entity* dragged = nullptr;  // null when no drag runs
    // While the dragged node is drawn again in the floating drag window; such nodes change no
    // hover, drag or selection.
    bool drawingDragPreview = false;
    // The mouse is over the left strip (gui_scaled(27) wide) of a node with a parent: a drop
    // puts the dragged entity after the hovered node, as its sibling, instead of inside it.
    bool dropBetween = false;
    // No GUI window is hovered: the mouse is over the 3D view. Tools that take drags or clicks
    // in the scene act only while it is set.
    bool viewHovered = false;
    int32_t expandRequest = kTreeExpandNone;
    int32_t expandState = kTreeExpandAll;  // the last request applied
    // The open headers and tree nodes of the property panel, by entity Uuid.
    EntitySectionStates sections;

    // Before the tree is drawn: the per-frame hover and drop state starts empty.
    void beginTree() {
        hovered = nullptr;
        drawingDragPreview = false;
        dropBetween = false;
    }
    // The root's open/close-all button: it asks for the opposite of the last applied request.
    const char* expandButtonTooltip() const {
        return expandState == kTreeCollapseAll ? "Open all nodes" : "Close all nodes";
    }
    void pressExpandButton() {
        expandRequest = expandState == kTreeCollapseAll ? kTreeExpandAll : kTreeCollapseAll;
    }
    // The root node, after every node has seen the request: it becomes the applied state.
    void finishExpandRequest() {
        if (expandRequest == kTreeExpandNone) return;
        expandState = expandRequest;
        expandRequest = kTreeExpandNone;
    }
};

}  // namespace Mirn
