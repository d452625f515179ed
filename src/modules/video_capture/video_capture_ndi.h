#pragma once
// Mirn::VideoCaptureNdi: one NDI video source received over the network into a per-format image
// transfer. A receive thread ("NDI Capture") takes the sender's frames; when the sender's pixel
// format changes the thread ends with a request, and the render thread replaces the transfer
// and starts receiving again. The NDI runtime is loaded at run time: without it the source keeps
// its 1 x 1 transfer and never starts a thread.
//
// Threads: every member on the render thread. The receive thread uses only the runtime, the
// transfer's capture face, the frame cache and the format-change request (named mutex).

#include <functional>
#include <memory>
#include <string>

#include "modules/video_capture/video_capture.h"

namespace Mirn {

struct NdiRuntime;
struct NdiReceiverState;

// NDI FourCC to pixel format: UYVY to uyvy, RGBA/RGBX to rgba, BGRA/BGRX to bgra, else invalid.
VideoCaptureFormat ndi_fourcc_to_format(uint32_t fourcc);

class VideoCaptureNdi final : public VideoCaptureBase {
public:
    // Render thread: a uyvy transfer of 1 x 1 pixels; receiving starts when the stream names a
    // source. attachFrameCacheManagers runs after each transfer replacement (may be empty).
    static std::unique_ptr<VideoCaptureBase> create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                    std::function<void()> attachFrameCacheManagers);
    // The same with a given runtime (null: none) and maker of transfers.
    static std::unique_ptr<VideoCaptureNdi> create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                   std::function<void()> attachFrameCacheManagers,
                                                   const NdiRuntime* runtime, ImageTransferMaker makeTransfer);
    // Stops and joins the receive thread (fatal from the thread itself).
    ~VideoCaptureNdi() override;

    // Applies a format change found by the receive thread and follows `name` and `quality`.
    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "NDI"; }

    // (Re)starts receiving from the named source; an empty name stops.
    void connect(const std::string& name, int32_t quality);
    bool receiving() const;

private:
    VideoCaptureNdi(const Config::PanoramaVideoStream& stream, EntityRegister* entityRegister,
                    std::unique_ptr<ImageTransferApi> transfer, std::unique_ptr<NdiReceiverState> state);
    void stopReceiving();

    std::unique_ptr<NdiReceiverState> state_;
};

}  // namespace Mirn
