#include "services/sources/device_discover.h"

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "utils/mutex.h"
#include "utils/thread.h"

namespace Mirn {

struct DeviceDiscover::Impl {
    std::atomic<bool> running{false};
    Mutex<std::set<Interest>> interest{"DeviceDiscover::updateInterest"};
    std::thread thread;
    Mutex<GigEDiscover> gigE{"DeviceDiscover::gigEDiscover"};
    Mutex<GigEDiscover::Result> gigELists{"DeviceDiscover::gigEDeviceList"};
    Mutex<SpinnakerDiscover> spinnaker{"DeviceDiscover::spinnakerDiscover"};
    Mutex<std::vector<SpinnakerCameraInfo>> spinnakerList{"DeviceDiscover::spinnakerCameraList"};
    std::atomic<int64_t> passes{0};

    void threadMain(bool haveSpinnaker) {
        set_thread_info("Device discover", kThreadWorker);
        while (running.load()) {
            std::set<Interest> wanted;
            {
                auto set = interest.lock();
                wanted.swap(*set);
            }
            if (wanted.count(Interest::GigE)) {
                auto discover = gigE.lock();
                if (*discover) {
                    GigEDiscover::Result result = discover->discover();
                    *gigELists.lock() = std::move(result);
                }
            }
            for (Interest kind : {Interest::Spinnaker, Interest::SpinnakerInterfaces}) {
                if (!wanted.count(kind) || !haveSpinnaker) continue;
                auto discover = spinnaker.lock();
                if (*discover) *spinnakerList.lock() = discover->discover(kind == Interest::SpinnakerInterfaces);
            }
            if (!wanted.empty()) ++passes;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    ~Impl() {
        running = false;
        if (thread.joinable()) thread.join();
    }
};

DeviceDiscover DeviceDiscover::New::create(const SpinnakerInterface* spinnakerInterface) {
    DeviceDiscover service;
    service.impl_ = std::make_unique<Impl>();
    *service.impl_->spinnaker.lock() = SpinnakerDiscover::New::create(spinnakerInterface);
    return service;
}

DeviceDiscover::DeviceDiscover() = default;
DeviceDiscover::~DeviceDiscover() = default;
DeviceDiscover::DeviceDiscover(DeviceDiscover&&) noexcept = default;
DeviceDiscover& DeviceDiscover::operator=(DeviceDiscover&& other) noexcept {
    if (this != &other) {
        impl_.reset();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

void DeviceDiscover::updateInterest(Interest kind) {
    if (!impl_) return;
    Impl& m = *impl_;
    if (!m.running.load()) {
        if (m.thread.joinable()) m.thread.join();
        const bool haveSpinnaker = static_cast<bool>(*m.spinnaker.lock());
        m.running = true;
        m.thread = std::thread([&m, haveSpinnaker] { m.threadMain(haveSpinnaker); });
    }
    if (kind == Interest::GigE) {
        auto discover = m.gigE.lock();
        if (!*discover) *discover = GigEDiscover::New::create();
    }
    m.interest.lock()->insert(kind);
}

std::vector<GigECameraInfo> DeviceDiscover::gigEDeviceList(bool notInUse) {
    if (!impl_) return {};
    auto lists = impl_->gigELists.lock();
    return notInUse ? lists->notInUse : lists->all;
}

GigECameraRegistration DeviceDiscover::gigEDiscover(const GigECameraInfo& camera) {
    if (!impl_) return {};
    auto discover = impl_->gigE.lock();
    if (!*discover) return {};
    return discover->registerCamera(camera);
}

std::vector<SpinnakerCameraInfo> DeviceDiscover::spinnakerCameraList() {
    if (!impl_) return {};
    return *impl_->spinnakerList.lock();
}

int64_t DeviceDiscover::passCount() const { return impl_ ? impl_->passes.load() : 0; }

}  // namespace Mirn
