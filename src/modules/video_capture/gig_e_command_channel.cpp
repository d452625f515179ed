/*
 * Runs one camera's control connection as a state machine that advances a little on each update
 * call. update opens the port and resets the state when needed, asks for control, lets configure
 * work through description, features and stream registers, and keeps the heartbeat going. The send
 * helpers record a request's id and time in the shared state before the datagram leaves.
 * gig_e_channel_receive files the answers there from the receive thread, and a later update acts
 * on the flags it finds. Both threads meet in that state, so it is used under its mutex, while the
 * port is closed without it.
 */
#include "modules/video_capture/gig_e_command_channel.h"

#include <algorithm>

#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "modules/genicam/genicam_limits.h"
#include "modules/video_capture/genicam_feature_gui.h"
#include "modules/video_capture/gig_e_command_channel_state.h"
#include "network/threaded_udp_interface.h"
#include "utils/chrono.h"
#include "utils/hex_utils.h"
#include "utils/ipv4.h"
#include "utils/log.h"
#include "utils/mutex.h"
#include "utils/str.h"

namespace Mirn {

struct GigECommandChannel::Impl {
    UdpPort* port = nullptr;
    // The address of this mutex is the receive callback's userData. Impl lives on the heap behind
    // impl_, so moving a GigECommandChannel leaves that address valid for the receive thread.
    Mutex<SharedState> sharedState{"GigECommandChannel::sharedState"};
    bool stopBeforeStart = false;  // kept through every reset of the shared state
    // A description taken over from an earlier channel (its first URL and bytes), also kept
    // through every reset: loaded into each fresh shared state.
    std::string keptUrl;
    std::vector<uint8_t> keptDescription;

