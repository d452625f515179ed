#pragma once
// Still frames of a video's cameras read back from the GPU: what calibration works on and what
// frame extraction writes to disk. Render thread only (it reads GPU textures).

#include <cstdint>
#include <vector>

namespace Mirn {

class VideoCaptureBase;
namespace Config {
struct PanoramaVideoStream;
}

// One frame of one camera. An empty entry has stream id -1, format 0 and no pixels.
struct DownloadedVideoFrame {
    int32_t stream_id = -1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;  // bytes per row: width * bytes per pixel
    std::vector<uint8_t> data;
    int32_t format = 0;  // the texture format (graphics/gl/tex.h): 1 RGBA, 3 RGB, ...

    bool empty() const { return stream_id < 0 || data.empty(); }
};

// One entry per capture, in the captures' order: the current output texture of the capture's
// image transfer, read back whole (rows as the read-back delivers them, the picture's top first).
// A capture whose stream is not among `streams`, that has no transfer, or whose transfer has no
// picture yet gives an empty entry.
std::vector<DownloadedVideoFrame> download_video_frames(const std::vector<Config::PanoramaVideoStream*>& streams,
                                                        const std::vector<VideoCaptureBase*>& captures);

}  // namespace Mirn
