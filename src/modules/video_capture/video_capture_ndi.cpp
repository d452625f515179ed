/*
 * Receives one NDI source on a thread of its own and copies its pictures into the buffers of an
 * image transfer. The thread works from settings that connect copies into a shared state block, so
 * these change only after stopReceiving has joined it. Two things flow back from the thread: the
 * running flag, and a format request behind a mutex. update, called with the current settings,
 * answers that request by building a transfer of the new format and connecting again; it also
 * reconnects when the source name or quality differs from the last attempt. The settings panel
 * only edits the stream's settings, which update then follows.
 */
#include "modules/video_capture/video_capture_ndi.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/ndi_runtime.h"
#include "services/sources/ndi_device_list.h"
#include "sync/image_transfer_api.h"
#include "sync/transfer_services.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/mutex.h"
#include "utils/thread.h"

namespace Mirn {

// The X variants share the byte order of their A counterparts, so the fourth byte needs no format
// of its own.
VideoCaptureFormat ndi_fourcc_to_format(uint32_t fourcc) {
    if (fourcc == ndi_fourcc('U', 'Y', 'V', 'Y')) return VideoCaptureFormat::uyvy;
    if (fourcc == ndi_fourcc('R', 'G', 'B', 'A') || fourcc == ndi_fourcc('R', 'G', 'B', 'X')) {
        return VideoCaptureFormat::rgba;
    }
    if (fourcc == ndi_fourcc('B', 'G', 'R', 'A') || fourcc == ndi_fourcc('B', 'G', 'R', 'X')) {
        return VideoCaptureFormat::bgra;
    }
    // receive passes this value on as a format request too, and update then logs a warning instead
    // of building a transfer.
    return VideoCaptureFormat::invalid;
}

// Message from receive to update. It is a flag plus a value because invalid is itself a format the
// thread can report.
struct NdiFormatChange {
    bool requested = false;
    VideoCaptureFormat format = VideoCaptureFormat::invalid;
};

// Owned by the capture and handed to the thread as a bare pointer, so it has to outlive the
// thread; the capture's destructor joins first.
struct NdiReceiverState {
    Engine* engine = nullptr;  // its NDI device list feeds the panel
    const NdiRuntime* runtime = nullptr;
    ImageTransferMaker makeTransfer;
    std::function<void()> attachFrameCacheManagers;
    // Written from both sides: connect sets it, stopReceiving clears it to ask for an end, and
    // receive clears it when it ends by itself.
    std::atomic<bool> running{false};
    NamedThread thread;
    Mutex<NdiFormatChange> formatChangeRequest{"VideoCaptureNdi::formatChangeRequest"};
    // The last name and quality asked for, whether or not a thread could start. update compares
    // the settings with these, not with the thread's own copies below.
    std::string connectedName;
    int32_t connectedQuality = 1;
    bool warnedNoRuntime = false;