    void closePort() {
        if (port) udp_close_port(port);  // joins the receive thread: never under the mutex
        port = nullptr;
    }
    // Replaces the whole shared state, so flags and outstanding requests of an earlier connection
    // do not carry over, then puts back what must outlive a reset. With a kept description it sets
    // the fields as a finished fetch would leave them, and configure then skips both the URL
    // request and the chunks. If the kept bytes do not load, it returns before any of those fields
    // is set.
    void resetState() {
        auto state = sharedState.lock();
        *state = SharedState();
        state->stopBeforeStart = stopBeforeStart;
        if (keptDescription.empty()) return;
        state->description = GenicamXml::New::load(keptDescription.data(), static_cast<int32_t>(keptDescription.size()),
                                                   contains(keptUrl.c_str(), ".zip"));
        if (!state->description) return;
        state->firstUrlReceived = true;
        state->firstUrlText = keptUrl;
        state->descriptionBuffer = keptDescription;
        state->descriptionSize = static_cast<uint32_t>(keptDescription.size());
        state->bytesReceived = state->descriptionSize;
        state->descriptionFetchFinished = true;
    }
};

const char* gig_e_channel_state_name(GigECommandChannel::ChannelState state) {
    switch (state) {
        case GigECommandChannel::ChannelState::AccessDenied: return "AccessDenied";
        case GigECommandChannel::ChannelState::Idle: return "Idle";
        case GigECommandChannel::ChannelState::RequestingControl: return "RequestingControl";
        case GigECommandChannel::ChannelState::Configuring: return "Configuring";
        case GigECommandChannel::ChannelState::Streaming: return "Streaming";
    }
    return "unknown";
}

// True means only that the datagram was handed to the port, not that the camera got it. Callers
// log a failure and leave the request outstanding, so it goes out again when its period has
// passed.
bool gvcp_send(GigECommandChannel::SharedState& state, const std::vector<uint8_t>& datagram) {
    if (!udp_is_running(state.port)) return false;
    return udp_send(state.port, state.cameraAddress.c_str(), gvcp::kPort, datagram.data(),
                    static_cast<int32_t>(datagram.size()));
}

// Splits a URL such as "Local:cam.zip;10000;1F40" at the semicolons and reads the last two parts
// as hex: address 0x10000, size 0x1F40 = 8000 bytes. On false, address and size may already have
// been written, so the caller must use them only on true.
bool parse_first_url(const std::string& url, uint32_t& address, uint32_t& size) {
    if (!contains(to_lower(url.c_str()).c_str(), "local")) {
        MIRN_LOG_ERROR("Xml url is not on device (\"%s\" does not contain local)", url.c_str());
        return false;
    }
    const std::vector<std::string> parts = split(url.c_str(), ';');
    if (parts.size() != 3) {
        MIRN_LOG_ERROR("Unexpected xml url structure (%s splits into %zu parts, expected 3)", url.c_str(), parts.size());
        return false;
    }
    for (int i = 1; i <= 2; ++i) {
        uint32_t value = 0;
        if (!parse_hex_u32(parts[i].c_str(), &value)) {
            MIRN_LOG_ERROR("Unable to parse hex (%s)", parts[i].c_str());
            return false;
        }
        (i == 1 ? address : size) = value;
    }
    // The buffer is allocated at the announced size: a camera must not make us reserve more
    // than any description file may hold.
    if (size > genicam::kMaxCameraFileBytes) {
        MIRN_LOG_ERROR("Xml size too large (%u bytes, at most %llu)", size,
                       static_cast<unsigned long long>(genicam::kMaxCameraFileBytes));
        return false;
    }
    return true;
}

namespace {

using State = GigECommandChannel::ChannelState;
using Shared = GigECommandChannel::SharedState;

// Seconds before an unanswered register or URL request is sent again.
constexpr double kRequestPeriod = 0.5;
constexpr double kHeartbeatPeriod = 0.3;
// This period matters only for a chunk that stays unanswered; an acknowledged one makes the next
// due at the next pass.
constexpr double kChunkPeriod = 0.1;
// A multiple of 4, as READMEM needs. One chunk goes out per pass at most, so a description of
// 100000 bytes takes 196 requests.
constexpr uint32_t kChunkBytes = 512;
constexpr double kPayloadPollPeriod = 1.0;
// A camera whose PayloadSize cannot be read still streams after this long (its frames then only
// bounded by kGigEMaxFrameBytes).
constexpr double kPayloadWaitSeconds = 2.0;

void send_writereg(Shared& s, GigECommandChannel::Request& request, uint32_t address, uint32_t value, double now) {
    // Each sending takes a new id, so an acknowledge to an earlier sending of the same request no
    // longer matches. The time is set even if sending fails, which spaces the retries.
    request.requestId = s.takeRequestId();
    request.sentTime = now;
    if (!gvcp_send(s, gvcp::writereg_command(request.requestId, address, value))) MIRN_LOG_ERROR("Failed to send packet");
}

void send_readreg(Shared& s, GigECommandChannel::Request& request, uint32_t address, double now) {
    request.requestId = s.takeRequestId();
    request.sentTime = now;
    if (!gvcp_send(s, gvcp::readreg_command(request.requestId, {address}))) MIRN_LOG_ERROR("Failed to send readreg packet");
}

void send_readmem(Shared& s, GigECommandChannel::Request& request, uint32_t address, uint32_t count, double now) {
    request.requestId = s.takeRequestId();
    request.sentTime = now;
    if (count % 4 != 0) MIRN_LOG_ERROR("memory can only be fetched in 32 bit blocks");
    if (!gvcp_send(s, gvcp::readmem_command(request.requestId, address, static_cast<uint16_t>(count)))) {
        MIRN_LOG_ERROR("Failed to send read mem packet");
    }
}

void send_set_stream_ip_request(Shared& s, const std::string& adapterIp, double now) {
    const std::vector<std::string> parts = split(adapterIp.c_str(), '.');
    if (parts.size() != 4) {
        // Counts as an attempt although nothing is sent; otherwise the error would be logged on
        // every pass instead of once per period.
        s.streamAddress.sentTime = now;
        MIRN_LOG_ERROR("Malformed adapter ip (%s)", adapterIp.c_str());
        return;
    }
    uint32_t p[4];
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint32_t>(std::strtoul(parts[i].c_str(), nullptr, 10));
    const uint32_t value = (p[0] << 24) | ((p[1] & 0xFF) << 16) | ((p[2] & 0xFF) << 8) | (p[3] & 0xFF);
    send_writereg(s, s.streamAddress, gvcp::kRegScda0, value, now);
}

// One step of the description fetch: work out address and size once, then request the next chunk
// or, when nothing is left, load the collected bytes. bytesReceived is advanced by the receive
// thread, so a lost chunk is simply requested again from the same offset.
void fetch_description(Shared& s, double now) {
    if (s.descriptionSize == 0) {
        uint32_t address = 0, size = 0;
        if (parse_first_url(s.firstUrlText, address, size)) {
            s.descriptionAddress = address;
            s.descriptionSize = size;
            // The buffer gets its full size before the first chunk is requested, because the
            // receive side copies into it by offset and does not grow it.
            s.descriptionBuffer.assign(size, 0);
        } else {
            s.descriptionFetchFinished = true;  // the chunk step below finds nothing to fetch
        }
    }
    // An acknowledge newer than the last sending means the chunk was filed, so the next one need
    // not wait for the period. After the last chunk the same test lets the load below run.
    const bool due = request_due(s.descriptionChunk, now, kChunkPeriod) ||
                     s.descriptionChunk.ackTime > s.descriptionChunk.sentTime;
    if (!due) return;
    if (!s.descriptionFetchFinished && s.bytesReceived < s.descriptionSize) {
        uint32_t n = std::min(s.descriptionSize - s.bytesReceived, kChunkBytes);
        // READMEM counts in 32-bit words, so the last chunk is rounded up. Of 1301 bytes, 277
        // remain after two chunks and 280 are requested; the receive side drops the 3 extra bytes.
        n = (n + 3u) & ~3u;
        send_readmem(s, s.descriptionChunk, s.descriptionAddress + s.bytesReceived, n, now);
        return;
    }
    s.takeRequestId();
    // Set before the load and whatever its result, so the fetch is not repeated. Without a loaded
    // description, configure goes no further than its check for one.
    s.descriptionFetchFinished = true;
    const bool zipped = contains(s.firstUrlText.c_str(), ".zip");
    s.description = GenicamXml::New::load(s.descriptionBuffer.data(), static_cast<int32_t>(s.descriptionBuffer.size()),
                                          zipped);
}

// Reads the camera's PayloadSize into the shared state (asking for a fresh reading once a
// second); true from the pass after it became known, or when it cannot be known: the description
// lacks the feature, or it did not come within kPayloadWaitSeconds.
bool read_payload_size(Shared& s, double now) {
    const bool poll = request_due(s.payloadPollTime, now, kPayloadPollPeriod);
    if (poll) s.payloadPollTime = now;
    bool present = false;
    const Option<int64_t> payload = s.description.payloadSize(poll, &present);
    if (payload && payload.value > 0) {
        // The first valid reading returns false once. That leaves the capture source one pass to
        // pick the value up through payloadSize() before the camera may start sending; later
        // readings return true at once.
        const bool learned = s.payloadSize <= 0;
        s.payloadSize = payload.value;
        return !learned;  // the capture source takes it after this pass; the camera starts in the next
    }
    // A size read earlier stays in force when a later reading is missing, and a wait once given up
    // is not started again.
    if (!present || s.payloadSize > 0 || s.payloadGivenUp) return true;
    if (s.payloadWaitStart == kNeverSent) s.payloadWaitStart = now;
    if (now - s.payloadWaitStart < kPayloadWaitSeconds) return false;
    s.payloadGivenUp = true;
    MIRN_LOG_WARN("PayloadSize of camera %s not readable; acquisition starts without it", s.cameraAddress.c_str());
    return true;
}

// Goes through the setup in order, returning early wherever an answer is still awaited: URL,
// description, optional stop, features, stream registers, payload size, start. It may be entered
// again after a stop during streaming; flags that are still set then skip their steps.
void configure(Shared& s, const std::string& adapterIp, int32_t streamPort, Config::GenicamSettings& settings,
               const Config::GenicamSettings* master, bool monitor, double now) {
    if (!s.firstUrlReceived) {
        if (request_due(s.firstUrl, now, kRequestPeriod)) {
            send_readmem(s, s.firstUrl, gvcp::kRegFirstUrl, gvcp::kFirstUrlSize, now);
        }
        return;
    }
    if (!s.descriptionFetchFinished) fetch_description(s, now);
    // Monitor mode only reads the two destination registers. It leaves before the feature
    // synchronisation and the register writes, since another host has control.
    if (monitor) {
        if (!s.streamAddressRead && request_due(s.streamAddressReadRequest, now, kRequestPeriod)) {
            send_readreg(s, s.streamAddressReadRequest, gvcp::kRegScda0, now);
        }
        if (!s.streamPortRead && request_due(s.streamPortReadRequest, now, kRequestPeriod)) {
            send_readreg(s, s.streamPortReadRequest, gvcp::kRegScp0, now);
        }
        // Only the low 16 bits hold the port: 0x0001C350 gives 0xC350 = 50000. A port of 0 is no
        // destination to listen on, so it does not count as streaming.
        if (s.streamAddressRead && s.streamPortRead && (s.streamPortValue & 0xFFFF) != 0) s.state = State::Streaming;
        return;
    }
    if (!s.description) return;
    if (s.stopBeforeStart && !s.stoppedBeforeStart) {
        // First of all: a camera that acquires may refuse the features the settings change
        // (sizes, formats), and must not go on sending to a port that is gone.
        const genicam::CommandInfo stop = s.description.acquisitionStopCommand();
        if (!stop.found) {
            s.stoppedBeforeStart = true;  // nothing to stop it with
        } else {
            if (request_due(s.acquisitionStop, now, kRequestPeriod)) {
                send_writereg(s, s.acquisitionStop, stop.address, stop.value, now);
            }
            return;  // the features and the destination follow once the camera has stopped
        }
    }
    // The stream registers wait until the features are in step and the capture has a receive port.
    // After a stop caused by a missing port, this check holds the channel here until a new port
    // exists.
    const bool inStep = update_genicam_xml(s, settings, master, now);
    if (!inStep || streamPort <= 0) return;
    // The three writes have separate requests and timers, so they can go out in the same pass and
    // be acknowledged in any order. Acquisition waits for all three flags.
    if (!s.streamAddressSet && request_due(s.streamAddress, now, kRequestPeriod)) {
        send_set_stream_ip_request(s, adapterIp, now);
    }
    if (!s.streamPortSet && request_due(s.streamPort, now, kRequestPeriod)) {
        send_writereg(s, s.streamPort, gvcp::kRegScp0, static_cast<uint32_t>(streamPort), now);
    }
    if (!s.packetSizeSet && request_due(s.packetSize, now, kRequestPeriod)) {
        if (settings.stream_packet_size < 0) {
            // Keeps the error to one per period. packetSizeSet stays false, so acquisition does
            // not start with a negative size.
            s.packetSize.sentTime = now;
            MIRN_LOG_ERROR("Negative stream packet size (%d)", settings.stream_packet_size);
        } else {
            send_writereg(s, s.packetSize, gvcp::kRegScps0, static_cast<uint32_t>(settings.stream_packet_size), now);
        }
    }
    if (s.streamAddressSet && s.streamPortSet && s.packetSizeSet) {
        // The receiver bounds frames by the payload size: known before the camera may send.
        if (!read_payload_size(s, now)) return;
        const genicam::CommandInfo start = s.description.acquisitionStartCommand();
        // Sending the command does not change the state. Streaming begins when
        // gig_e_channel_receive files its acknowledge; until then the write is repeated each half
        // second.
        if (start.found && request_due(s.acquisitionStart, now, kRequestPeriod)) {
            send_writereg(s, s.acquisitionStart, start.address, start.value, now);
        }
    }
}

}  // namespace

// Only a channel made here has an Impl. A default-constructed or moved-from one is empty, and its
// methods return at once with a neutral value.
GigECommandChannel GigECommandChannel::New::create() {
    GigECommandChannel channel;
    channel.impl_ = std::make_unique<Impl>();
    return channel;
}

GigECommandChannel::GigECommandChannel() = default;
GigECommandChannel::~GigECommandChannel() {
    if (impl_) impl_->closePort();
}
GigECommandChannel::GigECommandChannel(GigECommandChannel&&) noexcept = default;
GigECommandChannel& GigECommandChannel::operator=(GigECommandChannel&& other) noexcept {
    if (this != &other) {
        // The old port must be closed before the old Impl is destroyed, because its receive thread
        // still uses the mutex inside.
        if (impl_) impl_->closePort();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

// Has three parts: make sure a port is open on the right adapter, advance the current state, then
// send the heartbeat if due. A state change made by the receive thread is seen on the next call at
// the latest.
void GigECommandChannel::update(const std::string& adapterIp, const std::string& cameraIp, int32_t streamPort,
                                Config::GenicamSettings& settings, const Config::GenicamSettings* master,
                                Config::GigEAccessMode accessMode) {
    if (!impl_) return;
    Impl& m = *impl_;
    if (adapterIp.empty() || cameraIp.empty()) {
        m.closePort();
        m.resetState();
        return;
    }
    bool reopen = !udp_is_running(m.port);
    if (!reopen) {
        std::string local;
        // A port bound to another local address would send from the wrong adapter, so a changed
        // adapterIp forces a new port and a fresh state.
        if (udp_get_socket_info(m.port, nullptr, &local) && local != adapterIp) reopen = true;
    }
    if (reopen) {
        // The order matters: closing joins the receive thread, so no datagram of the old port can
        // be filed into the state that the reset creates.
        m.closePort();
        m.resetState();
        UdpPortOptions options;
        options.receiveTimeoutMs = 100;
        options.threadName = "GigECommandChannel " + cameraIp;
        options.broadcast = true;
        {
            auto s = m.sharedState.lock();
            // Set before the port opens, since the receive side drops datagrams whose sender
            // differs from this address.
            s->cameraAddress = cameraIp;
        }
        udp_open_port(&m.port, 0, &GigECommandChannel::udp_rx_callback, &m.sharedState, parse_ipv4(adapterIp.c_str()),
                      options);
        auto s = m.sharedState.lock();
        s->port = m.port;
        s->state = State::RequestingControl;
    }
    // When opening failed, the state stays as prepared and the next call tries again, because the
    // port is still not running.
    if (!udp_is_running(m.port)) return;

    const bool monitor = accessMode == Config::GigEAccessMode::monitor;
    auto guard = m.sharedState.lock();
    Shared& s = *guard;
    const double now = time_now_s();
    switch (s.state) {
        case State::RequestingControl:
            if (monitor) {
                s.state = State::Configuring;
                return;
            }
            if (request_due(s.controlPrivilege, now, kRequestPeriod)) {
                send_writereg(s, s.controlPrivilege, gvcp::kRegCcp, 1, now);
            }
            break;
        case State::Configuring:
            configure(s, adapterIp, streamPort, settings, master, monitor, now);
            if (monitor) return;
            break;
        case State::Streaming: {
            if (monitor) return;
            // The capture has lost its receive port, so the camera is told to stop. The
            // acknowledge takes the channel back to Configuring, where the stream registers wait
            // for a new port.
            if (streamPort < 1 && s.description) {
                const genicam::CommandInfo stop = s.description.acquisitionStopCommand();
                if (stop.found && request_due(s.acquisitionStop, now, kRequestPeriod)) {
                    send_writereg(s, s.acquisitionStop, stop.address, stop.value, now);
                }
            }
            if (s.description) {
                update_genicam_xml(s, settings, master, now);
                // The result is ignored here: it only holds back the start, while this call keeps
                // the size fresh.
                read_payload_size(s, now);
            }
            break;
        }
        case State::AccessDenied:
        case State::Idle: return;
    }
    // Reading the control register at intervals shows the camera that its controlling host is
    // still there. The state is tested after the switch, so the heartbeat is not sent before
    // control is granted or after it is refused.
    if (!monitor && (s.state == State::Configuring || s.state == State::Streaming) &&
        request_due(s.heartbeat, now, kHeartbeatPeriod)) {
        s.heartbeat.requestId = s.takeRequestId();
        s.heartbeat.sentTime = now;
        if (!gvcp_send(s, gvcp::readreg_command(s.heartbeat.requestId, {gvcp::kRegCcp}))) {
            MIRN_LOG_ERROR("Failed to send packet");
        }
    }
}

void GigECommandChannel::stopAcquisitionBeforeStart() {
    if (!impl_) return;
    // Stored twice: in Impl for the resets still to come, and in the shared state for the one in
    // use now.
    impl_->stopBeforeStart = true;
    impl_->sharedState.lock()->stopBeforeStart = true;
}

int64_t GigECommandChannel::payloadSize() const {
    if (!impl_) return 0;
    return impl_->sharedState.lock()->payloadSize;
}

GigECommandChannel::ChannelState GigECommandChannel::state() const {
    if (!impl_) return State::Idle;
    return impl_->sharedState.lock()->state;
}

bool GigECommandChannel::streamDestination(std::string& ip, uint16_t& port) const {
    if (!impl_) return false;
    auto s = impl_->sharedState.lock();
    if (!s->streamAddressRead || !s->streamPortRead) return false;
    const uint32_t a = s->streamAddressValue;
    ip = format_string("%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    port = static_cast<uint16_t>(s->streamPortValue & 0xFFFF);
    return true;
}

float GigECommandChannel::deviceTemperature() const {
    if (!impl_) return -1.0f;
    auto s = impl_->sharedState.lock();
    return s->description ? s->description.deviceTemperature() : -1.0f;
}

void GigECommandChannel::resetDevice() {
    if (!impl_) return;
    auto s = impl_->sharedState.lock();
    if (s->description) s->description.resetDevice();
}

void GigECommandChannel::drawGui(Config::GenicamSettings& settings, const genicam::XmlSaveSlot* save) {
    if (!impl_) return;
    auto s = impl_->sharedState.lock();
    // While streaming, the first test fails and the control is not drawn at all, so the size
    // cannot change under a running stream.
    if (s->state != State::Streaming &&
        MirnDragInt("Stream Packet Size", &settings.stream_packet_size, 0.1f, 100, 15000, "%d",
                    ImGuiSliderFlags_AlwaysClamp)) {
        s->packetSizeSet = false;  // written again with the new size
    }
    genicam::draw_genicam_gui(s->description ? &s->description : nullptr, settings, save);
}

// The mutex is held only while `use` runs, so the pointer must not be kept: the receive thread and
// later resets work on the same state.
void GigECommandChannel::withDescription(const std::function<void(GenicamXml*)>& use) {
    if (!impl_) return;
    auto s = impl_->sharedState.lock();
    use(s->description ? &s->description : nullptr);
}

bool GigECommandChannel::takeDescriptionOf(const GigECommandChannel& other) {
    // A channel cannot take over from itself, and both sides need an Impl.
    if (!impl_ || !other.impl_ || impl_ == other.impl_) return false;
    {
        auto o = other.impl_->sharedState.lock();
        if (!o->descriptionFetchFinished || !o->description || o->descriptionBuffer.empty()) return false;
        impl_->keptUrl = o->firstUrlText;
        impl_->keptDescription = o->descriptionBuffer;
    }
    // Runs after the lock on `other` is released, so the two channels' mutexes are not held
    // together. The reset discards this channel's state, which is why the takeover belongs before
    // its first update.
    impl_->resetState();
    return true;
}

// Gives the bytes as the camera sent them, so a zipped description is still zipped. The string may
// contain zero bytes and must be used with its length.
std::string GigECommandChannel::descriptionBytes() const {
    if (!impl_) return {};
    auto s = impl_->sharedState.lock();
    if (!s->descriptionFetchFinished) return {};
    return std::string(s->descriptionBuffer.begin(), s->descriptionBuffer.end());
}

}  // namespace Mirn
