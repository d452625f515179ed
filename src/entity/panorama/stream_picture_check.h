#pragma once
// Says once per stream why its picture cannot be drawn. A renderer that samples a texture GL
// considers incomplete, or one that is missing or empty, shows black without any error from GL,
// so an operator would see a black video and nothing in the log. The renderers pass every
// stream texture they are given by an image transfer; each new GL object is checked once (not
// every frame), and each stream's reason is logged once until its picture can be drawn again.
//
// Render thread (asks GL).

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Mirn {

class Texture;

class StreamPictureCheck {
public:
    // `rendererName` goes into the message ("Video cube", "2D video", ...).
    void check(int32_t streamId, const Texture& texture, const char* rendererName);

private:
    struct Seen {
        uint32_t glName = 0;
        bool valid = false;
        std::string reported;  // the reason logged last, empty when drawable
    };
    std::unordered_map<int32_t, Seen> streams_;
};

}  // namespace Mirn
