// The GigE capture thread: hands the frames the stream callback issued to the image transfer.

#include <algorithm>
#include <chrono>

#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/gig_e_stream.h"
#include "modules/video_capture/video_capture.h"
#include "sync/image_transfer_api.h"
#include "types/frame/frame.h"
#include "types/frame/frame_metadata.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn {

bool gig_e_hand_over_frame(VideoCaptureBase& capture, VideoCaptureFormat format, int32_t width, int32_t height,
                           GigEFrameBuffer& frameBuffer) {
    const int64_t length = static_cast<int64_t>(frameBuffer.bytes.size());
    ImageTransferThreadedApi* transfer = capture.imageTransferThreadedApi();
    if (!transfer) {
        MIRN_LOG_ERROR("Transfer is null");
        return false;
    }
    Frame* target = transfer->nextBuffer();
    if (!target) {
        MIRN_LOG_ERROR("Failed to get a mapped frame");
        return false;
    }
    const PlaneLayout layout = frame_plane_layout(format, width, height);
    int32_t sizes[3] = {};
    int32_t strides[3] = {};
    uint8_t* planes[3] = {};
    int64_t offset = 0;
    for (int i = 0; i < 3; ++i) {
        const int64_t planeBytes = static_cast<int64_t>(layout.rowBytes[i]) * layout.rows[i];
        if (planeBytes == 0) break;
        sizes[i] = static_cast<int32_t>(planeBytes);
        strides[i] = layout.rowBytes[i];
        planes[i] = frameBuffer.bytes.data() + offset;
        offset += planeBytes;
    }
    if (planes[0] == nullptr) {  // a format without a layout: one plane of width bytes per row
        sizes[0] = static_cast<int32_t>(length);
        strides[0] = width;
        planes[0] = frameBuffer.bytes.data();
    }
    Frame frame = frame_new_from_external_data(format, width, height, sizes, strides, planes);
    if (std::shared_ptr<FrameCacheManager> cache = capture.frameCacheManager(); cache && cache->isValid()) {
        FrameMetadataOption metadata;
        cache->pushFrame(frame, capture.streamId(), metadata);
    }
    const bool copied = frame_copy(frame, *target);
    if (!copied) MIRN_LOG_ERROR("Failed to transfer frame.");
    transfer->submitFrame(FrameMetadataOption{});
    return copied;
}

void gig_e_capture_thread_func(std::atomic<bool>& running, std::string cameraIp, GigECaptureThreadData& data,
                               VideoCaptureBase& capture) {
    set_thread_name("GigE Capture %s", cameraIp.c_str());
    GigEStreamShared& shared = *data.shared;
    while (running.load()) {
        std::unique_lock lock(shared.frameLock);
        // A frame issued while this thread was away from the lock (starting, or between two
        // passes) is handed over, not cleared: only an idle ready buffer is prepared for reuse.
        if (!shared.ready.load()) {
            GigEFrameBuffer& idle = *shared.readyBuffer;
            idle.clearCounters();
            if (shared.completionSettings.lock()->clearToBlack && !idle.bytes.empty()) {
                std::fill(idle.bytes.begin(), idle.bytes.end(), uint8_t{0});
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        if (!shared.frameSignal.wait_until(lock, deadline, [&] { return shared.ready.load(); })) continue;
        shared.ready = false;
        if (!running.load()) break;

        data.lastFrameTime = time_now_s();
        const int32_t width = shared.width.load();
        const int32_t height = shared.height.load();
        // Payloads that came before the first image leader issue empty frames of no size: there is
        // nothing to show, and taking their 0 x 0 for a new size would recreate the transfer (and
        // write 0 into the stream's size) only for the next frame to change it back.
        if (width == 0 && height == 0) continue;
        {
            auto request = data.formatChangeRequest.lock();
            if (width != request->width || height != request->height) {
                request->width = width;
                request->height = height;
                request->requested = true;
                continue;
            }
            if (request->requested) continue;
        }
        GigEFrameBuffer& frameBuffer = *shared.readyBuffer;
        const auto format = static_cast<VideoCaptureFormat>(data.pixelFormat.load());
        int64_t expectedSize = frame_byte_size(format, width, height);
        if (expectedSize <= 0) expectedSize = static_cast<int64_t>(width) * height;
        const int64_t length = static_cast<int64_t>(frameBuffer.bytes.size());
        if (width < 1 || height < 1 || frameBuffer.payloadSize < 1 || length != expectedSize) {
            if (frameBuffer.payloadSize == 0) {
                MIRN_LOG_ERROR("Is jumbo frames configured correctly on the NIC? (Frame completed but packet payload size == 0)");
            } else if (width != 0 || height != 0) {
                MIRN_LOG_ERROR("Unexpected frame size or resolution (r: %dx%d, pps: %d, ds: %d, eds: %d)", width, height,
                               static_cast<int32_t>(frameBuffer.payloadSize), static_cast<int32_t>(length),
                               static_cast<int32_t>(expectedSize));
            }
            continue;
        }
        gig_e_hand_over_frame(capture, format, width, height, frameBuffer);
    }
}

}  // namespace Mirn
