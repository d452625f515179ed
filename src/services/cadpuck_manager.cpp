// The 3D mouse over libspnav's socket connection to spacenavd.

#include "services/cadpuck_manager.h"

#include <poll.h>
#include <spnav.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "utils/mirn_assert.h"
#include "utils/mutex.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

constexpr int kPollMs = 50;  // bounds the wait of the manager's destruction

struct SharedData {
    bool active = false;  // a manager has the daemon's connection open
    float motion[6] = {};
};

// Created on first use, lives until the process ends: it outlives every manager.
Mutex<SharedData>& shared_data() {
    static Mutex<SharedData> data("CadPuckManager::SharedData");
    return data;
}

void apply_event(const spnav_event& event) {
    if (event.type != SPNAV_EVENT_MOTION) return;
    const spnav_event_motion& m = event.motion;
    const int values[6] = {m.x, m.y, m.z, m.rx, m.ry, m.rz};
    auto data = shared_data().lock();
    for (int i = 0; i < 6; ++i) data->motion[i] = static_cast<float>(values[i]);
}

void cadpuck_thread_func(int fd, std::atomic<bool>* running) {
    set_thread_name("3D Mouse");
    while (running->load()) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, kPollMs);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        spnav_event event;
        while (spnav_poll_event(&event) != 0) apply_event(event);
        // The daemon went away: no more events will come; the last motion stays.
        if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return;
    }
}

}  // namespace

struct CadPuckManager::Impl {
    std::atomic<bool> running{true};
    std::thread thread;

    ~Impl() {
        running.store(false);
        if (thread.joinable()) thread.join();
        shared_data().lock()->active = false;
        spnav_close();
    }
};

CadPuckManager CadPuckManager::New::create(const std::string& applicationName) {
    {
        auto data = shared_data().lock();
        MIRN_ASSERT(!data->active);  // one connection per process
    }
    if (spnav_open() == -1) return CadPuckManager();
    // A daemon that speaks protocol 1 or later names its device (and fails without one); an
    // older one tells nothing.
    if (spnav_protocol() >= 1) {
        spnav_client_name(applicationName.c_str());
        if (spnav_dev_name(nullptr, 0) < 0) {
            spnav_close();
            return CadPuckManager();
        }
    }
    const int fd = spnav_fd();
    if (fd < 0) {
        spnav_close();
        return CadPuckManager();
    }
    shared_data().lock()->active = true;
    CadPuckManager manager;
    manager.impl_ = std::make_unique<Impl>();
    manager.impl_->thread = std::thread(cadpuck_thread_func, fd, &manager.impl_->running);
    return manager;
}

CadPuckManager::CadPuckManager() = default;
CadPuckManager::~CadPuckManager() = default;
CadPuckManager::CadPuckManager(CadPuckManager&&) noexcept = default;
CadPuckManager& CadPuckManager::operator=(CadPuckManager&&) noexcept = default;

void CadPuckManager::getMotion(float motion[6]) const {
    auto data = shared_data().lock();
    std::memcpy(motion, data->motion, sizeof(data->motion));
}

}  // namespace Mirn
