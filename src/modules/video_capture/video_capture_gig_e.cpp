#include "modules/video_capture/video_capture_gig_e.h"

#include "modules/video_capture/video_capture_gig_e_impl.h"

#include <thread>

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/gig_e_command_channel.h"
#include "modules/video_capture/gig_e_stream.h"
#include "network/threaded_udp_interface.h"
#include "scene/entity_register.h"
#include "services/sources/device_discover.h"
#include "sync/image_transfer_api.h"
#include "sync/transfer_services.h"
#include "utils/chrono.h"
#include "utils/ipv4.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/str.h"

namespace Mirn {

namespace {
constexpr double kStallSeconds = 2.0;
constexpr int32_t kStreamBufferBytes = 8 << 20;  // a frame arrives as a burst of thousands of packets

const char* capture_type_name(Config::GigECaptureType type) {
    switch (type) {
        case Config::GigECaptureType::socket: return "Socket";
        case Config::GigECaptureType::pcap: return "Pcap";
        case Config::GigECaptureType::mirn_filter_driver: return "Mirn Filter Driver";
    }
    return "Socket";
}
}  // namespace

std::unique_ptr<VideoCaptureBase> VideoCaptureGigE::create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                           std::function<void()> attachFrameCacheManagers) {
    return create(engine, stream, std::move(attachFrameCacheManagers),
                  engine_image_transfer_maker(engine->transferServices()));
}

std::unique_ptr<VideoCaptureGigE> VideoCaptureGigE::create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                           std::function<void()> attachFrameCacheManagers,
                                                           ImageTransferMaker makeTransfer) {
    MIRN_ASSERT(engine != nullptr && makeTransfer);
    auto impl = std::make_unique<Impl>();
    impl->engine = engine;
    impl->attachFrameCacheManagers = std::move(attachFrameCacheManagers);
    impl->makeTransfer = std::move(makeTransfer);
    const auto& settings = stream.typeData.video.capture.implData.gig_e();
    impl->lastPixelFormat = settings.pixel_format;
    std::unique_ptr<ImageTransferApi> transfer =
        impl->makeTransfer(settings.pixel_format, stream.typeData.video.width, stream.typeData.video.height);
    return std::unique_ptr<VideoCaptureGigE>(
        new VideoCaptureGigE(stream, &engine->entityRegister(), std::move(transfer), std::move(impl)));
}

VideoCaptureGigE::VideoCaptureGigE(const Config::PanoramaVideoStream& stream, EntityRegister* entityRegister,
                                   std::unique_ptr<ImageTransferApi> transfer, std::unique_ptr<Impl> impl)
    : VideoCaptureBase(stream.id, stream.uuid, entityRegister, std::move(transfer)), impl_(std::move(impl)) {}

VideoCaptureGigE::~VideoCaptureGigE() {
    stopThreads();
    impl_->closeStreamPort();
    impl_->channel = GigECommandChannel();
    impl_->registration = GigECameraRegistration();
}

void VideoCaptureGigE::stopThreads() {
    impl_->running = false;
    if (impl_->thread.joinable()) impl_->thread.join();
}

const Config::GenicamSettings& VideoCaptureGigE::publishedSettings() const { return impl_->published; }
int32_t VideoCaptureGigE::channelState() const { return static_cast<int32_t>(impl_->channel.state()); }
bool VideoCaptureGigE::cameraClaimed() const { return static_cast<bool>(impl_->registration); }
void VideoCaptureGigE::setStreamEnabled(bool enabled) {
    if (impl_->streamEnabled != enabled) impl_->reconfigure = true;
    impl_->streamEnabled = enabled;
}

void VideoCaptureGigE::setCaptureParameter(int32_t value) {
    impl_->brightnessTarget = value;
    impl_->brightnessPending = true;
}

RenderFrameResult VideoCaptureGigE::renderFrame(const Config::PanoramaVideoStream& stream) {
    RenderFrameResult result = VideoCaptureBase::renderFrame(stream);
    if (result.status == 0) result.temperature = impl_->channel.deviceTemperature();
    return result;
}

