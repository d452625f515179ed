#pragma once
// Mirn::IdsImageSequence: all image buffers of one uEye camera, handed to the camera as its ring
// of buffers (the sequence) with the image queue started, from which the capture thread waits for
// one image after the other. It owns the buffers and the sequence and queue state and undoes
// them when it goes: queue, then sequence, then memory. Move-only; a moved-from sequence is empty.
//
// Threads: made and used by the capture thread of the uEye source; torn down after that thread
// was joined. The trap: the camera must still be open during the teardown, so the source tears its
// sequence down before it closes the camera.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/video_capture/ids_image.h"

namespace Mirn {

struct IdsInterface;

class IdsImageSequence {
public:
    IdsImageSequence() = default;
    explicit IdsImageSequence(const IdsInterface* ids, uint32_t camera = 0) : ids_(ids), camera_(camera) {}
    // `count` buffers of width x height x bytesPerPixel in the camera's sequence and the queue
    // started; on any failure (logged) an empty sequence that is not valid, with whatever was
    // allocated undone.
    static IdsImageSequence allocate(const IdsInterface* ids, uint32_t camera, int32_t width, int32_t height,
                                     int32_t bytesPerPixel, int32_t count);
    ~IdsImageSequence();
    IdsImageSequence(IdsImageSequence&& other) noexcept;
    IdsImageSequence& operator=(IdsImageSequence&& other) noexcept;
    IdsImageSequence(const IdsImageSequence&) = delete;
    IdsImageSequence& operator=(const IdsImageSequence&) = delete;

    bool valid() const { return queueStarted_; }
    size_t size() const { return images_.size(); }

private:
    void tearDown();
    void takeFrom(IdsImageSequence& other);

    const IdsInterface* ids_ = nullptr;
    uint32_t camera_ = 0;
    std::vector<IdsImage> images_;
    bool inSequence_ = false;
    bool queueStarted_ = false;
};

}  // namespace Mirn
