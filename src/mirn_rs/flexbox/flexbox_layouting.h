#pragma once
// mirn_rs::flexbox_layouting: lays out a flat list of videos and groups of videos with flexbox
// rules in a viewport, one rectangle per input. Each call builds its own layout tree (see
// flex_engine.h) and drops it again: no state, any thread. The Flexbox entity calls it on the
// render thread only when its inputs, settings or viewport change.
//
// The trap: inputs form a tree through `parent` indices that must point below `count`; a video's
// source size gives the item its aspect ratio through an inner "aspect" node that fills the
// item along its container's main axis, which is what makes videos grow without distortion.

#include <cstdint>

namespace Mirn::Config {
struct FlexboxData;
}

namespace mirn_rs::flexbox_layouting {

constexpr uint8_t kRootParent = 255;

struct VideoLayoutInput {
    uint16_t width = 0;   // source pixels after cropping; 0: no size of its own
    uint16_t height = 0;
    uint8_t parent = kRootParent;  // index of the parent input; 255: the viewport
    uint8_t is_group = 0;          // 1: a group, 0: a video
    const Mirn::Config::FlexboxData* flexbox_data = nullptr;  // never null
};

struct VideoLayoutOutput {
    float width = 0;
    float height = 0;
    float x = 0;  // top-left, from the viewport's top-left corner
    float y = 0;
};

// `viewport`: width, height in pixels; `padding`: top, right, bottom, left in pixels. True when
// every output was written. False, with "Failed to calculate video layout: <why>" logged, for a
// negative count, a parent index not below `count`, a parent cycle or a layout error; outputs
// may then be partly written and are to be discarded. A null pointer ends the process.
bool calculate_video_layout(const int32_t* viewport, const float* padding, const VideoLayoutInput* video_inputs,
                            VideoLayoutOutput* video_outputs, int32_t count);

// The one place where the layout leaves CSS on purpose. With `limits_through_ratio` (what
// calculate_video_layout uses), an input with an aspect ratio (a video, or a group with a size
// of its own) whose width or height is auto also obeys the min and max of its other axis
// carried through the ratio: max_height 100 % caps a video's width at 100 % of the container's
// height times its ratio, so a video keeps its shape and never grows past a limit. Without it,
// as in a browser, a flex item's min and max hold only their own axis, and a growing video's
// item becomes wider than its picture.
struct LayoutRules {
    bool limits_through_ratio = true;
};
bool calculate_video_layout_with(const LayoutRules& rules, const int32_t* viewport, const float* padding,
                                 const VideoLayoutInput* video_inputs, VideoLayoutOutput* video_outputs, int32_t count);

}  // namespace mirn_rs::flexbox_layouting
