#include "services/sources/gig_e_discover.h"

#include <algorithm>
#include <list>

#include "network/network_utils.h"
#include "network/threaded_udp_interface.h"
#include "utils/chrono.h"
#include "utils/ipv4.h"
#include "utils/log.h"
#include "utils/mutex.h"

namespace Mirn {
namespace {

constexpr double kCameraTimeout = 3.0;  // s without an acknowledge before a camera is dropped

}  // namespace
namespace gig_e_discover_detail {
struct SeenCamera {
    GigECameraInfo info;
    double lastSeen = 0.0;
};
}  // namespace gig_e_discover_detail
using gig_e_discover_detail::SeenCamera;
namespace {

using CameraList = Mutex<std::vector<SeenCamera>>;
using ClaimedList = Mutex<std::vector<GigECameraInfo>>;

}  // namespace
namespace gig_e_discover_detail {
struct AckContext {
    std::string adapterIp;
    CameraList* cameras = nullptr;
};

struct AdapterSocket {
    UdpPort* port = nullptr;
    std::unique_ptr<AckContext> context;
    bool sendFailed = false;
};
}  // namespace gig_e_discover_detail
using gig_e_discover_detail::AckContext;
using gig_e_discover_detail::AdapterSocket;

struct GigEDiscover::Impl {
    std::list<AdapterSocket> sockets;
    CameraList sharedData{"GigEDiscover::sharedData"};
    ClaimedList camerasWithRegisteredUsers{"GigEDiscover::camerasWithRegisteredUsers"};

