#pragma once
// Mirn::VideoCaptureUnspecified: the inert source. A stream whose kind this build cannot capture
// (no kind chosen, a kind whose back-end is not part of this build, a platform-only device kind)
// still gets a capture: an RGB transfer of 1 x 1 pixels that nothing ever feeds, so everything
// downstream finds a texture and draws nothing of note.
//
// Threads: as VideoCaptureBase.

#include "modules/video_capture/video_capture.h"

namespace Mirn {

class VideoCaptureUnspecified final : public VideoCaptureBase {
public:
    // Render thread (the transfer owns GL objects).
    VideoCaptureUnspecified(Engine& engine, const Config::PanoramaVideoStream& stream);
    ~VideoCaptureUnspecified() override;
    const char* name() const override { return "Unspecified"; }
};

}  // namespace Mirn
