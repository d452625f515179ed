/*
 * Turns a flat array of flexbox inputs into a throwaway node tree, has flex::Tree solve it, and
 * writes one rectangle per input back in the same order. calculate_video_layout only forwards with
 * the default rules to calculate_video_layout_with. There the nodes are made in a first pass and
 * linked to their parents in a second, then hung under a root as large as the viewport, solved and
 * read back. The style builders translate stored settings into engine styles, and failures
 * reported by the tree or by the input checks leave through fail.
 */
#include "mirn_rs/flexbox/flexbox_layouting.h"

#include <cmath>
#include <string>
#include <vector>

#include "generated_settings/flexbox_settings.h"
#include "mirn_rs/flexbox/flex_engine.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace mirn_rs::flexbox_layouting {

namespace {

using flex::Length;

// Stored fractions: anything up to 0.001 (and NaN) means "automatic".
Length fraction_or_auto(float value) {
    // The comparison is negated on purpose: NaN > 0.001 is false, so NaN lands here too. Written
    // as value <= 0.001f, NaN would go on into a percentage.
    if (!(value > 0.001f)) return Length::autoLength();
    return Length::percent(value);
}

// The ratio stored in this style is read back by the caller, which hands it to the aspect node.
flex::Style item_style(const VideoLayoutInput& input, const LayoutRules& rules) {
    const Mirn::Config::FlexboxData& d = *input.flexbox_data;
    flex::Style s;
    s.position = d.position == Mirn::Config::FlexPositioning::absolute ? flex::Position::absolute : flex::Position::relative;
    const float insets[4] = {d.inset_top, d.inset_right, d.inset_bottom, d.inset_left};
    // Order is top, right, bottom, left. An inset of 0 stays a real 0 %, it does not become
    // automatic as a width of 0 does.
    for (int i = 0; i < 4; ++i) s.inset[i] = Length::percent(insets[i]);
    s.size[0] = fraction_or_auto(d.width);
    s.size[1] = fraction_or_auto(d.height);
    s.min_size[0] = fraction_or_auto(d.min_width);
    s.min_size[1] = fraction_or_auto(d.min_height);
    s.max_size[0] = fraction_or_auto(d.max_width);
    s.max_size[1] = fraction_or_auto(d.max_height);
    if (input.width != 0 || input.height != 0) {
        // Both casts come before the division: 1920 by 1080 gives about 1.78, where integer
        // division would give 1.
        s.aspect_ratio = static_cast<float>(input.width) / static_cast<float>(input.height);
        s.limits_through_ratio = rules.limits_through_ratio;
    }
    s.gap[0] = Length::percent(d.gap_width);
    s.gap[1] = Length::percent(d.gap_height);
    s.direction = d.direction == Mirn::Config::FlexDirection::row ? flex::Direction::row : flex::Direction::column;
    s.flex_grow = d.flex_grow;
    s.flex_shrink = d.flex_shrink;
    int align = static_cast<int>(d.align_items);
    // The stored number is range-checked before the cast, so a value outside 0 to 4, such as 9,
    // becomes center and never an enum value the engine does not know.
    s.align_items = align >= 0 && align <= 4 ? static_cast<flex::AlignItems>(align) : flex::AlignItems::center;
    int justify = static_cast<int>(d.justification);
    s.justify_content = justify >= 0 && justify <= 6 ? static_cast<flex::JustifyContent>(justify)
                                                     : flex::JustifyContent::space_around;
    return s;
}

// The aspect node carries the ratio and fills its item along the main axis of the item's own
// container (the root is a row), so the item's size in that axis drives the other one.
flex::Style aspect_style(float ratio, bool containerIsRow) {
    flex::Style s;
    for (auto& inset : s.inset) inset = Length::autoLength();
    s.aspect_ratio = ratio;
    // Index 0 is the width, 1 the height. In a row container an item 640 wide with a ratio of 16:9
    // thus gets a picture 360 high; in a column the height leads and the width follows.
    s.size[containerIsRow ? 0 : 1] = Length::percent(1.0f);
    s.direction = flex::Direction::row;
    s.flex_grow = 0.0f;
    s.flex_shrink = 1.0f;
    s.align_items = flex::AlignItems::stretch;
    s.justify_content = flex::JustifyContent::start;
    return s;
}

flex::Style root_style(const int32_t* viewport, const float* padding) {
    flex::Style s;
    for (auto& inset : s.inset) inset = Length::autoLength();
    for (int a = 0; a < 2; ++a) {
        Length l = Length::points(static_cast<float>(viewport[a]));
        // Equal size, minimum and maximum pin the root to the viewport, so its children can
        // neither stretch nor shrink it.
        s.size[a] = s.min_size[a] = s.max_size[a] = l;
    }
    // A NaN or infinite padding counts as 0, because it would otherwise spread through the sums of
    // the layout.
    for (int i = 0; i < 4; ++i) s.padding[i] = std::isfinite(padding[i]) ? padding[i] : 0.0f;
    s.direction = flex::Direction::row;
    s.flex_grow = 0.0f;
    s.flex_shrink = 1.0f;
    s.align_items = flex::AlignItems::center;
    s.justify_content = flex::JustifyContent::center;
    return s;
}

bool fail(const std::string& reason) {
    MIRN_LOG_ERROR("Failed to calculate video layout: %s", reason.c_str());
    return false;
}

}  // namespace