void VideoCaptureGigE::restart(const Config::PanoramaVideoStream& stream) {
    Impl& m = *impl_;
    const auto& s = stream.typeData.video.capture.implData.gig_e();
    const GigECameraInfo& camera = m.registration.camera();
    m.closeStreamPort();
    stopThreads();
    // The same camera again (a stall, a reconfiguration): its description comes from the channel
    // that goes.
    GigECommandChannel next = GigECommandChannel::New::create();
    if (m.channelSerial == camera.serial) next.takeDescriptionOf(m.channel);
    m.channel = std::move(next);
    m.channelSerial = camera.serial;
    // A camera that takes its destination when acquisition starts would keep sending to the
    // port just closed: the new channel stops acquisition before it writes the new port and
    // starts it again after.
    if (m.cameraMayBeAcquiring && s.access_mode == Config::GigEAccessMode::exclusive) {
        m.channel.stopAcquisitionBeforeStart();
    }
    m.published = Config::GenicamSettings();
    m.published.stream_packet_size = kGigEDefaultPacketSize;
    m.shared.width = 0;
    m.shared.height = 0;
    m.shared.ready = false;
    m.brightnessPending = false;
    m.receive.expectedBlockId = 0;
    m.receive.firstPacket = true;
    m.receive.oversizeReported = false;
    m.receive.cameraAddress = camera.ip;
    m.shared.maxFrameBytes = kGigEMaxFrameBytes;
    m.threadData.lastFrameTime = 0.0;
    m.streamingSince = -1.0;
    m.monitorJoined = false;
    {
        auto completion = m.shared.completionSettings.lock();
        completion->acceptableIssueRatio = s.frame_completion_settings.acceptable_issue_ratio;
        completion->clearToBlack = s.frame_completion_settings.clear_buffers_to_black;
    }
    m.running = true;
    m.thread = std::thread(gig_e_capture_thread_func, std::ref(m.running), camera.ip, std::ref(m.threadData),
                           std::ref(*this));
    if (s.access_mode != Config::GigEAccessMode::exclusive) return;
    UdpPortOptions options;
    options.receiveBufferSize = kStreamBufferBytes;
    options.receiveTimeoutMs = 1000;
    options.threadName = "GigE UDP Rx " + camera.ip;
    options.broadcast = true;
    if (!udp_open_port(&m.streamPort, 0, &gig_e_stream_callback, &m.receive, parse_ipv4(camera.adapterIp.c_str()),
                       options)) {
        return;  // the missing port restarts the next update
    }
    if (!udp_get_socket_info(m.streamPort, &m.streamPortNumber, nullptr)) {
        MIRN_LOG_ERROR("Failed to get rx port");
        m.streamPortNumber = -1;
        stopThreads();
    }
}

