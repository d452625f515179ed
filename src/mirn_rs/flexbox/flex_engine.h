#pragma once
// mirn_rs::flex: a small flexbox layout engine (single-line flex containers, no text, no margins
// or borders) used to arrange video views. It lays out a tree of nodes the way a browser lays out
// `display: flex` boxes with `box-sizing: border-box`: flex base sizes, automatic minimum sizes,
// grow/shrink with freezing, preferred aspect ratios (with min/max carried through them where a
// style asks, which CSS does not do for flex items), justify-content and align-items, gaps, relative and absolute positioning with insets.
//
// Threads: a Tree is a plain value; one thread at a time. The trap: percentages resolve only
// against a definite containing block; against an indefinite one they act as auto (sizes) or 0
// (gaps), just as in CSS, so a percentage height inside an auto-height group does nothing.

#include <cstdint>
#include <string>
#include <vector>

namespace mirn_rs::flex {

struct Length {
    enum class Unit : uint8_t { automatic, points, percent };
    Unit unit = Unit::automatic;
    float value = 0.0f;  // points, or a fraction of the containing block (1.0 = 100 %)

    static Length autoLength() { return {}; }
    static Length points(float v) { return {Unit::points, v}; }
    static Length percent(float fraction) { return {Unit::percent, fraction}; }
};

enum class Position : uint8_t { relative, absolute };
enum class Direction : uint8_t { row, column };
enum class AlignItems : uint8_t { start, end, center, baseline, stretch };
enum class JustifyContent : uint8_t { start, end, center, stretch, space_between, space_evenly, space_around };

// Every node is `display: flex`, `flex-wrap: nowrap`, `flex-basis: auto`, margin and border 0.
struct Style {
    Position position = Position::relative;
    Length inset[4];                   // top, right, bottom, left
    Length size[2];                    // width, height
    Length min_size[2];                // auto: the automatic minimum size of a flex item
    Length max_size[2];                // auto: none
    float aspect_ratio = 0.0f;         // width / height; 0 or NaN: none (infinity is allowed)
    // Not CSS: with a ratio, an auto width or height also obeys the other axis' min and max
    // carried through the ratio, wherever the box is sized (CSS leaves a flex item's limits to
    // their own axis), so the box keeps its shape rather than meet a limit.
    bool limits_through_ratio = false;
    float padding[4] = {0, 0, 0, 0};   // points: top, right, bottom, left
    Length gap[2];                     // column gap (between items of a row), row gap
    Direction direction = Direction::row;
    float flex_grow = 0.0f;
    float flex_shrink = 1.0f;
    AlignItems align_items = AlignItems::stretch;
    JustifyContent justify_content = JustifyContent::start;
};

struct Layout {
    float x = 0, y = 0;  // border-box top-left, relative to the parent's border box
    float width = 0, height = 0;
};

using NodeId = int32_t;

class Tree {
public:
    void reserve(size_t nodes);
    NodeId newLeaf(const Style& style);
    // False with `error` set when a child is unknown or already has a parent.
    bool newWithChildren(const Style& style, const std::vector<NodeId>& children, NodeId* out, std::string* error);
    bool addChild(NodeId parent, NodeId child, std::string* error);
    // -1 for a root (or an unknown node).
    NodeId parent(NodeId node) const;
    bool style(NodeId node, Style* out, std::string* error) const;
    bool setStyle(NodeId node, const Style& style, std::string* error);
    // Lays out the tree under `root` in a space of the given definite size. False when `root` is
    // unknown or not a root, or the tree holds a cycle.
    bool computeLayout(NodeId root, float available_width, float available_height, std::string* error);
    bool layout(NodeId node, Layout* out, std::string* error) const;

private:
    struct Node {
        Style style;
        NodeId parent = -1;
        std::vector<NodeId> children;
        Layout layout;
    };
    bool valid(NodeId node) const { return node >= 0 && node < static_cast<NodeId>(nodes_.size()); }
    friend struct FlexSolver;
    std::vector<Node> nodes_;
};

}  // namespace mirn_rs::flex
