#include "p2p/setup_thread.h"

#include <system_error>

#include "utils/log.h"

namespace Mirn::P2p {
namespace {

constexpr milliseconds kBaseReadyPoll{50};

struct Verified {
    std::unique_ptr<DirectPath> path;
    SocketAddress local;
    SocketAddress remote;
};

// One attempt: the punched path, the link's connection on it, and its verification.
SetupResult<Verified> try_establish(const SetupTask& task, const SetupChannel& base) {
    auto record = find_direct_path(task.input, base, task.report);
    if (!record) return record.error;
    auto path = task.connect(*record.value, base.stop);
    if (!path) return path.error;
    if (task.report) {
        task.report(SetupProgress{SetupProgress::Phase::Verifying, {}, record.value->local, record.value->remote});
    }
    if (!verify_path((*path.value)->channel(), record.value->local, task.verifyLimit)) {
        if (base.stop->raised()) return SetupError::of(SetupError::Kind::Stopped);
        return SetupError::of(SetupError::Kind::VerifyConnection);
    }
    return Verified{std::move(*path.value), record.value->local, record.value->remote};
}

}  // namespace

bool connect_until_established(const SetupTask& task, const std::shared_ptr<StopSignal>& stop) {
    const SetupChannel base{task.send, task.inbox, stop};
    while (!stop->raised()) {
        while (task.baseReady && !task.baseReady()) {
            if (!sleep_until(Clock::now() + kBaseReadyPoll, *stop)) return false;
        }
        auto verified = try_establish(task, base);
        if (verified) {
            Verified& v = *verified.value;
            v.path->keepAnswering();
            if (task.handOver(std::move(v.path), v.local, v.remote)) return true;
            MIRN_LOG_DEBUG("sending on a closed channel");
            continue;  // the link took nothing: no pause before the next attempt
        }
        if (verified.error.kind == SetupError::Kind::Stopped || stop->raised()) return false;
        MIRN_LOG_DEBUG("%s", verified.error.text().c_str());
        if (!sleep_until(Clock::now() + task.retryPause, *stop)) return false;
    }
    return false;
}

std::unique_ptr<P2pThreadHandle> spawn_p2p_thread(SetupTask task) {
    std::unique_ptr<P2pThreadHandle> handle(new P2pThreadHandle());
    try {
        handle->thread_ = std::thread([task = std::move(task), stop = handle->stop_] { connect_until_established(task, stop); });
    } catch (const std::system_error& e) {
        MIRN_LOG_ERROR("Failed to start the peer-to-peer set-up thread: %s", e.what());
        return nullptr;
    }
    return handle;
}

P2pThreadHandle::~P2pThreadHandle() { stop(); }

void P2pThreadHandle::stop() {
    if (!thread_.joinable()) return;
    stop_->raise();
    thread_.join();
}

}  // namespace Mirn::P2p