    ~Impl() {
        for (AdapterSocket& socket : sockets) udp_close_port(socket.port);
        sockets.clear();
        camerasWithRegisteredUsers.lock()->clear();
        sharedData.lock()->clear();
    }
};

struct GigECameraRegistration::State {
    GigECameraInfo camera;
    ClaimedList* claimed = nullptr;
};

GigEDiscover GigEDiscover::New::create() {
    GigEDiscover discover;
    discover.impl_ = std::make_unique<Impl>();
    return discover;
}

GigEDiscover::GigEDiscover() = default;
GigEDiscover::~GigEDiscover() = default;
GigEDiscover::GigEDiscover(GigEDiscover&&) noexcept = default;
GigEDiscover& GigEDiscover::operator=(GigEDiscover&& other) noexcept {
    if (this != &other) {
        impl_.reset();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

bool GigEDiscover::onDiscoveryAck(void* context, const uint8_t* data, int32_t size, const char* /*senderAddress*/,
                                  int32_t /*senderPort*/) {
    auto* ack = static_cast<AckContext*>(context);
    std::optional<GigECameraInfo> info = gvcp::parse_discovery_ack(data, size, ack->adapterIp);
    if (!info || info->ip.empty() || info->serial.empty()) return false;
    const double now = time_now_s();
    auto cameras = ack->cameras->lock();
    bool matched = false;
    for (SeenCamera& camera : *cameras) {
        if (camera.info.mac != info->mac) continue;
        camera.info = *info;
        camera.lastSeen = now;
        matched = true;
    }
    if (!matched) cameras->push_back({std::move(*info), now});
    return false;
}

GigEDiscover::Result GigEDiscover::discover() {
    Result result;
    if (!impl_) return result;
    Impl& m = *impl_;
    for (const std::string& address : get_adapter_addresses()) {
        const bool have = std::any_of(m.sockets.begin(), m.sockets.end(), [&](const AdapterSocket& s) {
            std::string local;
            return udp_is_running(s.port) && udp_get_socket_info(s.port, nullptr, &local) && local == address;
        });
        if (have) continue;
        AdapterSocket socket;
        socket.context = std::make_unique<AckContext>(AckContext{address, &m.sharedData});
        UdpPortOptions options;
        options.receiveTimeoutMs = 10;
        options.threadName = "GigE Discover UDP Rx " + address;
        options.broadcast = true;
        if (udp_open_port(&socket.port, 0, &GigEDiscover::onDiscoveryAck, socket.context.get(),
                          parse_ipv4(address.c_str()), options)) {
            m.sockets.push_back(std::move(socket));
        }
    }
    for (auto it = m.sockets.begin(); it != m.sockets.end();) {
        if (udp_is_running(it->port)) {
            ++it;
            continue;
        }
        udp_close_port(it->port);
        it = m.sockets.erase(it);
    }
    const std::vector<uint8_t> command = gvcp::discovery_command();
    for (AdapterSocket& socket : m.sockets) {
        if (socket.sendFailed) continue;
        if (udp_is_running(socket.port) && udp_send(socket.port, "255.255.255.255", gvcp::kPort, command.data(),
                                                    static_cast<int32_t>(command.size()))) {
            continue;
        }
        MIRN_LOG_WARN("GigE Discover: Failed to send broadcast on adapter %s, skipping adapter",
                      socket.context->adapterIp.c_str());
        socket.sendFailed = true;
    }
    {
        const double now = time_now_s();
        auto cameras = m.sharedData.lock();
        std::erase_if(*cameras, [&](const SeenCamera& c) { return c.lastSeen + kCameraTimeout < now; });
        for (const SeenCamera& camera : *cameras) result.all.push_back(camera.info);
    }
    result.notInUse = result.all;
    {
        auto claimed = m.camerasWithRegisteredUsers.lock();
        std::erase_if(result.notInUse, [&](const GigECameraInfo& c) {
            return std::any_of(claimed->begin(), claimed->end(),
                               [&](const GigECameraInfo& k) { return k.serial == c.serial; });
        });
    }
    return result;
}

GigECameraRegistration GigEDiscover::registerCamera(const GigECameraInfo& camera) {
    GigECameraRegistration registration;
    if (!impl_) return registration;
    impl_->camerasWithRegisteredUsers.lock()->push_back(camera);
    registration.state_ = std::make_unique<GigECameraRegistration::State>();
    registration.state_->camera = camera;
    registration.state_->claimed = &impl_->camerasWithRegisteredUsers;
    return registration;
}

GigECameraRegistration::GigECameraRegistration() = default;
GigECameraRegistration::~GigECameraRegistration() { unregister(); }
GigECameraRegistration::GigECameraRegistration(GigECameraRegistration&&) noexcept = default;
GigECameraRegistration& GigECameraRegistration::operator=(GigECameraRegistration&& other) noexcept {
    if (this != &other) {
        unregister();
        state_ = std::move(other.state_);
    }
    return *this;
}

const GigECameraInfo& GigECameraRegistration::camera() const { return state_->camera; }

void GigECameraRegistration::unregister() {
    if (!state_) return;
    {
        auto claimed = state_->claimed->lock();
        std::erase_if(*claimed, [&](const GigECameraInfo& c) { return c.serial == state_->camera.serial; });
    }
    state_.reset();
}

SpinnakerDiscover SpinnakerDiscover::New::create(const SpinnakerInterface* spinnaker) {
    SpinnakerDiscover discover;
    discover.spinnaker_ = spinnaker;
    return discover;
}

std::vector<SpinnakerCameraInfo> SpinnakerDiscover::discover(bool rescanInterfaces) const {
    if (!spinnaker_ || !spinnaker_->spinnaker_wrapper_get_cameras) return {};
    constexpr int32_t kCapacity = 32;
    std::vector<SpinnakerCameraInfo> cameras(kCapacity, SpinnakerCameraInfo{});
    int32_t count = 0;
    if (spinnaker_->spinnaker_wrapper_get_cameras(cameras.data(), kCapacity, &count, rescanInterfaces) != 0) return {};
    cameras.resize(static_cast<size_t>(std::clamp(count, 0, kCapacity)));
    return cameras;
}

}  // namespace Mirn