bool calculate_video_layout(const int32_t* viewport, const float* padding, const VideoLayoutInput* video_inputs,
                            VideoLayoutOutput* video_outputs, int32_t count) {
    return calculate_video_layout_with(LayoutRules{}, viewport, padding, video_inputs, video_outputs, count);
}

bool calculate_video_layout_with(const LayoutRules& rules, const int32_t* viewport, const float* padding,
                                 const VideoLayoutInput* video_inputs, VideoLayoutOutput* video_outputs, int32_t count) {
    if (viewport == nullptr) dump_core_and_abort("assertion failed: !viewport.is_null()");
    if (padding == nullptr) dump_core_and_abort("assertion failed: !padding.is_null()");
    if (video_inputs == nullptr) dump_core_and_abort("assertion failed: !video_inputs.is_null()");
    if (video_outputs == nullptr) dump_core_and_abort("assertion failed: !video_outputs.is_null()");
    if (count < 0) return fail("negative input count " + std::to_string(count));
    // All inputs are checked before any node is made, since the first pass also reads the settings
    // of an input's parent, which may stand later in the array.
    for (int32_t i = 0; i < count; ++i) {
        if (video_inputs[i].flexbox_data == nullptr) dump_core_and_abort("assertion failed: !input.flexbox_data.is_null()");
    }

    flex::Tree tree;
    // At most an item and an aspect node per input, plus the root: 3 inputs need no more than 7
    // nodes.
    tree.reserve(static_cast<size_t>(count) * 2 + 1);
    std::string error;
    // items[i] is the node of input i; parent indices and outputs both rely on this match.
    std::vector<flex::NodeId> items(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const VideoLayoutInput& input = video_inputs[i];
        flex::Style style = item_style(input, rules);
        items[i] = tree.newLeaf(style);
        // A group gets no aspect node even when it has a size; its ratio then sits in its own
        // style alone.
        if (input.is_group == 0 && (input.width != 0 || input.height != 0)) {
            // A parent beyond the list fails below, before anything is laid out.
            const bool containerIsRow = input.parent == kRootParent || input.parent >= count ||
                                        video_inputs[input.parent].flexbox_data->direction == Mirn::Config::FlexDirection::row;
            flex::NodeId aspect = tree.newLeaf(aspect_style(style.aspect_ratio, containerIsRow));
            if (!tree.addChild(items[i], aspect, &error)) return fail(error);
        }
    }
    // Linking needs a pass of its own because a parent may come after its child in the array.
    // Top-level items are gathered in input order and handed to the root when it is created.
    std::vector<flex::NodeId> root_children;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t parent = video_inputs[i].parent;
        if (parent == kRootParent) {
            root_children.push_back(items[i]);
            continue;
        }
        // The root marker 255 was handled above, so with a longer list index 255 itself can't
        // serve as a parent.
        if (parent >= count) {
            return fail("input " + std::to_string(i) + " names parent " + std::to_string(parent) + " of only " +
                        std::to_string(count) + " inputs");
        }
        if (!tree.addChild(items[parent], items[i], &error)) return fail(error);
    }
    flex::NodeId root = -1;
    if (!tree.newWithChildren(root_style(viewport, padding), root_children, &root, &error)) return fail(error);

    if (!tree.computeLayout(root, static_cast<float>(viewport[0]), static_cast<float>(viewport[1]), &error)) return fail(error);

    for (int32_t i = 0; i < count; ++i) {
        flex::Layout layout;
        if (!tree.layout(items[i], &layout, &error)) return fail(error);
        VideoLayoutOutput& out = video_outputs[i];
        out.width = layout.width;
        out.height = layout.height;
        out.x = layout.x;
        out.y = layout.y;
        // The engine gives positions relative to the parent, so the offsets of all ancestors are
        // added: an item at 10 in a group at 100 under a root at 0 ends at 110. The walk stops at
        // the negative id that follows the root.
        for (flex::NodeId up = tree.parent(items[i]); up >= 0; up = tree.parent(up)) {
            if (!tree.layout(up, &layout, &error)) return fail(error);
            out.x += layout.x;
            out.y += layout.y;
        }
    }
    return true;
}

}  // namespace mirn_rs::flexbox_layouting