void VideoCaptureGigE::update(const UpdateContext& /*context*/, Config::PanoramaVideoStream& stream) {
    Impl& m = *impl_;
    auto& s = stream.typeData.video.capture.implData.gig_e();
    const auto publishPixelFormat = [&] {
        m.threadData.pixelFormat = static_cast<int32_t>(s.pixel_format);
        m.shared.pixelFormat = static_cast<int32_t>(s.pixel_format);
    };
    if (s.pixel_format != m.lastPixelFormat) {
        m.lastPixelFormat = s.pixel_format;
        std::unique_ptr<ImageTransferApi> transfer =
            m.makeTransfer(s.pixel_format, stream.typeData.video.width, stream.typeData.video.height);
        {
            // The capture thread holds this lock for its whole hand-over: the old transfer is not
            // in use while it goes. The format it wraps frames in changes in the same step; set
            // before, a frame would be wrapped in the new format and copied into the old transfer.
            std::lock_guard lock(m.shared.frameLock);
            setImageTransfer(std::move(transfer));
            publishPixelFormat();
        }
        if (m.attachFrameCacheManagers) m.attachFrameCacheManagers();
    }
    publishPixelFormat();
    m.published = s.genicam_config;
    if (m.brightnessPending) {
        for (Config::GenicamIntegerConfig& config : s.genicam_config.integer_configs) {
            if (config.name != "BrightnessAutoTarget") continue;
            config.value_a = m.brightnessTarget;
            config.value_b = m.brightnessTarget < 0 ? -1 : 0;
        }
        m.brightnessPending = false;
    }
    {
        auto request = m.threadData.formatChangeRequest.lock();
        if (request->requested) {
            stream.typeData.video.width = request->width;
            stream.typeData.video.height = request->height;
            setImageTransfer(m.makeTransfer(s.pixel_format, request->width, request->height));
            if (m.attachFrameCacheManagers) m.attachFrameCacheManagers();
            request->requested = false;
        }
    }

    DeviceDiscover& discover = m.engine->deviceDiscover();
    if (m.registration && m.registration.camera().serial != s.serial) {
        m.registration = GigECameraRegistration();
        m.reconfigure = true;
        m.cameraMayBeAcquiring = false;  // another camera comes next
        m.lookingSince = -1.0;
        m.shown = false;
        m.failure.clear();
    }
    if (!m.registration) {
        discover.updateInterest(DeviceDiscover::Interest::GigE);
        for (const GigECameraInfo& camera : discover.gigEDeviceList(true)) {
            if (camera.serial != s.serial || s.serial.empty()) continue;
            m.registration = discover.gigEDiscover(camera);
            m.reconfigure = true;
            m.failure.clear();  // found: what comes next is its own
            MIRN_LOG_INFO("GigE camera %s (%s) taken by stream %d", camera.serial.c_str(), camera.displayName.c_str(),
                          stream.id);
            break;
        }
        if (!m.registration) {
            reportStatus(stream);
            return;
        }
    }
    const GigECameraInfo camera = m.registration.camera();
    const bool exclusive = s.access_mode == Config::GigEAccessMode::exclusive;
    const GigECommandChannel::ChannelState state = m.channel.state();
    bool restartNow = m.reconfigure || state == GigECommandChannel::ChannelState::AccessDenied;
    m.reconfigure = false;
    if (s.capture_type != m.captureTypeInUse) {
        if (s.capture_type == Config::GigECaptureType::socket) {
            m.captureTypeInUse = Config::GigECaptureType::socket;
            restartNow = true;
        } else {
            MIRN_LOG_ERROR("Gige input type not available: %s", capture_type_name(s.capture_type));
            s.capture_type = Config::GigECaptureType::socket;
        }
    }
    if (exclusive) {
        if (!udp_is_running(m.streamPort)) {
            restartNow = true;
        } else if (std::string local; udp_get_socket_info(m.streamPort, nullptr, &local) && local != camera.adapterIp) {
            restartNow = true;
        }
    }
    if (exclusive && state == GigECommandChannel::ChannelState::Streaming) {
        m.cameraMayBeAcquiring = true;
        const double now = time_now_s();
        if (m.streamingSince < 0.0) m.streamingSince = now;
        const double last = m.threadData.lastFrameTime.load();
        if (s.restart_on_stall && last > 0.0 && now - last > kStallSeconds) {
            MIRN_LOG_WARN("Capture stall detected, restarting GigE camera (last frame age: %f s)", now - last);
            restartNow = true;
        } else if (s.restart_on_stall && last <= 0.0 && now - m.streamingSince > kStallSeconds) {
            // Acquisition started but no frame ever came: the camera may be sending elsewhere.
            MIRN_LOG_WARN("Capture stall detected, restarting GigE camera (no first frame %f s after acquisition "
                          "started)",
                          now - m.streamingSince);
            restartNow = true;
        }
    }
    if (state != GigECommandChannel::ChannelState::Streaming) {
        m.threadData.lastFrameTime = 0.0;
        m.streamingSince = -1.0;
    }
    if (restartNow) restart(stream);

    if (!exclusive && !m.monitorJoined && m.channel.state() == GigECommandChannel::ChannelState::Streaming) {
        std::string destination;
        uint16_t port = 0;
        if (m.channel.streamDestination(destination, port)) {
            const std::vector<std::string> parts = split(destination.c_str(), '.');
            const int first = parts.size() > 1 ? std::atoi(parts[0].c_str()) : -1;
            const std::string interface = s.multicast_interface.empty() ? camera.adapterIp : s.multicast_interface;
            if (first >= 224 && first <= 239) {
                UdpPortOptions options;
                options.receiveBufferSize = kStreamBufferBytes;
                options.receiveTimeoutMs = 1000;
                options.threadName = "GigE Monitor Rx " + camera.ip;
                options.reuseAddress = true;
                options.broadcast = true;
                options.multicastGroup = destination;
                options.multicastInterface = interface;
                if (udp_open_port(&m.streamPort, port, &gig_e_stream_callback, &m.receive, std::nullopt, options)) {
                    m.streamPortNumber = port;
                    m.monitorJoined = true;
                    MIRN_LOG_INFO("Monitor mode: joined multicast group %s on port %d (interface %s)", destination.c_str(),
                                  port, interface.c_str());
                } else {
                    MIRN_LOG_ERROR("Monitor mode: failed to join multicast group %s on port %d (interface %s)",
                                   destination.c_str(), port, interface.c_str());
                }
            } else {
                MIRN_LOG_ERROR("Monitor mode: stream destination %s is unicast but pcap is not available. Multicast "
                               "streaming is required, or build with pcap support.",
                               destination.c_str());
            }
        }
    }

    const Config::GenicamSettings* master = nullptr;
    if (!s.master_camera.isNil() && entityRegister() != nullptr) {
        if (auto* other = dynamic_cast<VideoCaptureGigE*>(entityRegister()->findVideoCapture(s.master_camera))) {
            master = &other->publishedSettings();
        }
    }
    m.channel.update(camera.adapterIp, camera.ip, m.streamEnabled ? m.streamPortNumber : -1, s.genicam_config, master,
                     s.access_mode);
    // Known before the channel writes AcquisitionStart (it waits a pass for it).
    m.shared.maxFrameBytes = gig_e_frame_bound(m.channel.payloadSize());
    reportStatus(stream);
}