    // What the receive thread runs with; written only while no thread runs.
    std::string name;
    int32_t quality = 1;
    int32_t streamId = 0;
    // Borrowed from the capture's current transfer, so the thread must be joined before that
    // transfer is replaced.
    ImageTransferThreadedApi* transfer = nullptr;
    std::shared_ptr<FrameCacheManager> frameCache;
};

namespace {

// Copies the sender's rows into the buffer. The sender's stride and the buffer's may differ
// (padding on either side): each row copies only what both hold, so neither is overrun.
void copy_rows(const NdiVideoFrame& video, Frame& buffer) {
    const int32_t rowBytes = buffer.planeRowBytes(0);
    const int32_t rows = std::min(video.yres, buffer.height);
    const int32_t srcStride = video.lineStrideBytes;
    const int32_t dstStride = buffer.strides[0];
    // Without usable memory or strides nothing is copied; the caller still submits the buffer as
    // it is.
    if (video.data == nullptr || buffer.planes[0] == nullptr || srcStride <= 0 || dstStride <= 0) return;
    // With 3840 row bytes, a source stride of 3856 and a buffer stride of 4096, count is 3840. Row
    // 1 then ends at 4096 + 3840 = 7936, which the check below compares with the plane size. Only
    // count bytes are needed for the last row, so a plane without trailing padding is still
    // filled.
    const int32_t count = std::min({rowBytes, srcStride, dstStride});
    for (int32_t y = 0; y < rows; ++y) {
        // Never past the end of the buffer's plane.
        if (int64_t{y} * dstStride + count > buffer.planeSizes[0]) break;
        std::memcpy(buffer.planes[0] + int64_t{y} * dstStride, video.data + int64_t{y} * srcStride,
                    static_cast<size_t>(count));
    }
}

// Thread body. Each way out clears running, so receiving() also turns false when the thread gives
// up by itself.
void receive(void* user) {
    auto& s = *static_cast<NdiReceiverState*>(user);
    const NdiRuntime& ndi = *s.runtime;
    if (s.name.empty()) {
        s.running.store(false);
        return;
    }
    NdiRecvCreate create;
    create.source.name = s.name.c_str();
    create.colorFormat = 3;
    // connect clamps the quality to 0..1, so the abort is reached only if another writer breaks
    // that range.
    switch (s.quality) {
        case 0: create.bandwidth = 0; break;
        case 1: create.bandwidth = 100; break;
        default: dump_core_and_abort("Invalid enum value");
    }
    // copy_rows treats each frame as a whole picture, so separate fields are not accepted.
    create.allowVideoFields = false;
    NdiRecv recv = ndi.recvCreateV3(&create);
    if (recv == nullptr) {
        MIRN_LOG_ERROR("NDI error: unable to open input \"%s\"", s.name.c_str());
        s.running.store(false);
        return;
    }
    // Tells the sender that its picture is in use, on both program and preview.
    const NdiTally tally{true, true};
    ndi.recvSetTally(recv, &tally);
    static char kHwAccel[] = "<ndi_hwaccel enabled=\"true\"/>";
    NdiMetadataFrame hwaccel;
    // sizeof counts the terminating zero as part of the length.
    hwaccel.length = static_cast<int32_t>(sizeof(kHwAccel));
    hwaccel.data = kHwAccel;
    ndi.recvSendMetadata(recv, &hwaccel);

    NdiVideoFrame video;
    while (s.running.load()) {
        NdiAudioFrame audio;
        NdiMetadataFrame metadata;
        // Waits at most 100 ms, which bounds how long an idle thread takes to notice that running
        // was cleared. A frame handed out here belongs to the runtime and goes back through the
        // matching free call on each path below.
        const int32_t type = ndi.recvCaptureV3(recv, &video, &audio, &metadata, 100);
        if (type == kNdiFrameMetadata) {
            ndi.recvFreeMetadata(recv, &metadata);
            continue;
        }
        if (type == kNdiFrameAudio) {
            ndi.recvFreeAudioV3(recv, &audio);
            continue;
        }
        if (type != kNdiFrameVideo) continue;
        Frame* buffer = s.transfer->nextBuffer();
        // With no buffer available the frame is dropped and receiving goes on.
        if (buffer == nullptr) {
            ndi.recvFreeVideoV2(recv, &video);
            continue;
        }
        // A new capture starts with a 1 x 1 buffer, so a 1920 x 1080 sender comes through here
        // first. The frame is dropped, its size is requested, and the buffer is submitted without
        // new rows. Frames keep taking this path until a buffer of the right size arrives.
        if (buffer->width != video.xres || buffer->height != video.yres) {
            ndi.recvFreeVideoV2(recv, &video);
            if (video.xres > 0 && video.yres > 0) s.transfer->requestFrameSize(pack_frame_size(video.xres, video.yres));
            s.transfer->submitFrame({});
            continue;
        }
        // Looked at only once the size matches, so a sender that differs in both gets its size
        // request first and its format request on a later frame.
        const VideoCaptureFormat format = ndi_fourcc_to_format(video.fourcc);
        if (format != s.transfer->format()) {
            {
                auto request = s.formatChangeRequest.lock();
                request->requested = true;
                request->format = format;
            }
            ndi.recvFreeVideoV2(recv, &video);
            break;  // the render thread replaces the transfer, buffer and all
        }
        copy_rows(video, *buffer);
        buffer->timestamp = video.timecode;
        // The cache gets the sender's picture described in place, with the sender's stride. The
        // pointers lead into the runtime's memory, so this must come before recvFreeVideoV2.
        if (s.frameCache && s.frameCache->isValid()) {
            Frame described;
            described.width = video.xres;
            described.height = video.yres;
            described.timestamp = video.timecode;
            described.format = format;
            described.planes[0] = video.data;
            described.strides[0] = video.lineStrideBytes;
            described.planeSizes[0] =
                static_cast<int32_t>(std::min<int64_t>(int64_t{video.lineStrideBytes} * video.yres, INT32_MAX));
            FrameMetadataOption none;
            s.frameCache->pushFrame(described, s.streamId, none);
        }
        s.transfer->submitFrame({});
        ndi.recvFreeVideoV2(recv, &video);
    }
    // The receiver is destroyed before running is cleared, so receiving() stays true until it is
    // gone.
    ndi.recvDestroy(recv);
    s.running.store(false);
}

}  // namespace

std::unique_ptr<VideoCaptureBase> VideoCaptureNdi::create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                          std::function<void()> attachFrameCacheManagers) {
    return create(engine, stream, std::move(attachFrameCacheManagers), ndi_runtime(),
                  engine_image_transfer_maker(engine->transferServices()));
}

