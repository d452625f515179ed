#pragma once
// The frame callback of the network video receivers: called on the receiver's own thread once
// per complete frame with the owner's user data, the frame bytes and their length. H.264 frames
// are access units in Annex B form (four-byte start codes), JPEG frames whole images. The bytes
// belong to the receiver and live only during the call: copy what you keep.

#include <cstdint>

namespace mirn_rs::video {

using FrameCallback = void (*)(void* userData, const uint8_t* frame, int32_t length);

}  // namespace mirn_rs::video
