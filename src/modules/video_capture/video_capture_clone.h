#pragma once
// Mirn::VideoCaptureClone: the picture of another capture (its source, named by a stream
// reference) shown as a stream of its own: the same camera again in another entity with another
// crop, one video cut out of a remote streamer's packed frame, or a high-resolution focus window
// of a flat video. Without "Copy To Texture" the clone hands out the source's own transfer and
// costs nothing; with it the clone renders the cropped source into a texture of its own once per
// frame, after every scene was updated.
//
// Threads: render thread only (imageTransfer, update, the render job, the panel).

#include <memory>

#include "math/vec.h"
#include "modules/video_capture/video_capture.h"

namespace Mirn {

class Entity;
struct PackingRecord;

class VideoCaptureClone final : public VideoCaptureBase {
public:
    struct Impl;

    // Render thread; `entity` is the owning entity ("self" in references; may be null).
    static std::unique_ptr<VideoCaptureClone> create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                    Entity* entity);
    ~VideoCaptureClone() override;

    // The source's transfer, the clone's own (with "Copy To Texture"), or null without a source.
    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream& stream) override;
    // Follows the source's size and filter, the focus region and auto crop, and queues the
    // render job (with "Copy To Texture").
    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "Clone"; }

    // The render job's work, for callers without deferred calls.
    void render(Config::PanoramaVideoStream& stream);
    Vec2i sourceSize() const;

private:
    VideoCaptureClone(const Config::PanoramaVideoStream& stream, Engine* engine, std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

// Pixel margins (up, down, left, right) of crop fractions on a W x H source, each rounded to
// the nearest pixel; fractions are taken within 0..1 first.
Vec4i clone_pixel_crop(const Vec4& fractions, Vec2i size);

// The followed video's place in a packed frame, as auto crop derives it.
struct CloneAutoCrop {
    bool found = false;
    Vec4 hardCrop;        // content rectangle's distance to the border: up, down, left, right fractions
    Vec4i margins;        // area minus content in pixels: up, down, left, right
    Vec2i areaSize;       // the area rectangle's size
    Vec4i outside;        // area pixels outside the image: up, down, left, right
};
// Searches the packing records for `videoId` on a W x H packed frame; repairs an empty or
// wholly outside content rectangle first.
CloneAutoCrop clone_auto_crop(const PackingRecord* records, size_t count, int32_t videoId, Vec2i size);

// The focus window: limits `size` and `center` (pixels of the cropped source) and returns the
// stream crop (up, down, left, right fractions) that shows only that window; false when the
// cropped source is not above 1 x 1 (then nothing changes).
bool clone_focus_crop(Vec2i croppedSource, Vec2i& center, Vec2i& size, Vec4& crop);

}  // namespace Mirn
