#pragma once
// Mirn::VideoCaptureLucid: the capture source of a LUCID Vision Labs GigE camera driven through
// the Arena C library (loaded while the program runs, see services/sources/library_manager.h). It
// keeps its own list of Arena devices, filled by an enumeration thread ("Lucid Enumerate") on
// request, finds its camera by serial number and IP address, configures it through GenICam node
// writes and streams it on a capture thread ("Lucid Capture") into the stream's image transfer.
// A camera that delivers another size than the stream's (it clamps a size it cannot do) makes
// the source resize the stream and its transfer; with automatic reconnection it then starts again.
//
// Threads: create, update, drawStreamGui and destruction on the render thread; the enumeration
// thread and the capture thread share the one Arena system the library manager opened.
// The trap: the transfer is replaced only on the render thread, and only after the capture thread
// was joined (a start and a posted size change both stop the thread first), so the capture thread
// never writes into a freed transfer.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modules/video_capture/lucid_devices.h"
#include "modules/video_capture/video_capture.h"

namespace Mirn {

struct LucidInterface;

// A zero result is success; otherwise the Arena error text is fetched and "Lucid <operation>
// failed (<code>): <text>" logged, and the result is false.
bool lucid_check(const LucidInterface* ac, int32_t result, const char* operation);
// Every device of the Arena system, with its size probed under `format` (0 where the device does
// not open). An empty list when the system cannot be asked.
std::vector<LucidDeviceInfo> lucid_enumerate_devices(const LucidInterface* ac, void* system, VideoCaptureFormat format);

class VideoCaptureLucid final : public VideoCaptureBase {
public:
    // The Arena table and system of the engine's library manager (null without Arena); the engine's
    // transfers. attachFrameCacheManagers runs after every transfer replacement.
    static std::unique_ptr<VideoCaptureBase> create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                    std::function<void()> attachFrameCacheManagers);
    static std::unique_ptr<VideoCaptureLucid> create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                     std::function<void()> attachFrameCacheManagers,
                                                     const LucidInterface* ac, void* system,
                                                     ImageTransferMaker makeTransfer);
    ~VideoCaptureLucid() override;

    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "Lucid (Arena)"; }

    bool running() const;
    bool acquiring() const;
    int32_t deviceIndex() const;
    const std::string& statusMessage() const;
    const std::vector<LucidDeviceInfo>& devices() const;
    // Asks the enumeration thread for a new list (what "Rescan Devices" does).
    void requestRescan(VideoCaptureFormat format);

    struct Impl;

private:
    VideoCaptureLucid(const Config::PanoramaVideoStream& stream, EntityRegister* entityRegister,
                      std::unique_ptr<ImageTransferApi> transfer, std::unique_ptr<Impl> impl);
    void start(const Config::PanoramaVideoStream& stream);
    void stop();
    void replaceTransfer(VideoCaptureFormat format, int32_t width, int32_t height);

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
