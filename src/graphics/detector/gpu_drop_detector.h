#pragma once
// Mirn::GpuDropDetector: notices that a video has stopped changing, because no new frames
// arrive or because the frames that arrive are identical. Each new frame is compared with a GPU
// copy of the previous one by the compute shader "gpu_drop_detector", which samples one pixel in
// eight per comparison (eight random column tables cover every pixel once in eight
// comparisons) and reduces the differences to one word per 256 x 8 tile. Results land in
// persistently mapped buffers and are read one update later, after a fence, so the render
// thread never waits for the GPU. When nothing changed for longer than the stream's time-out
// the detector paints a "No Signal" card into the texture, so every renderer shows it. A source
// that stands still on purpose (a paused playback) holds it, and gets no card meanwhile.
//
// Render thread only (GL objects); lastChangeNs, nowNs, clockStartSeconds and changedRecently
// are plain reads for the captures and the plug-in host on that thread too.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/application_type.h"
#include "graphics/texture/texture.h"

namespace Mirn {

class ImDrawContext;
class ShaderFactory;

class GpuDropDetector {
public:
    // Geometry of one comparison: 8 x 8 threads of 4 pixels cover a tile of 256 columns x 8 rows.
    static constexpr int32_t kTileColumns = 256;
    static constexpr int32_t kTileRows = 8;
    static constexpr int32_t kTableCount = 8;
    static constexpr int32_t kTableLength = 256;

    GpuDropDetector();
    ~GpuDropDetector();
    GpuDropDetector(GpuDropDetector&&) noexcept;
    GpuDropDetector& operator=(GpuDropDetector&&) noexcept;

    // What the card uses of the program around the detector, read when a card is built: the
    // program's kind for the detail line (Player without one) and the draw context the texts
    // are built on (none: a plain black card).
    struct Services {
        std::function<ApplicationType()> appKind;
        std::function<ImDrawContext*()> overlayContext;
    };

    static GpuDropDetector create(ShaderFactory& shaders, Services services);
    bool valid() const { return impl_ != nullptr; }
    void destroy();

    // Once per transfer update with the transfer's output texture: compare is true when a new
    // frame was just uploaded into it. A negative time-out switches the detector off; a texture
    // narrower or lower than 2 pixels is not watched.
    void update(const Texture& texture, float blackFrameTimeoutMs, bool compare);
    // What the caller found comparing the new frame with the one before on its own side (the
    // red, green and blue bytes of every pixel).
    enum class Change : int32_t {
        none = 0,     // no new frame this update
        same = 1,     // a new frame equal to the one before
        differs = 2,  // a new frame that differs
        first = 3,    // a new frame with nothing before it to compare (first, or a new size)
    };
    // Once per transfer update instead of update() when the caller compares the frames itself
    // (a transfer that has them in CPU memory): no comparison pass and no copy of the frame.
    // Same time-out, card and clock as update().
    void updateCompared(const Texture& texture, float blackFrameTimeoutMs, Change change);
    // A source whose picture stands still on purpose (a paused playback) holds the detector:
    // while held the time-out does not run, so no card is painted and changedRecently() stays
    // true; on release it starts again from then. The source sets it every update (render thread).
    void setHeld(bool held);
    // True while the last change lies less than the time-out back; false when it is negative.
    bool changedRecently(float blackFrameTimeoutMs) const;
    // Paints the current card (text on opaque black) into any texture.
    void drawNoSignal(const Texture& texture);

    uint64_t lastChangeNs() const;  // on the detector's clock; 0 before the first change
    uint64_t nowNs() const;
    double clockStartSeconds() const;  // the clock's origin in monotonic seconds
    // The detail line of the card: "<program>, Timeout: <ms> ms"; empty before the first card.
    std::string cardDetail() const;
    // How many cards have been painted (by update and drawNoSignal).
    uint64_t cardsPainted() const;
    // The draw context the card's texts are built on (it must outlive the detector); by default
    // the services' overlay context, and none (a plain black card) without one.
    void setOverlayContext(ImDrawContext* context);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Eight tables of 256 column indices: positions 32 x row .. 32 x row + 31 of every table hold
// 32 distinct columns of that tile row, and the tables together hold each column of each row
// exactly once. Drawn anew with the caller's uniform source in [0, 1).
struct DropDetectorIndexTables {
    uint32_t tables[GpuDropDetector::kTableCount][GpuDropDetector::kTableLength] = {};
};
DropDetectorIndexTables make_drop_detector_index_tables(float (*uniform01)());

}  // namespace Mirn
