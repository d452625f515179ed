#pragma once
// The shared frame set as webview_child holds it: the five shared-memory objects a Setup names,
// opened (never created: O_RDWR without O_CREAT, each checked against its least size) and mapped
// whole, with the two robust process-shared mutexes their lock objects name. Opening is
// all-or-nothing and silent: the plug-in's naming mistakes are not the child's to report.
//
// write() copies one painted frame (BGRA, rows top-down) into the image that the update counter
// leaves free, converted to RGBA with rows bottom-up, while holding that image's mutex, then
// advances the counter. A mutex whose holder died is taken over (made consistent); a frame is
// never copied without its mutex. A Setup whose sides are not positive or whose images are
// smaller than width x height x 4 bytes (in 64 bits) gets nothing written.
//
// One thread at a time (the bridge's frame-set mutex serialises them).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "plugins/webview/ipc_message/messages.h"

namespace Mirn::Webview {

// The largest view the child draws: a side of 16384 pixels (a browser's own limit is of this
// order) and 64 Mi pixels in all (an 8K view has 33 Mi). A larger Setup is refused: the engine's
// window and every frame buffer follow the view's size.
inline constexpr int32_t kLargestViewSide = 16384;
inline constexpr int64_t kLargestViewPixels = int64_t{1} << 26;

// Why a Setup of this size is refused, empty when it is not.
std::string frame_set_size_refusal(int32_t width, int32_t height);

class FrameSet {
public:
    struct New {
        // Empty when an object is missing, too small or cannot be mapped.
        static std::unique_ptr<FrameSet> open(const Setup& setup);
    };
    ~FrameSet();
    FrameSet(const FrameSet&) = delete;
    FrameSet& operator=(const FrameSet&) = delete;

    const Setup& setup() const { return setup_; }
    int32_t width() const { return setup_.width; }
    int32_t height() const { return setup_.height; }
    // Whether a frame of the set's size fits both images (sides positive, 64-bit sizes).
    bool writable() const;
    size_t smallestImageBytes() const;
    // false: nothing was written (not writable, or the image's mutex could not be taken).
    bool write(const uint8_t* bgra);

private:
    struct Mapping {
        void* address = nullptr;
        size_t size = 0;
    };
    FrameSet() = default;
    static bool map(const std::string& name, size_t least, Mapping& out);
    static void unmap(Mapping& m);

    Setup setup_;
    Mapping imageA_, imageB_, lockObjectA_, lockObjectB_, mutexA_, mutexB_, counter_;
};

// The frame copy: source rows top-down (w x 4 bytes each, B G R A), destination rows bottom-up
// (R G B A) from offset 0; a destination row that would not lie wholly inside `destinationSize`
// is not written, nor is anything beyond w x h x 4 bytes. Vector shuffles where the processor
// has them, with the same result.
void copy_frame_to_rgba_bottom_up(uint8_t* destination, size_t destinationSize, const uint8_t* source, int32_t width,
                                  int32_t height);

}  // namespace Mirn::Webview
