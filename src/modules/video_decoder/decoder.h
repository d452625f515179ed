#pragma once
// Mirn::Decoder: the one face of every video decoder (NVDEC on NVIDIA GPUs, oneVPL on Intel
// GPUs, libavcodec elsewhere). Capture threads hand coded access units (H.264, H.265, Motion
// JPEG) to it through DecoderThreadedApi; the decoder's own thread decodes them; the render
// thread takes the newest picture into an RGB(A) texture through the render face. A decoder
// holds at most one waiting coded frame: a newer frame replaces it, so a decoder that cannot
// keep up shows the newest pictures and never builds up latency.
//
// Threads: DecoderThreadedApi from any thread; the render face on the render thread only
// (uploadDecodedImageToGl, texture, colorFormatName and lastFrameMetadata check it). Decoders
// are created and destroyed on the render thread (they own GL objects).

#include <cstdint>
#include <string>
#include <vector>

#include "common/settings_enums.h"
#include "graphics/texture/texture.h"
#include "types/frame/frame_metadata.h"

namespace Mirn {

// One coded access unit in transit; moved, never copied on the way to the decoder.
struct CodedFrame {
    std::vector<uint8_t> data;
    FrameMetadataOption metadata;
};

// Called on the decoder's thread each time a newly decoded picture is ready for upload. Must be
// cheap and must not call back into the decoder. May be null.
using DecodedFrameCallback = void (*)(void* user);

class DecoderThreadedApi {
public:
    virtual ~DecoderThreadedApi() = default;
    // True while the decoder holds its implementation (a created decoder always does).
    virtual bool isValid() const = 0;
    // Hands the frame over, waiting at most timeoutMs (a negative time-out counts as 0) for the
    // decoder to take the frame handed before; after that the waiting frame is replaced.
    virtual void decode(CodedFrame&& frame, int32_t timeoutMs) = 0;
    // Hands the frame over only when the hand-over lock is free at once; otherwise it is gone.
    virtual void tryDecode(CodedFrame&& frame) = 0;
    // Hands the frame over once the decoder has finished the one before, waiting at most
    // timeoutMs; false, with the frame left as it was, when it is still busy then (the caller
    // waits again: a file read faster than it decodes loses nothing). A decoder that cannot
    // wait so takes the frame as decode does.
    virtual bool decodeWhenFree(CodedFrame& frame, int32_t timeoutMs) {
        decode(std::move(frame), timeoutMs);
        return true;
    }
    // Coded frames handed over that never reached the decoder, which did not keep up. After one,
    // the pictures up to the next key frame may show damage.
    virtual uint64_t framesLost() const = 0;
};

class Decoder : public DecoderThreadedApi {
public:
    // Moves the newest decoded picture into the output texture; true when one arrived since
    // the last call. Older pictures that were never uploaded are dropped.
    virtual bool uploadDecodedImageToGl() = 0;
    // The output texture, or the engine's 1x1 black texture before the first picture.
    virtual Texture texture() = 0;
    // NVDEC: a decoder exists for the current sequence; the others: set-up has finished.
    virtual bool isReady() const = 0;
    // Display name of the colour format the current stream is converted with.
    virtual std::string colorFormatName() = 0;
    // Metadata of the picture last uploaded (absent before the first upload).
    virtual FrameMetadataOption lastFrameMetadata() = 0;
    virtual const char* name() const = 0;
    // One flag about the newest picture; its sense is the implementation's (NVDEC: decode
    // status success; libavcodec: the last receive produced a picture; Intel: corrupted
    // reference). Recorded by the transfer's decode history.
    virtual bool lastPictureFlag() const = 0;
};

}  // namespace Mirn
