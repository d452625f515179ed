#pragma once
// Mirn::VideoCaptureIds: the capture source of an IDS uEye camera (USB or Ethernet) driven through
// the uEye library, loaded while the program runs (see services/sources/library_manager.h). It
// opens the camera named by serial number, configures it (ids_camera.h, the set-up in
// video_capture_ids_setup.cpp), and runs a capture thread ("IDS Capture") that takes the images
// from the camera's image queue (ids_image_sequence.h) and copies each into the stream's image
// transfer, sending changed camera parameters as it goes. On the render thread it measures the
// frame rate, reads the sensor temperature, optionally logs the driver's error counters, lets
// the camera follow another uEye camera of the same entity as its slave, and draws the panel.
//
// Threads: create, update, drawStreamGui, renderFrame and destruction on the render thread;
// setCaptureParameter on any thread; one capture thread per implementation object.
// The trap: the implementation object (camera, image memory, capture thread) is replaced whole
// when the camera is chosen again, on "Re-init" and when the capture thread found the sensor
// smaller than the stream; the old one is destroyed (its thread joined) before the transfer is
// replaced, so no capture thread ever writes into a freed transfer.

#include <functional>
#include <memory>

#include "modules/video_capture/video_capture.h"

namespace Mirn {

class HasVideoCaptures;
struct IdsInterface;
struct IdsParameters;
class IdsDeviceList;

class VideoCaptureIds final : public VideoCaptureBase {
public:
    // The uEye table of the engine's library manager (null without the library), the engine's
    // IDS device list and transfers; `owner` (may be null) is the entity whose other uEye captures
    // this one may follow; attachFrameCacheManagers runs after every transfer replacement.
    static std::unique_ptr<VideoCaptureBase> create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                    HasVideoCaptures* owner,
                                                    std::function<void()> attachFrameCacheManagers);
    static std::unique_ptr<VideoCaptureIds> create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                   HasVideoCaptures* owner,
                                                   std::function<void()> attachFrameCacheManagers,
                                                   const IdsInterface* ids, IdsDeviceList* deviceList,
                                                   ImageTransferMaker makeTransfer);
    ~VideoCaptureIds() override;

    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    RenderFrameResult renderFrame(const Config::PanoramaVideoStream& stream) override;
    // The brightness reference of the camera's auto functions (0..255), sent at the next
    // parameter application.
    void setCaptureParameter(int32_t value) override;
    const char* name() const override { return "IDS"; }

    // The camera is configured and streaming (stays so for this implementation object).
    bool capturing() const;
    // The camera is held by another program since more than 3 s.
    bool cameraInUse() const;
    IdsParameters parameters() const;
    float temperature() const;
    double frameRate() const;
    // Replaces the implementation object by a fresh one (what "Re-init" does).
    void reinit(const Config::PanoramaVideoStream& stream);

    struct Impl;

private:
    VideoCaptureIds(const Config::PanoramaVideoStream& stream, EntityRegister* entityRegister,
                    std::unique_ptr<ImageTransferApi> transfer);
    // Destroys the implementation object, installs a transfer of the stream's format at the given
    // size and makes a new implementation object for the stream.
    void restart(const Config::PanoramaVideoStream& stream, int32_t width, int32_t height);

    Engine* engine_ = nullptr;
    HasVideoCaptures* owner_ = nullptr;
    std::function<void()> attachFrameCacheManagers_;
    const IdsInterface* ids_ = nullptr;
    IdsDeviceList* deviceList_ = nullptr;
    ImageTransferMaker makeTransfer_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
