#pragma once
// Mirn::VideoCaptureBase: the base of every video source, one object per input stream of a video
// entity. It holds what all sources share: the stream id and capture id, the engine's entity
// register, the owned image transfer through which the source's threads hand frames to the
// render thread, and the entity's frame cache manager through which they reach the raw recorder.
// Sources derive from it, start their own threads and override the per-frame operations.
//
// Mirn::HasCaptureState: the start/stop(/pause) control that some sources add beside the base;
// callers reach it from a VideoCaptureBase pointer by dynamic_cast.
//
// Threads: construction, destruction, every virtual operation, setImageTransfer and
// setFrameCacheManager on the render thread. Capture threads call imageTransferThreadedApi (the
// pointer stays put while they run: a source stops its threads before it replaces its
// transfer), frameCacheManager (a copy) and the constant accessors.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "types/frame/video_capture_format.h"
#include "utils/mutex.h"
#include "utils/uuid.h"

namespace Mirn {

class Engine;
class Entity;
struct TransferServices;
class EntityRegister;
class FrameCacheManager;
class ImageTransferApi;
class ImageTransferThreadedApi;
struct UpdateContext;
namespace Config {
struct PanoramaVideoStream;
}

// What a source has to show this frame.
struct RenderFrameResult {
    int32_t status = 1;           // 0: a frame to show; 1: nothing (then every other field is 0)
    float frameRate = 0.0f;       // measured input frames per second; 0 without an estimate
    uint64_t lastValidTimestamp = 0;  // ns on the GPU drop detector's clock: last frame that changed
    float temperature = 0.0f;     // sensor degrees Celsius; -1 where the source measures none
};

// What the operator is told of a source that has no picture of its own to show: that it is
// still opening, or why it cannot open. The entity shows it as a card in the source's place
// (while nothing was delivered) and as a line in the source's panel.
struct SourceStatus {
    enum class Kind : int32_t { none = 0, connecting = 1, failed = 2 };
    Kind kind = Kind::none;
    // For failed: the sentence to show ("Cannot open clips/missing.mp4: No such file or
    // directory"), naming the path as the operator gave it and what was tried.
    std::string reason;
};
// The card's title for a status: "Connecting…", "Cannot Open" or empty for none.
const char* source_status_title(SourceStatus::Kind kind);

enum class CaptureState : int32_t { none = 0, stopped = 1, running = 2, paused = 3 };
enum class CaptureCommand : int32_t { none = 0, stop = 1, start = 2, pause = 3 };

class HasCaptureState {
public:
    virtual ~HasCaptureState() = default;
    // stopped while the source's thread or stream does not run, paused only for a paused player.
    virtual CaptureState captureState() = 0;
    // none: false. stop: stops the source, true. start: asks the source to start in its next
    // update, true. pause: true where the source pauses, else false. A value outside the
    // enumeration is the caller's bug: fatal "Invalid enum value" (require_valid_capture_command).
    virtual bool applyCaptureCommand(CaptureCommand command) = 0;
};

// Ends the program with "Invalid enum value" unless the command is one of the four.
void require_valid_capture_command(CaptureCommand command);

// Makes the image transfer of a source for a pixel format and size; null for a format that has
// no transfer (invalid). Sources take one so that their tests can hand frames to transfers
// without a GL context. Render thread.
using ImageTransferMaker =
    std::function<std::unique_ptr<ImageTransferApi>(VideoCaptureFormat format, int32_t width, int32_t height)>;
// The engine's per-format transfers (instance_image_transfer).
ImageTransferMaker engine_image_transfer_maker(const TransferServices& services);

class VideoCaptureBase {
public:
    // Takes the transfer (may be null); does not register the capture anywhere (the entity
    // register finds captures itself).
    VideoCaptureBase(int32_t streamId, const Uuid& captureId, EntityRegister* entityRegister,
                     std::unique_ptr<ImageTransferApi> imageTransfer);
    // Render thread (fatal elsewhere). Derived sources have stopped their threads by now; the
    // capture id leaves the entity register at once.
    virtual ~VideoCaptureBase();
    VideoCaptureBase(const VideoCaptureBase&) = delete;
    VideoCaptureBase& operator=(const VideoCaptureBase&) = delete;

    // The transfer to show; the owned one unless a source routes frames elsewhere for this
    // stream (a decoder transfer for coded video). Consumers always ask here.
    virtual ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream& stream);
    // Once per frame with the entity's context and the capture's own, writable stream record.
    virtual void update(const UpdateContext& context, Config::PanoramaVideoStream& stream);
    // The source's controls inside the stream's property panel (GUI pass).
    virtual void drawStreamGui(Config::PanoramaVideoStream& stream);
    virtual RenderFrameResult renderFrame(const Config::PanoramaVideoStream& stream);
    virtual void setCaptureParameter(int32_t value);
    // The back-end's display name ("FFmpeg", "Clone", ...); callers compare it with fixed texts.
    virtual const char* name() const = 0;

    int32_t streamId() const { return streamId_; }
    Uuid captureId() const { return captureId_; }
    // The last byte of the capture id; callers match it against stream numbers.
    uint8_t captureIndex() const { return captureId_.bytes[15]; }
    EntityRegister* entityRegister() const { return entityRegister_; }
    // The entity that owns this capture, for naming the source in log lines; null without a
    // register and while the register does not know the owner yet (it learns a new capture's
    // owner at its next rebuild, once per frame). Render thread.
    const Entity* ownerEntity() const;

    // The capture face of the owned transfer; null without a transfer.
    ImageTransferThreadedApi* imageTransferThreadedApi() const { return threadedApi_; }
    // Replaces (and destroys) the owned transfer. Render thread, with the source's threads stopped.
    void setImageTransfer(std::unique_ptr<ImageTransferApi> imageTransfer);
    // A copy of the entity's frame cache manager pointer (empty when none was set). Any thread.
    std::shared_ptr<FrameCacheManager> frameCacheManager() const;
    void setFrameCacheManager(std::shared_ptr<FrameCacheManager> manager);
    // The source's own word on its state (none for sources that say nothing). Any thread.
    SourceStatus sourceStatus() const;
    void setSourceStatus(SourceStatus status);

protected:
    ImageTransferApi* ownedImageTransfer() const { return imageTransfer_.get(); }

private:
    const int32_t streamId_;
    const Uuid captureId_;
    EntityRegister* const entityRegister_;
    std::unique_ptr<ImageTransferApi> imageTransfer_;
    ImageTransferThreadedApi* threadedApi_ = nullptr;  // the same object's capture face
    std::atomic<std::shared_ptr<FrameCacheManager>> frameCacheManager_;  // copied by capture threads
    mutable Mutex<SourceStatus> sourceStatus_{"VideoCaptureBase::sourceStatus"};  // set by capture threads
};

}  // namespace Mirn
