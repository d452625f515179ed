#pragma once
// Mirn::ScreenAnalyzer: measures on the GPU which part of each remote streamer's video the
// operator sees and how many screen pixels it covers, so that automatic video packing asks each
// streamer only for what is seen, at the resolution it is seen. The frame's drawing fills the
// video-placement id texture (colour attachment 1 of the render target, RGBA16UI, cleared to
// zero each frame): red = bit 15 | streamer << 4 | video (capture index - 1), green and blue =
// the video's texture coordinate x 65535, alpha = one bit per video of that streamer drawn at the
// pixel. Two compute programs reduce it into 512 records (32 streamers x 16 videos): the bounding
// box of the visible texture coordinates and the pixel count of each video. The records travel
// through a pixel buffer behind a fence that later calls poll, so no frame waits for the GPU; a
// result arrives at the earliest one call after its dispatch, and a new pass starts only on the
// call after a result was handed out (the analysis runs at most every other frame).
//
// Render thread only (GL objects, the shader factory); no locks. The trap: the id texture's
// kind must match the program chosen at creation (multisampled or not); a texture of the other
// kind, or not RGBA16UI, is refused with an error instead of being read as zeros.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace Mirn {

class ShaderFactory;
class Texture;

inline constexpr int32_t kScreenStreamers = 32;
inline constexpr int32_t kScreenVideosPerStreamer = 16;
inline constexpr int32_t kScreenRecordCount = kScreenStreamers * kScreenVideosPerStreamer;
// The smallest screen the occupations are measured against (a 128 x 92 view), so that a tiny
// window does not make every video look as if it filled the screen.
inline constexpr float kMinScreenPixels = 11776.0f;

// One video's record, as the GPU writes it. The empty record (the defaults) is a video no
// pixel showed.
struct ScreenRecord {
    uint32_t xMin = 0xFFFFFFFFu;  // texture coordinates, 0..65535
    uint32_t xMax = 0;
    uint32_t yMin = 0xFFFFFFFFu;
    uint32_t yMax = 0;
    uint32_t pixelCount = 0;  // screen pixels (sample 0) that show the video
};
static_assert(sizeof(ScreenRecord) == 20, "records are copied as the GPU's five-word layout");

// The part of a video to send, in texture coordinates 0..65535, and the share of the screen
// it takes, 0..1.
struct ScreenRegion {
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    float occupation = 0.0f;
    bool operator==(const ScreenRegion&) const = default;
};

// What one finished pass measured.
struct ScreenAnalysis {
    std::array<ScreenRecord, kScreenRecordCount> records;  // index screen_record_index(...)
    float screenPixels = 0.0f;  // pixels of the id texture at the dispatch, at least kMinScreenPixels
};

// Record of the streamer (its place among the remote streamers, from 0) and the capture index
// (1..16); -1 for streamers past the 32nd and capture indices outside 1..16, which have none.
int32_t screen_record_index(int32_t streamerIndex, int32_t captureIndex);

// The region and occupation to hand a video's capture. Coordinates within 1000 of an edge snap
// to it (an empty record gives 0, 0, 0, 0). With applyCrop the region is the visible box and the
// count the record's pixels; without it the region is the whole video and, when the visible box
// is at least 5 % of the video each way, the count is scaled up to the pixels the whole video
// would cover at the size it is seen. occupation = count / screenPixels, clamped to 0..1.
ScreenRegion screen_region_of(const ScreenRecord& record, bool applyCrop, float screenPixels);

class ScreenAnalyzer {
public:
    struct New {
        // The programs "reset_pixel_data" and "screen_analyze" ("#define USE_MSAA" when the id
        // texture is multisampled, i.e. the window uses multisampling), a 10240-byte records
        // buffer and its read-back buffer.
        static ScreenAnalyzer create(ShaderFactory& shaders, bool multisampled);
    };

    ScreenAnalyzer();
    ~ScreenAnalyzer();
    ScreenAnalyzer(ScreenAnalyzer&&) noexcept;
    ScreenAnalyzer& operator=(ScreenAnalyzer&&) noexcept;
    bool valid() const { return impl_ != nullptr; }
    explicit operator bool() const { return valid(); }
    // Releases the buffers, programs and any pending fence.
    void reset();

    // One step, once per frame after drawing: with no pass pending it dispatches one over the
    // id texture and returns nothing; with one pending it returns that pass's records once the
    // GPU has finished it, else nothing. An empty texture does nothing. The caller skips the
    // call when there is no remote streamer to hand results to.
    std::optional<ScreenAnalysis> analyze(const Texture& idTexture);
    // A pass was dispatched and its records have not been returned yet.
    bool pending() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