std::unique_ptr<VideoCaptureNdi> VideoCaptureNdi::create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                         std::function<void()> attachFrameCacheManagers,
                                                         const NdiRuntime* runtime, ImageTransferMaker makeTransfer) {
    MIRN_ASSERT(engine != nullptr && makeTransfer);
    auto state = std::make_unique<NdiReceiverState>();
    state->engine = engine;
    state->runtime = runtime;
    state->makeTransfer = std::move(makeTransfer);
    state->attachFrameCacheManagers = std::move(attachFrameCacheManagers);
    std::unique_ptr<ImageTransferApi> transfer = state->makeTransfer(VideoCaptureFormat::uyvy, 1, 1);
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<VideoCaptureNdi> capture(
        new VideoCaptureNdi(stream, &engine->entityRegister(), std::move(transfer), std::move(state)));
    const auto& s = stream.typeData.video.capture.implData.ndi();
    if (!s.name.empty()) capture->connect(s.name, static_cast<int32_t>(s.quality));
    return capture;
}

VideoCaptureNdi::VideoCaptureNdi(const Config::PanoramaVideoStream& stream, EntityRegister* entityRegister,
                                 std::unique_ptr<ImageTransferApi> transfer, std::unique_ptr<NdiReceiverState> state)
    : VideoCaptureBase(stream.id, stream.uuid, entityRegister, std::move(transfer)), state_(std::move(state)) {}

// The thread uses both state_ and the base class's transfer, so it must end before either is
// destroyed.
VideoCaptureNdi::~VideoCaptureNdi() { stopReceiving(); }

void VideoCaptureNdi::stopReceiving() {
    state_->running.store(false);
    // Joins even when running was already false: receive may have ended by itself and still needs
    // joining.
    if (state_->thread.running()) state_->thread.join();
}

void VideoCaptureNdi::connect(const std::string& name, int32_t quality) {
    stopReceiving();
    // Recorded before the early return below, so update does not retry on each call when there is
    // no runtime. The quality is kept unclamped for the same comparison: a setting of 5 runs as 1
    // but is remembered as 5.
    state_->connectedName = name;
    state_->connectedQuality = quality;
    if (state_->runtime == nullptr || name.empty() || imageTransferThreadedApi() == nullptr) return;
    state_->name = name;
    state_->quality = std::clamp(quality, 0, 1);
    state_->streamId = streamId();
    state_->transfer = imageTransferThreadedApi();
    state_->frameCache = frameCacheManager();
    // Set before the start, or the new thread could find it false and leave its loop at once.
    state_->running.store(true);
    state_->thread.start(&receive, state_.get(), "NDI Capture");
}

