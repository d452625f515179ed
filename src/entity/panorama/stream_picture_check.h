#pragma once
// Says why a stream's picture cannot be drawn, when a picture should be there and is not. A
// renderer that samples a texture GL considers incomplete, or one that is missing or empty, shows
// black without any error from GL, so an operator would see a black video and nothing in the log.
// The renderers pass every stream picture they are given by an image transfer.
//
// A picture should be there once its source has delivered one into its transfer, or once a
// running source has had its open timeout to deliver the first and has not: a source that is
// still opening (every FFmpeg or GStreamer source right after it starts) or that is stopped is
// no fault, nor is a source that showed its picture since it was started and rebuilds its
// transfer (the new one has nothing for a while). The trap: before its first picture a transfer offers a stand-in (the engine's black
// texture, the "No Signal" card) that GL draws without complaint, so a source that never
// delivers is told by the missing delivery, not by the texture. The reason is a warning, as a
// lost source is; it is said once per stream until the picture can be drawn again. GL is asked
// again only when the texture object or its size changes.
//
// Render thread (asks GL).

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Mirn {

struct StreamPicture;

class StreamPictureCheck {
public:
    // `rendererName` goes into the message ("Video cube", "2D video", ...). `now`: monotonic
    // seconds (time_now_s), given by the tests.
    void check(const StreamPicture& picture, const char* rendererName);
    void check(const StreamPicture& picture, const char* rendererName, double now);

private:
    struct Seen {
        bool looked = false;  // the fields below describe a texture GL was asked about
        bool valid = false;
        uint32_t glName = 0;
        int32_t width = 0, height = 0;
        std::string problem;      // what GL says of the texture, empty when drawable
        double waitingSince = -1;  // since when a running source has had no picture; -1 not waiting
        bool shown = false;        // a drawable picture came since the source last ran
        std::string reported;     // the reason logged last, empty while drawable
    };
    std::unordered_map<int32_t, Seen> streams_;
};

}  // namespace Mirn