void VideoCaptureGigE::reportStatus(const Config::PanoramaVideoStream& stream) {
    Impl& m = *impl_;
    const auto& s = stream.typeData.video.capture.implData.gig_e();
    if (s.serial.empty() || !m.streamEnabled) {
        m.lookingSince = -1.0;
        m.failure.clear();
        setSourceStatus({});
        return;
    }
    if (!m.shown) {
        ImageTransferApi* transfer = imageTransfer(stream);
        m.shown = m.registration && transfer != nullptr && transfer->status().hasUploaded;
    }
    if (m.shown) {
        m.failure.clear();
        setSourceStatus({});
        return;
    }
    const double now = time_now_s();
    if (m.lookingSince < 0.0) m.lookingSince = now;
    const std::string cannot = "Cannot open GigE camera " + s.serial;
    if (!m.registration && now - m.lookingSince >= kGigEFindSeconds) {
        m.failure = cannot + ": no camera of that serial answers on any adapter; looked for until one does";
    } else if (m.registration && m.channel.state() == GigECommandChannel::ChannelState::AccessDenied) {
        // Kept while control is asked for again: the channel's states in between are no news.
        m.failure = cannot + " (" + m.registration.camera().ip +
                    "): it refused control (another program holds it); asked again until it lets go";
    }
    setSourceStatus(m.failure.empty() ? SourceStatus{SourceStatus::Kind::connecting, {}}
                                      : SourceStatus{SourceStatus::Kind::failed, m.failure});
}

}  // namespace Mirn