bool VideoCaptureNdi::receiving() const { return state_->running.load(); }

void VideoCaptureNdi::update(const UpdateContext&, Config::PanoramaVideoStream& stream) {
    const auto& s = stream.typeData.video.capture.implData.ndi();
    // The request is read and cleared under its mutex, but the thread is joined outside it: the
    // receive thread may be waiting for that mutex.
    NdiFormatChange change = *state_->formatChangeRequest.lock();
    if (change.requested) {
        // The thread holds a bare pointer to the transfer that is replaced below.
        stopReceiving();
        if (change.format == VideoCaptureFormat::invalid) {
            MIRN_LOG_WARN("No valid pixel format found for NDI source %s", s.name.c_str());
        } else {
            std::unique_ptr<ImageTransferApi> transfer =
                state_->makeTransfer(change.format, stream.typeData.video.width, stream.typeData.video.height);
            setImageTransfer(std::move(transfer));
            // Runs before connect, which takes its copy of the frame cache manager for the new
            // thread.
            if (state_->attachFrameCacheManagers) state_->attachFrameCacheManagers();
            // Cleared before the new thread starts; clearing afterwards could wipe out a request
            // that thread had just made.
            state_->formatChangeRequest.lock()->requested = false;
            connect(s.name, static_cast<int32_t>(s.quality));
        }
    }
    // After a format change connect has already recorded these values, so no second restart
    // follows. An empty name gets here too and leaves the thread stopped.
    if (s.name != state_->connectedName || static_cast<int32_t>(s.quality) != state_->connectedQuality) {
        connect(s.name, static_cast<int32_t>(s.quality));
    }
}

void VideoCaptureNdi::drawStreamGui(Config::PanoramaVideoStream& stream) {
    auto& s = stream.typeData.video.capture.implData.ndi();
    const ImVec4 orange(1.0f, 0.6f, 0.0f, 1.0f);
    if (state_->runtime == nullptr) ImGui::TextColored(orange, "%s", kNdiUnavailable);

    // The shared discovery: a fresh scan is asked for and the list is shown as the last scan
    // left it, so the panel never waits on the network.
    std::vector<NdiDevice> devices;
    if (NdiDeviceList& list = state_->engine->ndiDeviceList()) {
        list.start();
        devices = list.devices();
    }
    std::vector<std::string> names;
    names.reserve(devices.size() + 1);
    int current = -1;
    for (const NdiDevice& device : devices) {
        if (device.name == s.name) current = static_cast<int>(names.size());
        names.push_back(device.name);
    }
    // The saved source is not in the list, so an extra last entry is selected. With devices A and
    // B and a saved C, current becomes 2; C stays in the settings unless the user picks another
    // entry.
    if (current < 0) {
        current = static_cast<int>(names.size());
        names.push_back("No Input Selected");
        if (!s.name.empty()) ImGui::TextColored(orange, "Source not found: \"%s\"", s.name.c_str());
    }
    if (!devices.empty()) {
        if (MirnComboStrings("Device", &current, names) && current >= 0) {
            // The extra entry stands for no source.
            s.name = current < static_cast<int>(devices.size()) ? devices[static_cast<size_t>(current)].name
                                                                 : std::string();
        }
    } else {
        ImGui::TextColored(orange, "No NDI sources found");
    }
    // The positions are the quality values that receive switches on: 0 and 1.
    static const char* const kQualities[] = {"Lowest", "Highest"};
    int quality = static_cast<int>(s.quality);
    if (MirnComboCStrings("Quality", &quality, kQualities, 2)) {
        s.quality = static_cast<Config::NdiQuality>(std::clamp(quality, 0, 1));
    }
}

}  // namespace Mirn
